// corvala play: the ArtDmx and ArtSync of a capture file sent again at
// their recorded times, from a UDP socket of its own on the interface
// (broadcast, or to --to). The file is read as a stream: one packet at a
// time, so that neither its size nor its universes make the memory grow.
// The engine picks the interface, as for every other command.
#include "artnet/artnet.h"
#include "artnet/packets.h"
#include "cli/arguments.h"
#include "cli/capture/capture_file.h"
#include "cli/capture/universe_map.h"
#include "cli/listener.h"
#include "cli/options.h"
#include "cli/play/replay_schedule.h"
#include "cli/real_time.h"
#include "cli/report.h"
#include "cli/subcommand.h"
#include "cli/views/capture_view.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace corvala {

namespace {

constexpr int64_t kRedrawUs = 100000; // at most 10 redraws a second, and Ctrl-C seen within that
constexpr int64_t kLoopGapUs = 25000; // between the last frame and the first again, when the file says nothing

struct CPlayOptions {
  std::string mPath;
  std::optional<std::string> mIntf, mTo;
  CUniverseMap mMap;
  double mSpeed = 1.0;
  bool mLoop = false;
  int64_t mFromUs = 0;
  std::optional<int64_t> mUntilUs;
};

CPlayOptions ParsePlayArgs(CArguments &args) {
  CPlayOptions out;
  out.mLoop = args.Flag("--loop");
  out.mIntf = args.Intf();
  out.mTo = args.Option("--to");
  if (out.mTo && !IsIPv4Address(*out.mTo)) args.Fail("--to wants an IPv4 address, not '" + *out.mTo + "'");
  std::string error;
  if (const std::optional<std::string> map = args.Option("--universe-map"); map && !out.mMap.Parse(*map, &error))
    args.Fail(error);
  if (const std::optional<std::string> speed = args.Option("--speed")) {
    char *end = nullptr;
    out.mSpeed = std::strtod(speed->c_str(), &end);
    if (speed->empty() || *end != '\0' || !(out.mSpeed >= 0.01 && out.mSpeed <= 100))
      args.Fail("--speed wants a factor from 0.01 to 100, not '" + *speed + "'");
  }
  out.mFromUs = int64_t(args.Milliseconds("--from").value_or(0)) * 1000;
  if (const std::optional<uint32_t> until = args.Milliseconds("--until")) out.mUntilUs = int64_t(*until) * 1000;
  if (out.mUntilUs && *out.mUntilUs <= out.mFromUs) args.Fail("--until must come after --from");
  const std::vector<std::string> rest = args.Rest(1, 1);
  if (!rest.empty()) out.mPath = rest[0];
  return out;
}

// The interface's address (the engine's choice when none is given) and its
// broadcast address (0 when it has none), both network order.
bool FindInterface(const std::optional<std::string> &intf, uint32_t *address, uint32_t *broadcast) {
  artnet_set_error_sink(&PrintEngineError, nullptr);
  artnet_node node = artnet_new(intf ? intf->c_str() : nullptr, 0);
  artnet_set_error_sink(nullptr, nullptr);
  if (node == nullptr) return false;
  artnet_node_config_s config{};
  artnet_get_config(node, &config);
  artnet_destroy(node);
  std::memcpy(address, config.ip, 4);
  *broadcast = 0;
  ifaddrs *all = nullptr;
  if (getifaddrs(&all) != 0) return false;
  for (ifaddrs *i = all; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if (reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr != *address) continue;
    if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr)
      *broadcast = reinterpret_cast<sockaddr_in *>(i->ifa_broadaddr)->sin_addr.s_addr;
  }
  freeifaddrs(all);
  return true;
}

