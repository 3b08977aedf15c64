// Beamcatch loaded into the stand-in host on a manual clock, a plain UDP
// socket in the peer namespace sending ArtDmx, and helpers to read outputs.
#pragma once

#include "standin/host.h"
#include "support/netns.h"
#include "support/open_sockets.h"
#include "support/system_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace recvtest {

using beamtest::OpenSockets;
using corvala::CHost;
using corvala::CInstance;
using corvala::COutput;
using corvala::CStoredValue;

enum : uint16_t { kInUniverse = 1, kInNodeName, kInIntfAddr, kInChannels };
enum : uint16_t { kOutActive = 1, kOutIntfAddr, kOutSubnet, kOutUniverse, kOutDataReceived, kOutChan0 };

// ArtDmx written field by field: ID, OpDmx (low byte first), protocol 14,
// sequence, physical, SubUni, Net, length (high byte first), the levels.
inline std::vector<uint8_t> ArtDmx(uint16_t universe, const std::vector<uint8_t> &levels) {
  static const uint8_t kHead[] = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 0, 0};
  std::vector<uint8_t> d(std::begin(kHead), std::end(kHead));
  d.push_back(uint8_t(universe & 0xFF));
  d.push_back(uint8_t(universe >> 8));
  d.push_back(uint8_t(levels.size() >> 8));
  d.push_back(uint8_t(levels.size()));
  for (uint8_t level : levels) d.push_back(level);
  return d;
}

// Values a string input may get that hold no text: null u.str, or another type.
inline CStoredValue (*const kValuesWithoutText[])() = {
    [] { return CStoredValue::Text(nullptr); },
    [] { return CStoredValue::Int(0x1000); },
    [] { return CStoredValue::Float(3.0f); },
};

inline std::vector<uint8_t> ArtPoll() { return {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, 0, 0}; }

class BeamcatchTest : public testing::Test {
protected:
  void SetUp() override {
    SystemLog().clear();
    corvala::CLoadError error;
    mPlugin = mHost.Load(BEAMCATCH_PLUGIN, &error);
    ASSERT_NE(mPlugin, nullptr) << error.mReason;
  }

  void TearDown() override {
    mHost.Shutdown();
    EXPECT_EQ(mHost.Notes(), std::vector<std::string>{});
  }

  // An active instance with these inputs (channels "" keeps the default).
  CInstance *Start(int universe, const std::string &intf, const std::string &channels = "",
                   const std::string &name = "") {
    CInstance *inst = mHost.CreateInstance(*mPlugin);
    inst->SetInputInt(kInUniverse, universe);
    inst->SetInputText(kInIntfAddr, intf.c_str());
    if (!name.empty()) inst->SetInputText(kInNodeName, name.c_str());
    if (!channels.empty()) inst->SetInputText(kInChannels, channels.c_str());
    mHost.Activate(*inst);
    return inst;
  }

  void Service(int times = 1) {
    for (int i = 0; i < times; ++i) {
      mClock.Advance(1);
      mHost.Service();
    }
  }

  // universe: the Port-Address, Net in the high byte.
  void Send(uint16_t universe, const std::vector<uint8_t> &levels) {
    mPeer.SendTo(beamtest::Ns().addr, ArtDmx(universe, levels));
  }

  // Waits until the datagrams sent so far have arrived, then two service
  // messages: the first reads them, the second shows them.
  void Deliver() {
    mPeer.Flush(beamtest::Ns().addr);
    Service(2);
  }

  static int32_t Int(CInstance *inst, uint16_t index1) { return inst->Output(index1)->mValue.Int(); }
  static std::string Text(CInstance *inst, uint16_t index1) { return inst->Output(index1)->mValue.Text(); }
  static uint32_t Fired(CInstance *inst) { return inst->Output(kOutDataReceived)->mFireCount; }

  // Display names of the channel outputs, in output order.
  static std::vector<std::string> ChannelNames(CInstance *inst) {
    std::vector<std::string> names;
    for (uint16_t i = kOutChan0; i <= inst->OutputCount(); ++i) names.push_back(inst->Output(i)->mDisplayName);
    return names;
  }
  static std::vector<int32_t> ChannelLevels(CInstance *inst) {
    std::vector<int32_t> levels;
    for (uint16_t i = kOutChan0; i <= inst->OutputCount(); ++i) levels.push_back(Int(inst, i));
    return levels;
  }
  static std::vector<std::string> ChannelIds(CInstance *inst) {
    std::vector<std::string> ids;
    for (uint16_t i = kOutChan0; i <= inst->OutputCount(); ++i) ids.push_back(inst->Output(i)->mId);
    return ids;
  }

  std::vector<std::string> AssertionTexts() const {
    std::vector<std::string> texts;
    for (const corvala::CAssertionReport &r : mHost.Assertions()) {
      EXPECT_EQ(r.mModule, "Beamcatch") << r.mExpression;
      texts.push_back(r.mExpression);
    }
    return texts;
  }

  corvala::CManualClock mClock;
  CHost mHost{mClock};
  corvala::CPlugin *mPlugin = nullptr;
  beamtest::UdpSocket mPeer{true, "", 7000};
};

} // namespace recvtest
