// Firmware transfer: uploads into a node from a plain peer, downloads driven
// by a plain peer's replies, and whole transfers between two engine nodes.
#include "rx_fixture.h"

#include <poll.h>

#include <chrono>
#include <cstring>

namespace rxtest {
namespace {

// Block types, carried in byte 14 of a block: first, continued and last, then the same three
// again; the handler gets ubea 1 for the second three.
enum : uint8_t { kFirst = 0, kCont = 1, kLast = 2, kUbeaFirst = 3, kUbeaCont = 4, kUbeaLast = 5 };
// Codes in byte 14 of a firmware reply: one block accepted, the whole image accepted, or refused.
enum : uint8_t { kBlockGood = 0x00, kAllGood = 0x01, kFail = 0xFF };

// Fixed pseudo-random bytes: the low byte of i*131+7, XORed with i>>8, so each 256-byte stretch
// differs and a misplaced block shows; for example, i=1 gives 138.
Bytes Image(size_t bytes) {
  Bytes b(bytes);
  for (size_t i = 0; i < bytes; i++) b[i] = uint8_t((i * 131 + 7) ^ (i >> 8));
  return b;
}

// Set by OnFirmware: calls counts completed uploads, while ubea, length and image hold the last
// one.
struct Received {
  int calls = 0;
  int ubea = -1;
  int length = -1;
  Bytes image;
};

int OnFirmware(artnet_node n, int ubea, uint16_t *image, int length, void *user) {
  auto *r = static_cast<Received *>(user);
  r->calls++;
  r->ubea = ubea;
  r->length = length;
  const auto *bytes = reinterpret_cast<const uint8_t *>(image);
  // Copies bytes_total bytes from the node's record rather than length, since length is in words
  // for a multi-block image but in bytes for a single-block one.
  r->image.assign(bytes, bytes + n->firmware.bytes_total);
  return 0;
}

class Upload : public RxTest {
protected:
  void SetUp() override {
    StartNode(ARTNET_TYPE_SERVER);
    // The handler is registered before any block arrives, so every completion is recorded in
    // received.
    artnet_set_firmware_handler(node, OnFirmware, &received);
  }
  // Sends one block and returns the reply type the sender got (-1: none).
  int Block(uint8_t type, uint8_t id, uint32_t words, const Bytes &image, size_t offset, size_t length,
            Source from = kPeer) {
    // Sends the block from the chosen source and takes the single 0xF300 reply that source's
    // listener gets within 100 ms; a reply is 36 bytes, and byte 14 holds the code.
    Deliver(FirmwareBlock(type, id, words, image.data() + offset, length), from);
    Listener &l = from == kPeer ? *peer : *local;
    auto replies = l.DrainOpcode(0xF300, 100);
    // No reply, or more than one, counts as -1.
    if (replies.size() != 1) return -1;
    EXPECT_EQ(replies[0].bytes.size(), 36u);
    return replies[0].bytes[14];
  }
  Received received;
};

// 1500 words is 3000 bytes: two whole 1024-byte blocks, then 952 bytes in the last. The handler
// runs only after the last block.
TEST_F(Upload, FifteenHundredWordsInThreeBlocks) {
  const Bytes image = Image(3000);
  EXPECT_EQ(Block(kFirst, 0, 1500, image, 0, 1024), kBlockGood);
  EXPECT_EQ(Block(kCont, 1, 1500, image, 1024, 1024), kBlockGood);
  EXPECT_EQ(received.calls, 0);
  EXPECT_EQ(Block(kLast, 2, 1500, image, 2048, 952), kAllGood);
  ASSERT_EQ(received.calls, 1);
  EXPECT_EQ(received.ubea, 0);
  // For a multi-block image, the handler gets the length in words.
  EXPECT_EQ(received.length, 1500) << "in words";
  EXPECT_EQ(received.image, image);
  // On completion the upload state is cleared: no sender is held and the buffer is released.
  EXPECT_EQ(node->firmware.peer, 0u) << "upload finished";
  EXPECT_EQ(node->firmware.data, nullptr);
}

// 1024 words is 2048 bytes, exactly two whole blocks, so a last block with no data completes the
// upload.
TEST_F(Upload, ExactMultipleOfABlockEndsWithAnEmptyLastBlock) {
  const Bytes image = Image(2048);
  EXPECT_EQ(Block(kUbeaFirst, 0, 1024, image, 0, 1024), kBlockGood);
  EXPECT_EQ(Block(kUbeaCont, 1, 1024, image, 1024, 1024), kBlockGood);
  EXPECT_EQ(received.calls, 0);
  EXPECT_EQ(Block(kUbeaLast, 2, 1024, image, 0, 0), kAllGood);
  ASSERT_EQ(received.calls, 1);
  // The UBEA block types give ubea 1.
  EXPECT_EQ(received.ubea, 1);
  EXPECT_EQ(received.length, 1024);
  EXPECT_EQ(received.image, image);
}

// 50 words is 100 bytes, which fits in one block, so the first block completes the upload and is
// answered with kAllGood.
TEST_F(Upload, SmallImageCompletesInTheFirstBlockAndIsHeld) {
  const Bytes image = Image(100);
  EXPECT_EQ(Block(kFirst, 0, 50, image, 0, 100), kAllGood);
  ASSERT_EQ(received.calls, 1);
  // For a single-block image, the length is reported in bytes, not words.
  EXPECT_EQ(received.length, 100) << "in bytes";
  EXPECT_EQ(received.image, image);
  // The sender stays recorded after completion, so another first block, even from that same
  // sender, is refused until the watchdog clears it.
  EXPECT_EQ(node->firmware.peer, AddrOf(kPeer)) << "held until the watchdog";
  EXPECT_EQ(Block(kFirst, 0, 50, image, 0, 100), kFail);
}

// While an upload runs, a first block from any sender is refused and the running upload carries
// on.
TEST_F(Upload, SecondFirstBlockIsRefusedAndTheFirstUploadGoesOn) {
  const Bytes image = Image(3000);
  EXPECT_EQ(Block(kFirst, 0, 1500, image, 0, 1024), kBlockGood);
  const Bytes other = Image(500);
  EXPECT_EQ(Block(kFirst, 0, 250, other, 0, 500, kLocal), kFail);
  EXPECT_EQ(Block(kFirst, 0, 1500, image, 0, 1024), kFail) << "from the same peer too";
  EXPECT_EQ(Block(kCont, 1, 1500, image, 1024, 1024), kBlockGood);
  EXPECT_EQ(Block(kLast, 2, 1500, image, 2048, 952), kAllGood);
  EXPECT_EQ(received.image, image);
}

TEST_F(Upload, InvalidBlocksAreRefusedWithoutDisturbingTheUpload) {
  const Bytes image = Image(3000);
  const Bytes junk(1024, 0xEE);
  // With no upload running, neither a continued block nor a last block is accepted.
  EXPECT_EQ(Block(kCont, 1, 1500, image, 1024, 1024), kFail) << "no upload in progress";
  EXPECT_EQ(Block(kLast, 0, 0, image, 0, 0), kFail) << "no upload in progress";
  ASSERT_EQ(Block(kFirst, 0, 1500, image, 0, 1024), kBlockGood);

  // Each bad block differs in one respect from the valid next block (kCont, id 1, 1500 words, from
  // kPeer).
  struct Bad {
    const char *why;
    uint8_t type, id;
    uint32_t words;
    Source from;
  } cases[] = {
      {"other sender", kCont, 1, 1500, kLocal},
      {"other length", kCont, 1, 1501, kPeer},
      {"block past the whole ones", kCont, 2, 1500, kPeer},
      {"last block too early", kLast, 1, 1500, kPeer},
      {"unknown type", 6, 1, 1500, kPeer},
      {"last from other sender", kLast, 2, 1500, kLocal},
  };
  for (const Bad &c : cases) {
    SCOPED_TRACE(c.why);
    // Junk data is sent, so if a refused block were stored, the final image comparison would fail.
    EXPECT_EQ(Block(c.type, c.id, c.words, junk, 0, 1024, c.from), kFail);
  }
  // The valid block 1 still goes through after all the refusals.
  EXPECT_EQ(Block(kCont, 1, 1500, image, 1024, 1024), kBlockGood);
  EXPECT_EQ(Block(kLast, 2, 1500, image, 2048, 952), kAllGood);
  EXPECT_EQ(received.image, image);
}

// Word counts come straight off the network: the byte count is words times 2 and must not pass
// ARTNET_MAX_FIRMWARE_BYTES.
TEST_F(Upload, LengthFromTheNetworkIsBoundedAndNeverOverflows) {
  struct Case {
    uint32_t words;
    int reply;
  } cases[] = {
      {0xFFFFFFFFu, kFail},                        // would overflow a 32-bit byte count
      {0x80000000u, kFail},                        // doubles to exactly 2^32
      {ARTNET_MAX_FIRMWARE_BYTES / 2 + 1, kFail},  // one word over the limit
      {ARTNET_MAX_FIRMWARE_BYTES / 2, kBlockGood}, // the limit itself
  };
  const Bytes image = Image(1024);
  // The loop runs in order, with the accepted limit case last: the refused cases start nothing, so
  // it can begin, and bytes_total then equals the limit.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(Block(kFirst, 0, c.words, image, 0, 1024), c.reply);
    if (c.reply == kFail) {
      EXPECT_EQ(node->firmware.peer, 0u) << "nothing started";
    }
  }
  EXPECT_EQ(node->firmware.bytes_total, ARTNET_MAX_FIRMWARE_BYTES);
  // The refusals log no error message.
  EXPECT_EQ(errors.messages.size(), 0u);
}

TEST_F(Upload, WatchdogAbandonsTwentySecondsAfterTheFirstBlock) {
  const Bytes image = Image(3000);
  ASSERT_EQ(Block(kFirst, 0, 1500, image, 0, 1024), kBlockGood);
  // The continued block at 10 s does not move the 20 s deadline.
  clock.Advance(10);
  ASSERT_EQ(Block(kCont, 1, 1500, image, 1024, 1024), kBlockGood) << "later blocks do not renew the time";
  clock.Advance(9);
  // A datagram of a kind the node otherwise ignores gives the read path a chance to run the
  // watchdog.
  Deliver(Header(0xF800, 20));
  EXPECT_EQ(node->firmware.peer, AddrOf(kPeer)) << "19 s: still running";
  // At 20 s after the first block, the upload is abandoned: the sender and buffer are cleared and
  // the report code shows the firmware failure.
  clock.Advance(1);
  Deliver(Header(0xF800, 20));
  EXPECT_EQ(node->firmware.peer, 0u);
  EXPECT_EQ(node->firmware.data, nullptr);
  EXPECT_EQ(node->report_code, ARTNET_RC_FIRMWARE_FAIL);
  // The last block of the abandoned upload is refused, and the handler has never run.
  EXPECT_EQ(Block(kLast, 2, 1500, image, 2048, 952), kFail);
  EXPECT_EQ(received.calls, 0);
  EXPECT_EQ(Block(kFirst, 0, 1500, image, 0, 1024), kBlockGood) << "a new upload may start";
}

// 300 whole blocks and a short last one: block ids must wrap.
constexpr int kManyBlocks = 300;
// 300 blocks of 512 words plus 100 words makes 153700 words; the last block holds 200 bytes.
constexpr int kManyWords = kManyBlocks * 512 + 100;

TEST_F(Upload, BlockIdsPast255InEitherNumbering) {
  const Bytes image = Image(size_t(kManyWords) * 2);
  // Art-Net's 8-bit BlockId after 255 is 0; some senders wrap after 254.
  for (int wrap : {256, 255}) {
    SCOPED_TRACE(wrap);
    // Reset so that each numbering's completion is counted on its own.
    received = Received{};
    for (int block = 0; block <= kManyBlocks; ++block) {
      const uint8_t type = block == 0 ? kFirst : block == kManyBlocks ? kLast : kCont;
      const size_t length = block == kManyBlocks ? 200 : 1024;
      // The id is the block index modulo wrap: block 256 carries id 0 at wrap 256 and id 1 at wrap
      // 255; its data starts at byte block*1024 of the image.
      Deliver(FirmwareBlock(type, uint8_t(block % wrap), kManyWords, image.data() + block * 1024, length));
      Datagram reply;
      // Each block is answered, within 1000 ms, before the next one is sent.
      ASSERT_TRUE(peer->Receive(reply, 1000)) << "block " << block;
      ASSERT_EQ(OpcodeOf(reply.bytes), 0xF300);
      // Every block but the last is acknowledged as one good block; the last completes the image.
      ASSERT_EQ(reply.bytes[14], block == kManyBlocks ? kAllGood : kBlockGood) << "block " << block;
    }
    ASSERT_EQ(received.calls, 1);
    EXPECT_EQ(received.image, image);
  }
}

// --- Download driven by a plain peer's replies ---

struct Done {
  // Set by OnDone: how many times the download ended and with which status code.
  int calls = 0;
  int result = -1;
};

int OnDone(artnet_node, artnet_firmware_status_code result, void *user) {
  auto *d = static_cast<Done *>(user);
  d->calls++;
  d->result = int(result);
  return 0;
}

class Download : public RxTest {
protected:
  void SetUp() override {
    StartNode(ARTNET_TYPE_SERVER);
    // A poll reply from the peer with its address in bytes 10 to 13 makes the node list the peer,
    // giving an entry for artnet_send_firmware.
    Bytes reply = Header(0x2100, 239);
    const uint32_t ip = AddrOf(kPeer);
    std::memcpy(&reply[10], &ip, 4);
    Deliver(reply);
    entry = artnet_nl_first(artnet_get_nl(node));
    ASSERT_NE(entry, nullptr);
  }
  // The next block the node sent to the peer.
  Bytes NextBlock() {
    // Takes the 0xF200 blocks sent within 100 ms and expects exactly one; it returns the first, or
    // an empty vector when none came.
    auto blocks = peer->DrainOpcode(0xF200, 100);
    EXPECT_EQ(blocks.size(), 1u);
    return blocks.empty() ? Bytes{} : blocks[0].bytes;
  }
  // The download state the node keeps on the peer's list entry.
  artnet_firmware_s &Record() { return find_entry_from_ip(node->node_list, AddrOf(kPeer))->firmware; }
  artnet_node_entry entry = nullptr;
  Done done;
};

TEST_F(Download, ExactMultipleIsClosedByOneEmptyLastBlock) {
  const Bytes image = Image(2048);
  ASSERT_EQ(artnet_send_firmware(node, entry, 0, reinterpret_cast<const uint16_t *>(image.data()), 1024, OnDone, &done),
            ARTNET_OK);
  Bytes b = NextBlock();
  // Each block is 1064 bytes, 40 of header and 1024 of data, even when there is nothing to carry.
  ASSERT_EQ(b.size(), 1064u);
  EXPECT_EQ(b[14], kFirst);
  // Each kBlockGood reply makes the node send the next block.
  Deliver(FirmwareReply(kBlockGood));
  b = NextBlock();
  ASSERT_EQ(b.size(), 1064u);
  EXPECT_EQ(b[14], kCont);
  EXPECT_EQ(b[15], 1);
  Deliver(FirmwareReply(kBlockGood));
  b = NextBlock();
  ASSERT_EQ(b.size(), 1064u);
  EXPECT_EQ(b[14], kLast);
  EXPECT_EQ(b[15], 2);
  EXPECT_EQ(Bytes(b.begin() + 40, b.end()), Bytes(1024, 0)) << "carries no data";

  Deliver(FirmwareReply(kBlockGood)); // a repeated acknowledgement sends nothing more
  EXPECT_TRUE(peer->DrainOpcode(0xF200, 100).empty());
  EXPECT_EQ(done.calls, 0);
  // Only kAllGood after the last block ends the download: the callback runs once, and the entry's
  // buffer and byte count are cleared.
  Deliver(FirmwareReply(kAllGood));
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.result, kAllGood);
  EXPECT_EQ(Record().bytes_total, 0);
  EXPECT_EQ(Record().data, nullptr);
}

