// Firmware transfer: uploads received block by block (ArtFirmwareMaster) and
// downloads to another node driven by its acknowledgements (ArtFirmwareReply).
#include "artnet/packets.h"
#include "artnet/private.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool is_first(uint8_t type) { return type == ARTNET_FIRMWARE_FIRMFIRST || type == ARTNET_FIRMWARE_UBEAFIRST; }
bool is_cont(uint8_t type) { return type == ARTNET_FIRMWARE_FIRMCONT || type == ARTNET_FIRMWARE_UBEACONT; }

// Which block a BlockId names. The 8-bit id wraps: once past 255 blocks the
// counter decides, if the id agrees with its low byte (the usual 256 wrap)
// or with the counter modulo 255 (how older senders number blocks).
int32_t block_number(const artnet_firmware_s *fw, uint8_t id) {
  const int32_t next = fw->expected_block;
  if (next >= 256 && (next & 0xFF) == id) return next;
  if (next >= 255 && next % 255 == id) return next;
  return id;
}

// Answer to a first block: starts an upload unless one is in progress.
artnet_firmware_status_code first_block(artnet_node_s *n, artnet_packet_s *p, uint8_t type, uint64_t total,
                                        int *error) {
  artnet_firmware_s *fw = &n->firmware;
  if (fw->peer != 0) return ARTNET_FIRMWARE_FAIL;
  // The size comes from the network: refuse what no node firmware reaches
  // rather than allocate whatever a packet asks for.
  if (total > uint64_t(ARTNET_MAX_FIRMWARE_BYTES)) return ARTNET_FIRMWARE_FAIL;

  fw->peer = p->from;
  // One spare byte: an announced empty image still gets a real buffer.
  fw->data = static_cast<uint16_t *>(std::calloc(1, size_t(total) + 1));
  if (fw->data == nullptr) {
    // The peer stays set with time 0: the watchdog clears it at the next read.
    artnet_error("%s : malloc error %s", "handle_firmware", std::strerror(errno));
    *error = ARTNET_ERR_MEM;
    return ARTNET_FIRMWARE_FAIL;
  }
  fw->bytes_total = (int32_t)total;
  fw->last_time = artnet_now();
  fw->expected_block = 1;
  fw->ubea = type == ARTNET_FIRMWARE_UBEAFIRST ? 1 : 0;

  const int32_t first = fw->bytes_total < ARTNET_FIRMWARE_BLOCK ? fw->bytes_total : ARTNET_FIRMWARE_BLOCK;
  std::memcpy(fw->data, p->data + FIRMWARE_DATA, size_t(first));
  fw->bytes_current = first;
  if (first < fw->bytes_total) return ARTNET_FIRMWARE_BLOCKGOOD;

  // The whole image in one block: stays held until the watchdog clears it.
  if (n->firmware_handler.fn) n->firmware_handler.fn(n, fw->ubea, fw->data, fw->bytes_total, n->firmware_handler.data);
  return ARTNET_FIRMWARE_ALLGOOD;
}

// Answer to a continuation or last block of the upload in progress.
artnet_firmware_status_code later_block(artnet_node_s *n, artnet_packet_s *p, uint8_t type, uint64_t total) {
  artnet_firmware_s *fw = &n->firmware;
  if (fw->peer == 0 || fw->data == nullptr) return ARTNET_FIRMWARE_FAIL;
  if (p->from != fw->peer || total != uint64_t(fw->bytes_total)) return ARTNET_FIRMWARE_FAIL;

  const int32_t block = block_number(fw, p->data[FIRMWARE_BLOCK_ID]);
  const int32_t whole = fw->bytes_total / ARTNET_FIRMWARE_BLOCK;

  if (is_cont(type)) {
    if (block >= whole) return ARTNET_FIRMWARE_FAIL;
    std::memcpy(reinterpret_cast<uint8_t *>(fw->data) + size_t(block) * ARTNET_FIRMWARE_BLOCK, p->data + FIRMWARE_DATA,
                ARTNET_FIRMWARE_BLOCK);
    // A repeated block must not push the count past the image.
    fw->bytes_current += ARTNET_FIRMWARE_BLOCK;
    if (fw->bytes_current > fw->bytes_total) fw->bytes_current = fw->bytes_total;
    fw->expected_block++;
    return ARTNET_FIRMWARE_BLOCKGOOD;
  }

  if (block != whole) return ARTNET_FIRMWARE_FAIL;
  const int32_t rest = fw->bytes_total % ARTNET_FIRMWARE_BLOCK;
  std::memcpy(reinterpret_cast<uint8_t *>(fw->data) + size_t(block) * ARTNET_FIRMWARE_BLOCK, p->data + FIRMWARE_DATA,
              size_t(rest));
  fw->bytes_current += rest;
  if (n->firmware_handler.fn)
    n->firmware_handler.fn(n, fw->ubea, fw->data, fw->bytes_total / 2, n->firmware_handler.data);
  reset_firmware_upload(n); // releases the image: the handler copies what it keeps
  return ARTNET_FIRMWARE_ALLGOOD;
}