// A UDP socket on the interface's address and a port of its own: it takes
// nothing from the Art-Net port that a receiver on this computer listens on.
int OpenSender(uint32_t address) {
  const int sd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sd < 0) return -1;
  const int one = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = address;
  if (setsockopt(sd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0 ||
      bind(sd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
    close(sd);
    return -1;
  }
  return sd;
}

class CPlayer {
public:
  CPlayer(const CPlayOptions &options, CMicroClock &clock, int sd, uint32_t target, const std::atomic<bool> &stop,
          bool live)
      : mOptions(options), mClock(clock), mSchedule(options.mSpeed), mSd(sd), mStop(stop), mLive(live) {
    mTarget.sin_family = AF_INET;
    mTarget.sin_port = htons(uint16_t(ARTNET_PORT));
    mTarget.sin_addr.s_addr = target;
  }

  // One pass through the file; false, with the reason, where it is damaged.
  bool Pass(CCaptureReader &reader, std::string *outError) {
    CCapturedPacket packet;
    int64_t last = -1, previous = -1;
    for (;;) {
      if (mStop.load()) return true;
      const CCaptureReader::ERead read = reader.Next(&packet, outError);
      if (read == CCaptureReader::ERead::kEnd) break;
      if (read == CCaptureReader::ERead::kDamaged) {
        *outError = mOptions.mPath + ": stopped after packet " + std::to_string(reader.Packets()) +
                    (mFirstUs ? " (" + std::to_string((mLastTimeUs - *mFirstUs) / 1000) + " ms in)" : "") + ": " +
                    *outError;
        return false;
      }
      CCapturedFrame frame;
      if (!Counted(FrameOf(reader.Link(), packet.mBytes, packet.mCaptured, &frame))) continue;
      if (!mFirstUs) mFirstUs = packet.mTimeUs;
      // A capture merged from several whose times go back: never before the last frame.
      mLastTimeUs = std::max(mLastTimeUs, packet.mTimeUs);
      const int64_t position = mLastTimeUs - *mFirstUs;
      if (position < mOptions.mFromUs) continue;
      if (mOptions.mUntilUs && position > *mOptions.mUntilUs) break;
      if (frame.mClamped) ++mCounts.mClamped;
      if (position != last) previous = last, last = position;
      Send(frame, mLoopUs + position - mOptions.mFromUs);
    }
    // The next pass starts one frame interval after this one's last frame.
    mLoopUs += (last >= 0 ? last - mOptions.mFromUs : 0) + (previous >= 0 ? last - previous : kLoopGapUs);
    mFirstUs.reset();
    mLastTimeUs = 0;
    return true;
  }

  void Redraw(int64_t positionUs) {
    mCounts.mPositionUs = positionUs;
    std::printf("\r%s\x1b[K", PlayProgressLine(mCounts).c_str());
    std::fflush(stdout);
  }

  CPlayCounts mCounts;
  CTimingErrors mErrors;

private:
  bool Counted(ESkip skip) {
    switch (skip) {
    case ESkip::kNone: return true;
    case ESkip::kNotArtNetUdp: ++mCounts.mNotArtNetUdp; break;
    case ESkip::kFragment: ++mCounts.mFragments; break;
    case ESkip::kOtherArtNet: ++mCounts.mOtherArtNet; break;
    }
    return false;
  }

  void Send(const CCapturedFrame &frame, int64_t positionUs) {
    int64_t now = mClock.NowUs();
    const CReplaySchedule::CDue due = mSchedule.Next(positionUs, now);
    // Sleeps until it is time, waking to redraw and to see Ctrl-C.
    while (now < due.mSendAtUs && !mStop.load()) {
      if (mLive && now >= mNextRedrawUs) {
        Redraw(positionUs - int64_t(double(due.mSendAtUs - now) * mOptions.mSpeed));
        mNextRedrawUs = now + kRedrawUs;
      }
      mClock.SleepUntilUs(std::min(due.mSendAtUs, now + kRedrawUs));
      now = mClock.NowUs();
    }
    if (mStop.load()) return;
    uint8_t bytes[kMaxFrameBytes];
    const uint16_t portAddress = frame.mKind == EFrameKind::kDmx ? mOptions.mMap.Apply(frame.mPortAddress) : 0;
    const size_t length = ReplayBytes(frame, portAddress, bytes);
    const bool sent = sendto(mSd, bytes, length, 0, reinterpret_cast<const sockaddr *>(&mTarget), sizeof mTarget) >= 0;
    now = mClock.NowUs();
    mSchedule.Sent(now);
    if (!sent) {
      ++mCounts.mSendFailures;
      return;
    }
    mErrors.Add(now - due.mScheduledUs);
    if (frame.mKind == EFrameKind::kSync) {
      ++mCounts.mSync;
    } else {
      ++mCounts.mDmx;
      if (!mSeen[portAddress]) mSeen.set(portAddress), ++mCounts.mUniverses;
    }
  }

  const CPlayOptions &mOptions;
  CMicroClock &mClock;
  CReplaySchedule mSchedule;
  int mSd;
  sockaddr_in mTarget{};
  const std::atomic<bool> &mStop;
  bool mLive;
  std::bitset<65536> mSeen;
  std::optional<int64_t> mFirstUs;
  int64_t mLastTimeUs = 0;
  int64_t mLoopUs = 0; // where this pass starts, after the ones before
  int64_t mNextRedrawUs = 0;
};

// The length of what a pass plays, for the progress line: a read of the file
// before the replay. -1 when it cannot be had.
int64_t PlayedLengthUs(const CPlayOptions &options) {
  CCaptureReader reader;
  std::string error;
  if (!reader.Open(options.mPath, &error)) return -1;
  CCapturedPacket packet;
  std::optional<int64_t> first;
  int64_t last = 0;
  while (reader.Next(&packet, &error) == CCaptureReader::ERead::kPacket) {
    CCapturedFrame frame;
    if (FrameOf(reader.Link(), packet.mBytes, packet.mCaptured, &frame) != ESkip::kNone) continue;
    if (!first) first = packet.mTimeUs;
    last = std::max(last, packet.mTimeUs - *first);
  }
  if (options.mUntilUs) last = std::min(last, *options.mUntilUs);
  return std::max<int64_t>(0, last - options.mFromUs);
}

int RunPlay(const CSubcommand &self, const std::vector<std::string> &argsIn) {
  CArguments args(self, argsIn);
  const CPlayOptions options = ParsePlayArgs(args);
  if (!args.Ok()) return args.ReportUsage();
  auto reader = std::make_unique<CCaptureReader>();
  std::string error;
  if (!reader->Open(options.mPath, &error)) {
    PrintError(error);
    return kExitUsage;
  }
  uint32_t address = 0, broadcast = 0;
  if (!FindInterface(options.mIntf, &address, &broadcast)) {
    PrintError(options.mIntf ? "cannot send Art-Net on " + *options.mIntf : "cannot send Art-Net: no usable interface");
    return kExitFailure;
  }
  uint32_t target = broadcast;
  if (options.mTo) inet_pton(AF_INET, options.mTo->c_str(), &target);
  if (target == 0) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    PrintError(std::string("the interface ") + text + " has no broadcast address; give one with --to");
    return kExitFailure;
  }
  const int sd = OpenSender(address);
  if (sd < 0) {
    PrintError("cannot open a socket on " + options.mIntf.value_or("the interface") + ": " + std::strerror(errno));
    return kExitFailure;
  }

  const bool live = isatty(STDOUT_FILENO) == 1;
  CSteadyMicroClock clock;
  CStopSignals signals;
  CPlayer player(options, clock, sd, target, signals.Stop(), live);
  if (live) player.mCounts.mTotalUs = PlayedLengthUs(options);
  bool damaged = false;
  for (;;) {
    const uint64_t before = player.mCounts.mDmx + player.mCounts.mSync;
    damaged = !player.Pass(*reader, &error);
    // A pass that sent nothing would only read the file again and again.
    const bool sentAny = player.mCounts.mDmx + player.mCounts.mSync > before;
    if (damaged || !options.mLoop || signals.Stop().load() || !sentAny) break;
    reader = std::make_unique<CCaptureReader>();
    if (!reader->Open(options.mPath, &error)) {
      damaged = true;
      break;
    }
    ++player.mCounts.mLoops;
  }
  close(sd);
  player.mCounts.mMedianErrorUs = player.mErrors.QuantileUs(0.5);
  player.mCounts.mP99ErrorUs = player.mErrors.QuantileUs(0.99);
  if (live) std::printf("\r\x1b[K");
  std::printf("%s\n", PlaySummaryLine(player.mCounts).c_str());
  std::fflush(stdout);
  if (damaged) {
    PrintError(error);
    return kExitFailure;
  }
  return kExitOk;
}

const std::vector<COptionHelp> kPlayOptions = {
    {"FILE", "the capture to send: pcap or pcapng, of Ethernet, Linux cooked, raw IPv4 or loopback"},
    IntfOptionHelp("send from"),
    {"--to ADDR", "send to this address instead of the interface's broadcast address"},
    {"--universe-map A=B,...", "send Port-Address A as B; A may be a range (0-15=100 moves 16 universes)"},
    {"--speed X", "play X times as fast, 0.01 to 100 (default 1)"},
    {"--loop", "start again at the end, until interrupted"},
    {"--from MS", "start this far into the capture (default: its first frame)"},
    {"--until MS", "stop this far into the capture (default: its end)"}};

} // namespace

CORVALA_SUBCOMMAND(kPlayCommand, "play",
                   "FILE [--intf ADDR] [--to ADDR] [--universe-map A=B,...] [--speed X] [--loop] [--from MS] "
                   "[--until MS]",
                   "send the ArtDmx and ArtSync of a capture file (ours, Wireshark's, tcpdump's) at their "
                   "recorded times",
                   kPlayOptions, &RunPlay);

} // namespace corvala