// 153700 words is 301 blocks whose ids are the index modulo 256, so block 256 carries id 0.
TEST_F(Download, BlockIdsWrapAt256) {
  const Bytes image = Image(size_t(kManyWords) * 2);
  ASSERT_EQ(
      artnet_send_firmware(node, entry, 0, reinterpret_cast<const uint16_t *>(image.data()), kManyWords, OnDone, &done),
      ARTNET_OK);
  for (int block = 0; block <= kManyBlocks; ++block) {
    Datagram d;
    ASSERT_TRUE(peer->Receive(d, 1000)) << "block " << block;
    ASSERT_EQ(OpcodeOf(d.bytes), 0xF200);
    ASSERT_EQ(d.bytes[15], block & 0xFF) << "block " << block; // 254, 255, 0, 1, ...
    ASSERT_EQ(d.bytes[14], block == 0 ? kFirst : block == kManyBlocks ? kLast : kCont);
    const size_t length = block == kManyBlocks ? 200 : 1024;
    // Data starts at byte 40; each block carries its own 1024-byte slice of the image, and the
    // last one 200 bytes.
    ASSERT_EQ(Bytes(d.bytes.begin() + 40, d.bytes.begin() + 40 + long(length)),
              Bytes(image.begin() + block * 1024, image.begin() + block * 1024 + long(length)));
    // Each reply paces the next block, and the last block is answered with kAllGood.
    Deliver(FirmwareReply(block == kManyBlocks ? kAllGood : kBlockGood));
  }
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.result, kAllGood);
}

