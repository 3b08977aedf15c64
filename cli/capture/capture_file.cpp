// Capture files through libpcap; see capture_file.h.
#include "cli/capture/capture_file.h"

#include <pcap/pcap.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvala {

namespace {

// Two pcap link types map to raw IPv4 and two to loopback; for any other type this returns false
// and leaves *out as it was.
bool LinkOf(int dlt, ELink *out) {
  switch (dlt) {
  case DLT_EN10MB: *out = ELink::kEthernet; return true;
  case DLT_LINUX_SLL: *out = ELink::kLinuxCooked; return true;
  case DLT_LINUX_SLL2: *out = ELink::kLinuxCooked2; return true;
  case DLT_RAW:
  case DLT_IPV4: *out = ELink::kRawIPv4; return true;
  case DLT_NULL:
  case DLT_LOOP: *out = ELink::kLoopback; return true;
  default: return false;
  }
}

} // namespace

CCaptureReader::~CCaptureReader() {
  // mPcap stays open when Open fails on the link type, so it is closed here.
  if (mPcap) pcap_close(mPcap);
}

bool CCaptureReader::Open(const std::string &path, std::string *outError) {
  char error[PCAP_ERRBUF_SIZE] = {};
  // Asking for microsecond precision makes libpcap give tv_usec in microseconds, whatever
  // precision the file itself was written with.
  mPcap = pcap_open_offline_with_tstamp_precision(path.c_str(), PCAP_TSTAMP_PRECISION_MICRO, error);
  if (mPcap == nullptr) {
    *outError = "cannot read " + path + ": " + error;
    return false;
  }
  const int dlt = pcap_datalink(mPcap);
  if (!LinkOf(dlt, &mLink)) {
    const char *name = pcap_datalink_val_to_name(dlt);
    *outError = path + ": link type " + (name ? name : "unknown") + " (" + std::to_string(dlt) +
                ") is not one corvala reads; it reads Ethernet, Linux cooked, raw IPv4 and loopback captures";
    return false;
  }
  return true;
}

CCaptureReader::ERead CCaptureReader::Next(CCapturedPacket *out, std::string *outError) {
  pcap_pkthdr *header = nullptr;
  const u_char *bytes = nullptr;
  const int got = pcap_next_ex(mPcap, &header, &bytes);
  // pcap_next_ex gives PCAP_ERROR_BREAK at the end of a file and 1 for a packet; every other
  // result counts as damage.
  if (got == PCAP_ERROR_BREAK) return ERead::kEnd;
  if (got != 1) {
    *outError = pcap_geterr(mPcap);
    return ERead::kDamaged;
  }
  ++mPackets;
  // For example, 2 s and 500 us give 2000500.
  out->mTimeUs = int64_t(header->ts.tv_sec) * 1000000 + header->ts.tv_usec;
  out->mBytes = bytes;
  // caplen can be shorter than the packet on the wire when the capture cut it.
  out->mCaptured = header->caplen;
  return ERead::kPacket;
}

CCaptureWriter::~CCaptureWriter() {
  std::string ignored;
  Close(&ignored);
}

bool CCaptureWriter::Open(const std::string &path, std::string *outError) {
  mPath = path;
  // DLT_RAW matches the raw IPv4 packets Write takes; 65535 is the snapshot length stored in the
  // file header.
  mDead = pcap_open_dead_with_tstamp_precision(DLT_RAW, 65535, PCAP_TSTAMP_PRECISION_MICRO);
  mDumper = mDead ? pcap_dump_open(mDead, path.c_str()) : nullptr;
  if (mDumper == nullptr) {
    *outError = "cannot write " + path + ": " + (mDead ? pcap_geterr(mDead) : "out of memory");
    return false;
  }
  // Flushing at once puts the file header on disk and sets mGoodBytes to its size, so a later
  // failure cuts back no further than the header.
  return Flush(outError);
}

void CCaptureWriter::Write(int64_t timeUs, const uint8_t *packet, size_t length) {
  // After a failure, writes are dropped without a word; the next Flush or Close reports false.
  if (mFailed || mDumper == nullptr) return;
  pcap_pkthdr header{};
  header.ts.tv_sec = time_t(timeUs / 1000000);
  header.ts.tv_usec = suseconds_t(timeUs % 1000000);
  header.caplen = header.len = bpf_u_int32(length);
  pcap_dump(reinterpret_cast<u_char *>(mDumper), &header, packet);
  // 16 bytes is the pcap record header; this is an estimate until the next Flush replaces it with
  // the real file position.
  mBytes += 16 + length;
}

bool CCaptureWriter::Flush(std::string *outError) {
  if (mFailed) return false;
  if (mDumper == nullptr) return true;
  if (pcap_dump_flush(mDumper) == 0 && !std::ferror(pcap_dump_file(mDumper))) {
    // After a good flush the file position marks the end of the last whole packet, the point Fail
    // cuts back to.
    mGoodBytes = uint64_t(pcap_dump_ftell64(mDumper));
    mBytes = mGoodBytes;
    return true;
  }
  *outError = "writing " + mPath + " stopped: " + std::strerror(errno ? errno : EIO);
  Fail();
  return false;
}

uint64_t CCaptureWriter::Bytes() const { return mBytes; }

void CCaptureWriter::Fail() {
  mFailed = true;
  // Closing writes what is still buffered, as far as it goes; cutting the
  // file back afterwards leaves it whole up to the last good packet.
  pcap_dump_close(mDumper);
  mDumper = nullptr;
  pcap_close(mDead);
  mDead = nullptr;
  if (truncate(mPath.c_str(), off_t(mGoodBytes)) != 0) {
    // A device such as /dev/full has no length to cut.
  }
  // The size estimate falls back to what was last known good.
  mBytes = mGoodBytes;
}

bool CCaptureWriter::Close(std::string *outError) {
  // After Fail, mDumper is already null, so this returns false; a second Close after a good one
  // returns true.
  if (mDumper == nullptr) return !mFailed;
  const bool flushed = Flush(outError);
  // A failed Flush has already closed both handles through Fail, hence these checks.
  if (mDumper) pcap_dump_close(mDumper);
  if (mDead) pcap_close(mDead);
  mDumper = nullptr;
  mDead = nullptr;
  return flushed;
}

} // namespace corvala
