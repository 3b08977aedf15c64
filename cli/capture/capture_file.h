// Capture files through libpcap: reading pcap and pcapng as a stream, one
// packet at a time in constant memory, and writing pcap with raw IPv4
// packets. What the packets hold is capture_frames.h's business.
#pragma once

#include "cli/capture/capture_frames.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct pcap;
struct pcap_dumper;

namespace corvala {

struct CCapturedPacket {
  int64_t mTimeUs = 0; // since 1970
  const uint8_t *mBytes = nullptr; // good until the next read
  size_t mCaptured = 0;
};

class CCaptureReader {
public:
  CCaptureReader() = default;
  ~CCaptureReader();
  CCaptureReader(const CCaptureReader &) = delete;
  CCaptureReader &operator=(const CCaptureReader &) = delete;

  // False, with a one-line reason, for a file that is missing, is no
  // capture, is cut off in its header or has a link layer FrameOf cannot read.
  bool Open(const std::string &path, std::string *outError);

  enum class ERead { kPacket, kEnd, kDamaged };
  // The next packet; kDamaged, with the reason, where the file is cut or
  // corrupt (the packets before it were good).
  ERead Next(CCapturedPacket *out, std::string *outError);

  ELink Link() const { return mLink; }
  uint64_t Packets() const { return mPackets; } // read so far

private:
  pcap *mPcap = nullptr;
  ELink mLink = ELink::kEthernet;
  uint64_t mPackets = 0;
};

class CCaptureWriter {
public:
  CCaptureWriter() = default;
  ~CCaptureWriter();
  CCaptureWriter(const CCaptureWriter &) = delete;
  CCaptureWriter &operator=(const CCaptureWriter &) = delete;

  // A new pcap file of raw IPv4 packets with microsecond times.
  bool Open(const std::string &path, std::string *outError);
  // Buffered; Flush says whether it reached the file.
  void Write(int64_t timeUs, const uint8_t *packet, size_t length);
  // Writes what is buffered. On a failure (a full disk) the file is cut back
  // to the last whole packet written, so that it stays readable, and no more
  // is written.
  bool Flush(std::string *outError);
  uint64_t Bytes() const; // the file's size with what is buffered
  // Flushes and closes; false as Flush.
  bool Close(std::string *outError);

private:
  void Fail();

  pcap *mDead = nullptr;
  pcap_dumper *mDumper = nullptr;
  std::string mPath;
  uint64_t mGoodBytes = 0; // on disk, whole packets
  uint64_t mBytes = 0;
  bool mFailed = false;
};

} // namespace corvala