TEST_F(Download, FailureEndsTheDownloadAndLaterRepliesAreIgnored) {
  const Bytes image = Image(3000);
  ASSERT_EQ(artnet_send_firmware(node, entry, 1, reinterpret_cast<const uint16_t *>(image.data()), 1500, OnDone, &done),
            ARTNET_OK);
  // Passing ubea 1 makes the first block kUbeaFirst.
  EXPECT_EQ(NextBlock()[14], kUbeaFirst);
  Deliver(FirmwareReply(kAllGood)); // not all sent yet: ignored
  EXPECT_EQ(done.calls, 0);
  // kFail ends the download and clears the entry's state; after that, further replies neither send
  // blocks nor call the callback.
  Deliver(FirmwareReply(kFail));
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.result, kFail);
  EXPECT_EQ(Record().bytes_total, 0);
  Deliver(FirmwareReply(kBlockGood));
  EXPECT_TRUE(peer->DrainOpcode(0xF200, 100).empty());
  EXPECT_EQ(done.calls, 1);
}

TEST_F(Download, NodeSilentDuringTheDownloadStaysListedUntilItEnds) {
  const Bytes image = Image(3000);
  ASSERT_EQ(artnet_send_firmware(node, entry, 0, reinterpret_cast<const uint16_t *>(image.data()), 1500, OnDone, &done),
            ARTNET_OK);
  EXPECT_EQ(NextBlock()[14], kFirst);
  // The peer answers the blocks but no polls.
  clock.Advance(NODE_TIMEOUT_SECONDS + 5);
  EXPECT_NE(artnet_nl_first(artnet_get_nl(node)), nullptr);
  Deliver(FirmwareReply(kBlockGood));
  EXPECT_EQ(NextBlock()[14], kCont);
  clock.Advance(NODE_TIMEOUT_SECONDS + 5);
  EXPECT_EQ(artnet_nl_get_length(artnet_get_nl(node)), 1);
  Deliver(FirmwareReply(kBlockGood));
  EXPECT_EQ(NextBlock()[14], kLast);
  Deliver(FirmwareReply(kAllGood));
  ASSERT_EQ(done.calls, 1);
  EXPECT_EQ(done.result, kAllGood);
  // Ended: now it is an entry silent for too long.
  EXPECT_EQ(artnet_nl_get_length(artnet_get_nl(node)), 0);
  EXPECT_EQ(artnet_nl_first(artnet_get_nl(node)), nullptr);
  // The internal count agrees with the public length.
  EXPECT_EQ(node->node_list->length, 0);
}

