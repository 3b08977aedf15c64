// corvala record: every ArtDmx and ArtSync that reaches this computer, as
// scan sees them, into a pcap file that Wireshark and tshark dissect. An
// engine node that only listens opens the sockets and sends scan's polls;
// the datagrams are read here, with their source port, their destination
// and the kernel's arrival time, which the engine's handlers do not give.
#include "artnet/artnet.h"
#include "artnet/packets.h"
#include "cli/arguments.h"
#include "cli/capture/capture_file.h"
#include "cli/capture/universe_map.h"
#include "cli/listener.h"
#include "cli/options.h"
#include "cli/real_time.h"
#include "cli/report.h"
#include "cli/subcommand.h"
#include "cli/views/capture_view.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace corvala {

namespace {

constexpr int64_t kPollUs = 2500000;  // as Art-Net asks of a controller, and as scan does
constexpr int64_t kRedrawUs = 100000; // at most 10 redraws a second

struct CRecordOptions {
  std::string mPath;
  std::optional<std::string> mIntf;
  CUniverseSet mUniverses;
  std::optional<uint32_t> mDurationMs;
};

CRecordOptions ParseRecordArgs(CArguments &args) {
  CRecordOptions out;
  out.mIntf = args.Intf();
  if (const std::optional<std::string> universes = args.Option("--universe")) {
    std::string error;
    if (!out.mUniverses.Parse(*universes, &error)) args.Fail(error);
  }
  out.mDurationMs = args.Milliseconds("--duration");
  const std::vector<std::string> rest = args.Rest(1, 1);
  if (!rest.empty()) out.mPath = rest[0];
  return out;
}

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class CRecorder {
public:
  CRecorder(const CRecordOptions &options, CCaptureWriter &writer) : mOptions(options), mWriter(writer) {}

  // Reads every datagram waiting on sd.
  void Drain(int sd) {
    for (;;) {
      uint8_t payload[2048];
      sockaddr_in from{};
      alignas(cmsghdr) char control[256];
      iovec iov{payload, sizeof payload};
      msghdr msg{};
      msg.msg_name = &from;
      msg.msg_namelen = sizeof from;
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      const ssize_t got = recvmsg(sd, &msg, MSG_DONTWAIT);
      if (got < 0) return;
      Keep(msg, from, payload, size_t(got));
    }
  }

  CRecordCounts mCounts;

private:
  void Keep(msghdr &msg, const sockaddr_in &from, const uint8_t *payload, size_t length) {
    uint32_t destination = INADDR_ANY;
    int64_t timeUs = -1;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        destination = info.ipi_addr.s_addr;
      } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMP) {
        timeval t{};
        std::memcpy(&t, CMSG_DATA(c), sizeof t);
        timeUs = int64_t(t.tv_sec) * 1000000 + t.tv_usec;
      }
    }
    if (timeUs < 0) {
      timeval t{};
      gettimeofday(&t, nullptr);
      timeUs = int64_t(t.tv_sec) * 1000000 + t.tv_usec;
    }
    // The datagram as it will stand in the file; reading it back the way
    // play does says whether it is a frame to keep.
    uint8_t packet[kIpUdpHead + kMaxFrameBytes];
    const size_t n = IpUdpPacket(from.sin_addr.s_addr, ntohs(from.sin_port), destination, uint16_t(ARTNET_PORT),
                                 payload, length, mIpId++, packet);
    CCapturedFrame frame;
    if (FrameOf(ELink::kRawIPv4, packet, n, &frame) != ESkip::kNone) return;
    if (frame.mKind == EFrameKind::kDmx) {
      if (!mOptions.mUniverses.Has(frame.mPortAddress)) return;
      ++mCounts.mDmx;
      if (frame.mPortAddress < mSeen.size() && !mSeen[frame.mPortAddress]) {
        mSeen.set(frame.mPortAddress);
        ++mCounts.mUniverses;
      }
    } else {
      ++mCounts.mSync;
    }
    mWriter.Write(timeUs, packet, n);
  }

  const CRecordOptions &mOptions;
  CCaptureWriter &mWriter;
  std::bitset<32768> mSeen;
  uint16_t mIpId = 0;
};

