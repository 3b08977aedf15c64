// `corvala scan --json` as a program, with plain senders on 10.99.0.2 (the
// peer namespace) and 10.99.0.3, and a plain node in the peer that answers
// the scan's polls.
#include "artnet/packets.h"
#include "rx_fixture.h"
#include "support/program.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

using namespace beamtest;
using rxtest::Bytes;

// An ArtPollReply of a node at ip with one output port on Net, subnet and
// universe.
Bytes NodeReply(const std::string &ip, const std::string &longName, uint8_t net, uint8_t subnet, uint8_t universe) {
  Bytes b = rxtest::Header(0x2100, ARTNET_REPLY_LENGTH);
  const uint32_t addr = Ip(ip);
  std::memcpy(b.data() + REPLY_IP, &addr, 4);
  b[REPLY_SUBSWITCH] = net;
  b[REPLY_SUBSWITCH + 1] = subnet;
  std::copy_n(longName.begin(), std::min<size_t>(longName.size(), 64), b.begin() + REPLY_LONG_NAME);
  b[REPLY_NUM_PORTS + 1] = 1;
  b[REPLY_PORT_TYPES] = 0x80;
  b[REPLY_SW_OUT] = universe;
  return b;
}

Bytes Frame(uint16_t portAddress, size_t channels = 512, int lengthField = -1) {
  Bytes levels(channels, 0);
  for (size_t i = 0; i < 3 && i < channels; ++i) levels[i] = uint8_t(10 + i);
  return rxtest::Dmx(portAddress, levels, lengthField);
}

// The text of the universe entry of this Port-Address, up to the end of its
// sources.
std::string UniverseEntry(const std::string &json, int portAddress) {
  const size_t at = json.find("{\"port_address\": " + std::to_string(portAddress) + ",");
  return at == std::string::npos ? "" : json.substr(at, json.find("]}", at) - at);
}

double Number(const std::string &text, const std::string &key) {
  const size_t at = text.find("\"" + key + "\": ");
  return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + key.size() + 4, nullptr);
}

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ScanTest : public testing::Test {
protected:
  // Runs the scan for durationMs. From the scan's first poll on, send(ms
  // since that poll) is called every millisecond or so; every poll of the scan
  // is answered with reply, and what the scan sends is kept in mFromScan.
  ProgramRun Scan(uint32_t durationMs, const Bytes &reply, const std::function<void(int64_t)> &send) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> started;
    return RunProgram({CORVALA_PROGRAM, "scan", "--json", "--duration", std::to_string(durationMs)}, "", [&] {
      std::vector<uint8_t> d;
      uint32_t from = 0;
      while (mPeer.Receive(d, &from, 1)) {
        if (from != Ip(Ns().addr)) continue;
        mFromScan.push_back(rxtest::OpcodeOf(d));
        if (rxtest::OpcodeOf(d) != 0x2000) continue;
        mPeer.SendTo(Ns().addr, reply);
        if (!started) started = Clock::now();
      }
      if (started) send(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *started).count());
    });
  }

  UdpSocket mPeer{true, "", 6454};
  UdpSocket mLocal{false, Ns().addr2, 6454};
  std::vector<uint16_t> mFromScan; // opcodes
};

// Sends one frame for each period that has begun by nowMs, catching up when
// late.
struct Paced {
  int64_t mPeriodMs, mUntilMs;
  int64_t mSent = 0;
  template <typename Fn> void Run(int64_t nowMs, Fn sendOne) {
    while (mSent * mPeriodMs <= std::min(nowMs, mUntilMs - 1)) {
      sendOne();
      ++mSent;
    }
  }
};