TEST_F(Download, CallbackMayStartTheNextDownload) {
  // Holds the entry and a 200-byte image for a second download started from inside the first one's
  // callback.
  struct Chain {
    artnet_node_entry entry;
    Bytes image;
    int calls = 0;
  } chain{entry, Image(200)};
  auto again = [](artnet_node n, artnet_firmware_status_code, void *user) {
    auto *c = static_cast<Chain *>(user);
    // Only the first call starts another download; its null callback stops the chain there.
    if (c->calls++ == 0)
      artnet_send_firmware(n, c->entry, 0, reinterpret_cast<const uint16_t *>(c->image.data()), 100, nullptr, nullptr);
    return 0;
  };
  ASSERT_EQ(
      artnet_send_firmware(node, entry, 0, reinterpret_cast<const uint16_t *>(chain.image.data()), 100, again, &chain),
      ARTNET_OK);
  // 100 words fit in one block, so kAllGood ends the first download and runs the callback.
  NextBlock();
  Deliver(FirmwareReply(kAllGood));
  EXPECT_EQ(chain.calls, 1);
  EXPECT_EQ(NextBlock()[14], kFirst) << "second download started";
  // The second download's state on the entry survives the clean-up of the first.
  EXPECT_EQ(Record().bytes_total, 200) << "and not wiped by the end of the first";
  EXPECT_NE(Record().data, nullptr);
}

