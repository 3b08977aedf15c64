// corvala monitor: one Beamcatch instance in real time, showing the DMX it
// receives. On a terminal a live view redrawn in place; otherwise one line
// per update, for logs and scripts.
#include "cli/arguments.h"
#include "cli/loading.h"
#include "cli/real_time.h"
#include "cli/report.h"
#include "cli/terminal_view.h"
#include "cli/views/monitor_view.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string_view>

namespace corvala {

namespace {

constexpr uint32_t kFrameMs = 40; // at most 25 redraws a second

// The receiver's outputs, by their ids; its channel outputs are told by
// their names ("chan 12").
constexpr std::string_view kIdActive = "anrd", kIdIntfAddr = "ndad", kIdSubnet = "subn", kIdUniverse = "port",
                           kIdDataReceived = "otrg";

// The host's clock, drawing a frame whenever one is due while it waits.
class CFrameClock final : public CClock {
public:
  explicit CFrameClock(std::function<void(uint32_t)> draw) : mDraw(std::move(draw)) {}
  uint32_t NowMs() override { return mSteady.NowMs(); }
  // Draws whenever a frame is due and sleeps until the earlier of the next frame and the deadline.
  // Example: now 1000, next frame 1000, deadline 1100. It draws at 1000 and 1040, draws at 1080
  // and sets next to 1120, then sleeps to 1100 and returns.
  void SleepUntilMs(uint32_t deadline) override {
    for (;;) {
      uint32_t now = NowMs();
      // Signed differences keep the comparisons right when the 32-bit millisecond count wraps.
      // Without mDraw it only sleeps to the deadline.
      if (mDraw && int32_t(now - mNextFrame) >= 0) {
        mDraw(now);
        mNextFrame = now + kFrameMs;
      }
      if (int32_t(deadline - now) <= 0) return;
      mSteady.SleepUntilMs(mDraw && int32_t(mNextFrame - deadline) < 0 ? mNextFrame : deadline);
    }
  }

private:
  CSteadyClock mSteady;
  std::function<void(uint32_t)> mDraw;
  uint32_t mNextFrame = 0;
};

struct CMonitorOptions {
  std::string mPlugin;
  std::optional<std::string> mUniverse, mIntf, mChannels, mName;
  uint16_t mUniverseNumber = 0;
  CRunOptions mRun;
};

CMonitorOptions ParseMonitorArgs(CArguments &args) {
  CMonitorOptions out;
  out.mRun = args.Run();
  if (auto universe = args.Universe()) {
    out.mUniverseNumber = *universe;
    // Given as decimal text because the instance's input takes the number.
    out.mUniverse = std::to_string(*universe); // the input takes the number
  }
  out.mIntf = args.Intf();
  out.mChannels = args.Option("--channels");
  out.mName = args.Option("--name");
  // With no PLUGIN argument, Beamcatch is used.
  out.mPlugin = CArguments::Plugin(args.Rest(0, 1), "Beamcatch");
  return out;
}

std::vector<CChannelLevel> ChannelLevels(const CInstance &inst) {
  std::vector<CChannelLevel> levels;
  // Outputs are 1-based. Only outputs whose display name gives a channel number become levels.
  for (uint16_t i = 1; i <= inst.OutputCount(); ++i) {
    const COutput *out = inst.Output(i);
    if (auto channel = ChannelOfOutputName(out->mDisplayName)) levels.push_back({*channel, out->mValue.Int()});
  }
  return levels;
}

int RunMonitor(const CSubcommand &self, const std::vector<std::string> &argsIn) {
  CArguments args(self, argsIn);
  const CMonitorOptions options = ParseMonitorArgs(args);
  if (!args.Ok()) return args.ReportUsage();
  const bool live = OutputIsTerminal();

  CMonitorState state;
  CInstance *inst = nullptr;
  // The draw captures inst by reference and does nothing until the instance is created, because
  // the host may wait on the clock before then.
  CFrameClock clock(live ? std::function<void(uint32_t)>([&](uint32_t now) {
    if (inst == nullptr) return;
    state.mLevels = ChannelLevels(*inst);
    DrawView([&](int columns, int rows) { return MonitorViewLines(state, now, columns, rows); });
  })
                         : nullptr);
  CHost host(clock);
  // With the live view, assertions are held back and printed after the view is left, so the
  // redraws do not hide them.
  if (!live) ReportAssertionsToStderr(host);
  CPlugin *plugin = LoadOrReport(host, options.mPlugin);
  if (plugin == nullptr) return kExitUsage;

  // The status outputs are printed when first set and whenever they change.
  std::map<uint16_t, std::string> shown;
  host.mOnOutput = [&](CInstance &instance, uint16_t index1) {
    const COutput *out = instance.Output(index1);
    const uint32_t now = host.Parameters().mCurrentTime;
    // Only data_rcv counts as an update; it also triggers reading the channel levels.
    const bool update = out->mId == kIdDataReceived;
    if (out->mId == kIdActive)
      state.mActive = out->mValue.Int() != 0;
    else if (out->mId == kIdIntfAddr)
      state.mInterface = out->mValue.Text();
    else if (out->mId == kIdSubnet)
      state.mSubnet = out->mValue.Int();
    else if (out->mId == kIdUniverse)
      state.mUniverseLow = out->mValue.Int();
    else if (update)
      state.AddUpdate(now);
    else
      return; // channel levels are read when the update fires
    // The live view shows the state when it next redraws, so nothing is printed here.
    if (live) return;
    if (update) {
      std::string line = std::to_string(now) + " data_rcv";
      // Appended piece by piece: gcc 12 at -O3 warns falsely (-Wrestrict)
      // on a literal prepended to a temporary string.
      for (const CChannelLevel &c : ChannelLevels(instance)) {
        line += ' ';
        line += std::to_string(c.mChannel);
        line += '=';
        line += std::to_string(c.mLevel);
      }
      std::printf("%s\n", line.c_str());
    } else {
      // Each status output is printed when first set, and after that only when its text changes.
      std::string value = out->mValue.Describe();
      auto it = shown.find(index1);
      if (it != shown.end() && it->second == value) return;
      shown[index1] = value;
      std::printf("%u %s = %s\n", unsigned(now), out->mName.c_str(), value.c_str());
    }
    std::fflush(stdout);
  };

  // Beamcatch renames data_rcv while its source syncs, and names it back after.
  host.mOnDisplayName = [&](CInstance &instance, uint16_t index1) {
    const COutput *out = instance.Output(index1);
    if (out->mId != kIdDataReceived) return;
    // Beamcatch marks sync by giving data_rcv a display name that differs from its name.
    const bool sync = out->mDisplayName != out->mName;
    if (sync == state.mSync) return;
    state.mSync = sync;
    if (live) return;
    std::printf("%u sync = %s\n", unsigned(host.Parameters().mCurrentTime), sync ? "on" : "off");
    std::fflush(stdout);
  };

  inst = host.CreateInstance(*plugin);
  const std::pair<const char *, const std::optional<std::string> &> inputs[] = {{"universe", options.mUniverse},
                                                                                {"intf_addr", options.mIntf},
                                                                                {"node_name", options.mName},
                                                                                {"channels", options.mChannels}};
  for (const auto &[name, value] : inputs) {
    if (value && !SetInputOrReport(*inst, name, *value)) {
      // Both handlers are cleared before returning, so that nothing the host does afterwards runs
      // code that refers to these locals.
      host.mOnOutput = nullptr;
      host.mOnDisplayName = nullptr;
      return kExitUsage;
    }
  }
  // Without --universe this stays 0.
  state.mUniverse = options.mUniverseNumber;

  // The view is entered before activation so that the first outputs already land in the view.
  if (live) EnterView();
  host.Activate(*inst);
  uint64_t messages = RunUntilInterrupted(host, options.mRun);
  if (live) LeaveView();
  host.mOnOutput = nullptr; // what shutting down sets is not news
  host.mOnDisplayName = nullptr;
  host.Shutdown();
  std::printf("service messages: %llu, updates: %llu\n", static_cast<unsigned long long>(messages),
              static_cast<unsigned long long>(state.mUpdates));
  std::fflush(stdout);
  // Assertions held back during the live view are printed now that the terminal is back to normal.
  if (live) {
    for (const CAssertionReport &r : host.Assertions()) PrintError("assertion failed: " + r.Describe());
  }
  PrintHostNotes(host);
  return kExitOk;
}

const std::vector<COptionHelp> kMonitorOptions = {
    PluginOptionHelp("Beamcatch"),
    UniverseOptionHelp("receive"),
    IntfOptionHelp("receive on"),
    {"--channels LIST", "the channels to show, such as 1-3,10 (default 1)"},
    {"--name NAME", "the node's name on the network (default: Corvala Beamcatch)"},
    RateOptionHelp(),
    DurationOptionHelp("until interrupted")};

} // namespace

// Registers "monitor" so that main can find it by name.
CORVALA_SUBCOMMAND(kMonitorCommand, "monitor",
                   "[PLUGIN] [--universe U] [--intf ADDR] [--channels LIST] [--name NAME] [--rate HZ] [--duration MS]",
                   "run one Beamcatch instance and show the DMX it receives (live on a terminal, "
                   "else one line per update)",
                   kMonitorOptions, &RunMonitor);

} // namespace corvala