TEST_F(ScanTest, UniversesNodesRatesAndTheNumberingHint) {
  Paced fast{25, 100000}, slow{200, 100000}, stopping{25, 400};
  bool polled = false;
  ProgramRun run = Scan(2500, NodeReply(Ns().peerAddr, "Stage Rack", 0, 2, 4), [&](int64_t now) {
    fast.Run(now, [&] { mPeer.SendTo(Ns().bcast, Frame(1)); });
    slow.Run(now, [&] { mLocal.SendTo(Ns().bcast, Frame(35, 100)); });
    stopping.Run(now, [&] { mLocal.SendTo(Ns().bcast, Frame(7)); });
    if (now > 300 && !polled) {
      mPeer.SendTo(Ns().bcast,
                   rxtest::Poll(0x02)); // the scan must not answer
      polled = true;
    }
  });
  ASSERT_EQ(run.mStatus, 0) << run.mErr;
  const std::string &json = run.mOut;
  SCOPED_TRACE(json);
  EXPECT_NE(
      json.find(
          "{\"interface\": \"" + Ns().addr +
          "\", \"universes\": [{\"port_address\": 1, \"net\": 0, \"subnet\": 0, \"universe\": 1, \"sources\": [{\"address\": \"" +
          Ns().peerAddr + "\", \"name\": \"Stage Rack\", \"fps\": "),
      std::string::npos);

  const std::string one = UniverseEntry(json, 1), seven = UniverseEntry(json, 7), uni35 = UniverseEntry(json, 35);
  EXPECT_NEAR(Number(one, "fps"), 40.0, 8.0);
  EXPECT_EQ(Number(one, "length"), 512);
  EXPECT_EQ(Number(one, "nonzero"), 3);
  EXPECT_NE(one.find("\"silent\": false"), std::string::npos);
  EXPECT_NE(uni35.find("\"net\": 0, \"subnet\": 2, \"universe\": 3"), std::string::npos);
  EXPECT_NE(uni35.find("\"address\": \"" + Ns().addr2 + "\""), std::string::npos);
  EXPECT_NEAR(Number(uni35, "fps"), 5.0, 1.0);
  EXPECT_EQ(Number(uni35, "length"), 100);
  // The source that stopped after 400 ms.
  EXPECT_NE(seven.find("\"silent\": true"), std::string::npos);
  EXPECT_GE(Number(seven, "last_ms"), 1000);

  EXPECT_NE(json.find("\"nodes\": [{\"name\": \"Stage Rack\", \"address\": \"" + Ns().peerAddr +
                      "\", \"bind_index\": 1, \"universes\": [36], \"sent_now\": false}]"),
            std::string::npos);
  EXPECT_NE(json.find("\\\"Stage Rack\\\" (" + Ns().peerAddr +
                      ") listens to 36 (0:2:4), which nobody sends; 35 (0:2:3) is sent: "),
            std::string::npos);

  // It sent its start-up poll (and the engine's start-up ArtTodRequest), then
  // nothing: no reply to the peer's poll, no DMX, no second poll before 2.5 s.
  std::vector<uint16_t> expected = {0x2000, 0x8000};
  EXPECT_EQ(mFromScan, expected);
}

TEST_F(ScanTest, BadNetShortFramesLongNamesAndAFloodOfUniverses) {
  const std::string longName(64, 'N');
  constexpr int kFlood = 3000, kFirstFlooded = 4000;
  int flooded = 0;
  bool sent = false;
  ProgramRun run = Scan(1000, NodeReply(Ns().peerAddr, longName, 0, 0, 9), [&](int64_t now) {
    if (!sent) {
      mPeer.SendTo(Ns().bcast, Frame(0x8103));
      mPeer.SendTo(Ns().bcast, Frame(9, 10, 512)); // says 512 channels, carries 10
      sent = true;
    }
    // A hundred a millisecond, so that the socket's buffer holds them.
    while (now > 50 && flooded < kFlood && flooded < (now - 50) * 100)
      mLocal.SendTo(Ns().bcast, Frame(uint16_t(kFirstFlooded + flooded++), 2));
  });
  ASSERT_EQ(run.mStatus, 0) << run.mErr;
  const std::string &json = run.mOut;
  SCOPED_TRACE(json.substr(0, 2000));
  // 256 rows at most, the one of frames that have no Port-Address among them.
  EXPECT_EQ(Count(json, "\"port_address\": "), 255u);
  const double dropped = Number(json, "dropped");
  EXPECT_GT(dropped, 0);
  EXPECT_LE(dropped, kFlood - 254);

  EXPECT_EQ(Count(json, "\"port_address\": 259,"), 0u) << "the bad Net shown as a universe";
  EXPECT_NE(json.find("\"not_a_port_address\": [{\"address\": \"" + Ns().peerAddr + "\""), std::string::npos);
  EXPECT_EQ(Number(UniverseEntry(json, 9), "length"), 10);
  EXPECT_NE(json.find("\"nodes\": [{\"name\": \"" + longName + "\", "), std::string::npos);
}

} // namespace