int TakesFrames(artnet_node, artnet_packet_s *, void *) { return 0; }

int RunRecord(const CSubcommand &self, const std::vector<std::string> &argsIn) {
  CArguments args(self, argsIn);
  const CRecordOptions options = ParseRecordArgs(args);
  if (!args.Ok()) return args.ReportUsage();

  // The frames are read from the sockets here, not through the engine, but a
  // node with no DMX handler has ArtDmx kept off its sockets: say it takes them.
  artnet_node node = StartListener(options.mIntf, [](artnet_node n) {
    return artnet_set_handler(n, ARTNET_ON_DMX, &TakesFrames, nullptr) == ARTNET_OK;
  });
  if (node == nullptr) return kExitFailure;
  int32_t sds[ARTNET_MAX_SOCKETS];
  const int count = artnet_get_sds(node, sds);
  pollfd pfds[ARTNET_MAX_SOCKETS];
  for (int i = 0; i < count; ++i) {
    const int one = 1;
    setsockopt(sds[i], IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    setsockopt(sds[i], SOL_SOCKET, SO_TIMESTAMP, &one, sizeof one);
    pfds[i] = {sds[i], POLLIN, 0};
  }

  CCaptureWriter writer;
  std::string error;
  if (!writer.Open(options.mPath, &error)) {
    StopListener(node);
    PrintError(error);
    return kExitUsage;
  }

  CRecorder recorder(options, writer);
  CStopSignals signals;
  const bool live = isatty(STDOUT_FILENO) == 1;
  const int64_t start = NowUs();
  const int64_t end = options.mDurationMs ? start + int64_t(*options.mDurationMs) * 1000 : INT64_MAX;
  int64_t nextPoll = start + kPollUs, nextRedraw = start; // the start sent the first poll
  bool written = true;
  for (int64_t now = start; !signals.Stop().load() && now < end && written; now = NowUs()) {
    if (now >= nextPoll) {
      artnet_send_poll(node, nullptr, ARTNET_TTM_REPLY_ON_CHANGE);
      nextPoll = now + kPollUs;
    }
    if (live && now >= nextRedraw) {
      recorder.mCounts.mElapsedMs = uint32_t((now - start) / 1000);
      recorder.mCounts.mBytes = writer.Bytes();
      std::printf("\r%s\x1b[K", RecordProgressLine(recorder.mCounts).c_str());
      std::fflush(stdout);
      nextRedraw = now + kRedrawUs;
    }
    const int64_t wake = std::min({nextPoll, live ? nextRedraw : INT64_MAX, end});
    if (poll(pfds, nfds_t(count), int((wake - now + 999) / 1000)) > 0) {
      for (int i = 0; i < count; ++i)
        if (pfds[i].revents & POLLIN) recorder.Drain(pfds[i].fd);
      written = writer.Flush(&error);
    }
  }
  StopListener(node);
  if (written) written = writer.Close(&error);
  recorder.mCounts.mElapsedMs = uint32_t((NowUs() - start) / 1000);
  recorder.mCounts.mBytes = writer.Bytes();
  if (live) std::printf("\r\x1b[K");
  std::printf("%s\n", RecordSummaryLine(recorder.mCounts, options.mPath).c_str());
  std::fflush(stdout);
  if (!written) {
    PrintError(error);
    return kExitFailure;
  }
  return kExitOk;
}

const std::vector<COptionHelp> kRecordOptions = {
    {"FILE", "the capture file to write (pcap, raw IPv4 packets; Wireshark and tshark read it)"},
    IntfOptionHelp("listen on"),
    {"--universe LIST", "keep only these Port-Addresses, such as 0-15,300,1:2:12 (default: every one)"},
    DurationOptionHelp("until interrupted")};

} // namespace

CORVALA_SUBCOMMAND(kRecordCommand, "record", "FILE [--intf ADDR] [--universe LIST] [--duration MS]",
                   "write every ArtDmx and ArtSync that reaches this computer, with its arrival time, to a "
                   "capture file",
                   kRecordOptions, &RunRecord);

} // namespace corvala