// --- Whole transfers between two engine nodes ---

struct Sides {
  artnet_node sender = nullptr;
  artnet_node receiver = nullptr; // in the peer namespace
};

// The parameter is the image size in words.
class TwoNodes : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    ASSERT_TRUE(beamtest::Ns().veth);
    s.sender = artnet_new(beamtest::Ns().addr.c_str(), 0);
    ASSERT_NE(s.sender, nullptr);
    // The receiver is created and started inside the peer namespace; if it fails to start it is
    // destroyed and left null, which the next assert reports along with the last logged error.
    beamtest::InPeerNamespace(
        [](void *user) {
          auto *s = static_cast<Sides *>(user);
          s->receiver = artnet_new(nullptr, 0);
          if (s->receiver && artnet_start(s->receiver) != ARTNET_OK) {
            artnet_destroy(s->receiver);
            s->receiver = nullptr;
          }
        },
        &s);
    ASSERT_NE(s.receiver, nullptr) << errors.Last();
    artnet_set_firmware_handler(s.receiver, OnFirmware, &received);
    // The sender starts after the receiver is running, so the sender's start-up poll finds it.
    ASSERT_EQ(artnet_start(s.sender), ARTNET_OK);
    // The sender's start-up poll is answered by the receiver.
    ASSERT_TRUE(PumpUntil([&] { return artnet_nl_get_length(artnet_get_nl(s.sender)) == 1; }));
  }
  void TearDown() override {
    for (artnet_node n : {s.sender, s.receiver}) {
      // A node left null by a failed set-up is skipped; each one is stopped before it is
      // destroyed.
      if (!n) continue;
      artnet_stop(n);
      artnet_destroy(n);
    }
  }
  // Alternates between waiting up to 20 ms for either node's socket and reading both nodes with a
  // zero timeout, until done() holds; returns false once the deadline passes.
  template <typename Pred> bool PumpUntil(Pred done, int seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      WaitReadable({s.sender, s.receiver}, 20);
      EXPECT_EQ(artnet_read(s.sender, 0), ARTNET_OK);
      EXPECT_EQ(artnet_read(s.receiver, 0), ARTNET_OK);
    }
    return true;
  }

  beamtest::ErrorCapture errors;
  Sides s;
  Received received;
  Done done;
};