// Ends a download: the record is cleared before the callback runs, so the
// callback may start the next download to the same node.
int end_download(artnet_node_s *n, artnet_firmware_s *fw, artnet_firmware_status_code result) {
  artnet_fw_complete_callback callback = fw->callback;
  void *user = fw->user_data;
  std::free(fw->data);
  std::memset(fw, 0, sizeof *fw);
  if (callback) callback(n, result, user);
  return ARTNET_OK;
}

} // namespace

extern "C" {

int handle_firmware(artnet_node_s *n, artnet_packet_s *p) {
  const uint8_t type = p->data[FIRMWARE_BLOCK_TYPE];
  // Words to bytes in 64 bits: a remote length cannot overflow the count.
  const uint64_t total = uint64_t(artnet_misc_nbytes_to_32(p->data + FIRMWARE_WORDS)) * 2;

  int error = ARTNET_OK;
  artnet_firmware_status_code reply = ARTNET_FIRMWARE_FAIL;
  if (type > ARTNET_FIRMWARE_UBEALAST)
    reply = ARTNET_FIRMWARE_FAIL;
  else if (is_first(type))
    reply = first_block(n, p, type, total, &error);
  else
    reply = later_block(n, p, type, total);

  if (error != ARTNET_OK) return error; // allocation failed: no reply
  return artnet_tx_firmware_reply(n, p->from, reply);
}

void reset_firmware_upload(artnet_node_s *n) {
  artnet_firmware_s *fw = &n->firmware;
  std::free(fw->data);
  fw->data = nullptr;
  fw->bytes_total = 0;
  fw->bytes_current = 0;
  fw->ubea = 0;
  fw->peer = 0;
  fw->last_time = 0;
}

int handle_firmware_reply(artnet_node_s *n, artnet_packet_s *p) {
  // The pages of a device share its address; the download runs on the page
  // it was started with.
  artnet_private_entry_s *e = n->node_list->first;
  while (e && (e->source_ip != p->from || e->firmware.bytes_total == 0)) e = e->next;
  if (e == nullptr) return ARTNET_OK;
  artnet_firmware_s *fw = &e->firmware;
  const uint8_t type = p->data[FIRMWARE_REPLY_TYPE];

  if (type == ARTNET_FIRMWARE_FAIL) return end_download(n, fw, ARTNET_FIRMWARE_FAIL);
  if (type == ARTNET_FIRMWARE_ALLGOOD && fw->bytes_current == fw->bytes_total)
    return end_download(n, fw, ARTNET_FIRMWARE_ALLGOOD);
  if (type != ARTNET_FIRMWARE_BLOCKGOOD) return ARTNET_OK;

  if (fw->bytes_current < fw->bytes_total) return artnet_tx_firmware_packet(n, fw);

  // Every byte has gone out. An image of two or more whole blocks ends on a
  // full continuation block, which the receiver cannot take as the end:
  // close it with an empty last block, numbered after the full ones. The
  // block counter tells whether that was done already (it has moved on).
  const int32_t whole = fw->bytes_total / ARTNET_FIRMWARE_BLOCK;
  if (fw->bytes_total % ARTNET_FIRMWARE_BLOCK == 0 && whole > 1 && fw->expected_block == whole)
    return artnet_tx_firmware_packet(n, fw);
  return ARTNET_OK;
}

} // extern "C"