TEST_P(TwoNodes, DownloadCompletesOnBothEnds) {
  const int words = GetParam();
  const Bytes image = Image(size_t(words) * 2);
  // The receiver is the only node on the sender's list.
  artnet_node_entry e = artnet_nl_first(artnet_get_nl(s.sender));
  ASSERT_EQ(
      artnet_send_firmware(s.sender, e, 0, reinterpret_cast<const uint16_t *>(image.data()), words, OnDone, &done),
      ARTNET_OK);
  // Both nodes are pumped until the sender's completion callback has run.
  ASSERT_TRUE(PumpUntil([&] { return done.calls > 0; })) << "download never completed";
  EXPECT_EQ(done.result, kAllGood);
  ASSERT_EQ(received.calls, 1);
  EXPECT_EQ(received.image, image);
  // Whole image in the first block: length in bytes; otherwise in words.
  EXPECT_EQ(received.length, words * 2 <= 1024 ? words * 2 : words);
  EXPECT_TRUE(errors.messages.empty()) << errors.Last();
}

// 1024 words: two whole blocks; 153700 words: 301 blocks, past the 8-bit
// block id; 131072 words: 256 whole blocks, the last full one numbered 255.
INSTANTIATE_TEST_SUITE_P(Words, TwoNodes, ::testing::Values(1500, 1024, 512, 100, 2560, 153700, 131072));

} // namespace
} // namespace rxtest
