// What one artnet_read makes of a queue longer than the ring's receive
// buffer, read in batches (recvmmsg here): every good datagram once, in
// order, with bad ones, our own and a cut one among them; a read error
// after a batch; a read nested in a handler.
#include "rx_fixture.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace rxtest {
namespace {

const int kChannels = 64;
const int kCapacity = ARTNET_RECEIVE_BATCH;

// What is queued. Levels go into the first channel, so each ArtDmx can be
// told from the others.
// kOwn is one the node sent; kNeighbour comes from another program on the
// node's address.
enum Kind { kFrame, kShort, kOwn, kNeighbour, kOversized, kNotArtNet, kEmpty, kTenBytes };
struct Step {
  Kind kind;
  uint8_t level;
};
using Steps = std::vector<Step>;

bool Handled(Kind k) { return k == kFrame || k == kShort || k == kNeighbour || k == kOversized; }

Bytes DatagramOf(const Step &s) {
  Bytes frame(kChannels, 0xAA);
  frame[0] = s.level;
  switch (s.kind) {
  case kFrame:
  case kNeighbour:
    return Dmx(0x01, frame);
  case kShort: // claims every channel, carries two
    return Dmx(0x01, {s.level, 0xAA}, kChannels);
  case kOwn: { // longer than every other: what it leaves behind must not show
    Bytes b = Dmx(0x01, Bytes(1000, 0xEE));
    b[18] = s.level;
    return b;
  }
  case kOversized: { // beyond the record: its first ARTNET_MAX_PACKET bytes count
    Bytes b = Dmx(0x01, frame);
    b.resize(1500, 0xEE);
    return b;
  }
  case kNotArtNet:
    return Bytes(40, 0xEE);
  case kEmpty:
    return Bytes{};
  case kTenBytes:
    return Header(0x5000, 10);
  }
  return {};
}

// Frames with levels first..last, every third a short one.
Steps Frames(int first, int last) {
  Steps s;
  for (int level = first; level <= last; ++level) s.push_back({level % 3 == 0 ? kShort : kFrame, uint8_t(level)});
  return s;
}

Steps Join(std::initializer_list<Steps> parts) {
  Steps all;
  for (const Steps &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A node whose DMX hook notes every ArtDmx the dispatcher gets.
class Batch : public RxTest {
protected:
  struct Seen {
    uint8_t level;
    int32_t length;
    bool zerosPastTheEnd;
  };

  void SetUp() override {
    StartNode(ARTNET_TYPE_NODE);
    own = std::make_unique<beamtest::UdpSocket>(false, beamtest::Ns().addr, 6470);
    ASSERT_EQ(artnet_set_handler(node, ARTNET_ON_DMX, &OnDmx, this), ARTNET_OK);
  }

  // Queues the steps at the node's address and returns once all are there.
  void Queue(const Steps &steps) {
    for (const Step &s : steps) {
      if (s.kind == kOwn) NotedAsSent(DatagramOf(s));
      (s.kind == kOwn || s.kind == kNeighbour ? *own : local->socket()).SendTo(beamtest::Ns().addr, DatagramOf(s));
    }
    local->socket().Flush(beamtest::Ns().addr);
    own->Flush(beamtest::Ns().addr);
  }

  // The node's ring takes these bytes for a datagram it sent to its own
  // address: one copy that comes back from there is its own.
  void NotedAsSent(const Bytes &bytes) {
    artnet_packet_s p{};
    p.length = int32_t(bytes.size());
    std::memcpy(p.data, bytes.data(), bytes.size());
    own_note_sent(node, &p, node->ip_addr);
  }

  std::vector<uint8_t> Levels() const {
    std::vector<uint8_t> levels;
    for (const Seen &s : seen) levels.push_back(s.level);
    return levels;
  }

  static int OnDmx(artnet_node, artnet_packet_s *p, void *user) {
    auto *self = static_cast<Batch *>(user);
    const bool zeros = std::all_of(p->data + p->length, p->data + ARTNET_MAX_PACKET, [](uint8_t b) { return b == 0; });
    self->seen.push_back({p->data[18], p->length, zeros});
    if (self->onLevel) self->onLevel(p->data[18]);
    return 0;
  }

  std::unique_ptr<beamtest::UdpSocket> own; // another program on the node's own address
  std::vector<Seen> seen;
  std::function<void(uint8_t)> onLevel;
};

struct BatchCase {
  const char *name;
  Steps steps;
};

void PrintTo(const BatchCase &c, std::ostream *os) { *os << c.name; }

const BatchCase kBatchCases[] = {
    {"MoreThanTheBufferHolds", Frames(1, 3 * kCapacity + 5)},
    {"OwnDatagramInsideABatch", Join({Frames(1, 10), {{kOwn, 200}}, Frames(11, 2 * kCapacity)})},
    {"AnotherProgramOnTheAddressInsideABatch",
     Join({Frames(1, 10), {{kNeighbour, 201}, {kOwn, 200}, {kNeighbour, 202}}, Frames(11, 2 * kCapacity)})},
    {"OversizedDatagramInsideABatch", Join({Frames(1, 5), {{kOversized, 250}}, Frames(6, 2 * kCapacity)})},
    {"BadDatagramsInsideABatch", Join({Frames(1, 4),
                                       {{kNotArtNet, 0}},
                                       Frames(5, 8),
                                       {{kEmpty, 0}},
                                       Frames(9, 12),
                                       {{kTenBytes, 0}},
                                       Frames(13, 2 * kCapacity)})},
};

class BatchBoundaries : public Batch, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchBoundaries, OneReadHandlesEveryGoodDatagramOnceInOrder) {
  const Steps &steps = GetParam().steps;
  Queue(steps);
  ASSERT_EQ(artnet_read(node, 0), ARTNET_OK) << errors.Last();

  std::vector<uint8_t> expected;
  for (const Step &s : steps)
    if (Handled(s.kind)) expected.push_back(s.level);
  EXPECT_EQ(Levels(), expected);
  for (const Seen &s : seen) {
    SCOPED_TRACE(int(s.level));
    EXPECT_TRUE(s.zerosPastTheEnd) << "bytes of an earlier datagram in the record";
    if (s.level == 250) {
      EXPECT_EQ(s.length, ARTNET_MAX_PACKET);
    }
  }
  EXPECT_EQ(node->report_code, ARTNET_RC_POWER_OK);
  EXPECT_TRUE(errors.messages.empty()) << errors.Last();
}

INSTANTIATE_TEST_SUITE_P(Queues, BatchBoundaries, ::testing::ValuesIn(kBatchCases),
                         [](const ::testing::TestParamInfo<BatchCase> &info) { return info.param.name; });

// The socket fails while the handlers work through a batch (here: another
// file takes its descriptor). What the batch read is handled; the failure
// is reported once, at the receive after it.
TEST_F(Batch, ReadErrorAfterABatchIsReportedOnceAndKeepsWhatWasRead) {
  const int kQueued = 2 * kCapacity + 10;
  const uint8_t kBreaksAt = 6;
  Queue(Frames(1, kQueued));
  const int devNull = open("/dev/null", O_RDONLY);
  ASSERT_GE(devNull, 0);
  onLevel = [&](uint8_t level) {
    if (level == kBreaksAt) {
      ASSERT_GE(dup2(devNull, node->own_sd), 0);
    }
  };
  errors.Clear();
  EXPECT_EQ(artnet_read(node, 0), ARTNET_ERR_NET);
  close(devNull);

  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_EQ(errors.Last().rfind("artnet error: Recvfrom error ", 0), 0u) << errors.Last();
  const std::vector<uint8_t> levels = Levels();
  ASSERT_GT(levels.size(), size_t(kBreaksAt)) << "the rest of the batch was dropped";
  EXPECT_LT(levels.size(), size_t(kQueued)) << "read past the failure";
  for (size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(levels[i], i + 1);
}

// A handler that reads again gets the rest of the outer read's batch first:
// nothing is handled twice or ahead of an earlier datagram.
TEST_F(Batch, ReadNestedInAHandlerTakesTheRestOfTheBatchFirst) {
  const int kQueued = 2 * kCapacity + 10;
  Queue(Frames(1, kQueued));
  int nested = -1;
  onLevel = [&](uint8_t level) {
    if (level == 5) nested = artnet_read(node, 0);
  };
  ASSERT_EQ(artnet_read(node, 0), ARTNET_OK) << errors.Last();
  EXPECT_EQ(nested, ARTNET_OK);
  std::vector<uint8_t> expected;
  for (int level = 1; level <= kQueued; ++level) expected.push_back(uint8_t(level));
  EXPECT_EQ(Levels(), expected);
}

// Unicast and broadcast arrive on two sockets; each keeps its order.
TEST_F(Batch, EachSocketKeepsItsOrder) {
  for (int i = 1; i <= 2 * kCapacity; ++i) {
    local->socket().SendTo(beamtest::Ns().addr, DatagramOf({kFrame, uint8_t(i)}));
    peer->socket().SendTo(beamtest::Ns().bcast, DatagramOf({kFrame, uint8_t(100 + i)}));
  }
  local->socket().Flush(beamtest::Ns().addr);
  peer->socket().Flush(beamtest::Ns().addr);
  ASSERT_EQ(artnet_read(node, 0), ARTNET_OK) << errors.Last();

  std::vector<uint8_t> unicast, broadcast;
  for (uint8_t level : Levels()) (level > 100 ? broadcast : unicast).push_back(level);
  std::vector<uint8_t> expectUnicast, expectBroadcast;
  for (int i = 1; i <= 2 * kCapacity; ++i) {
    expectUnicast.push_back(uint8_t(i));
    expectBroadcast.push_back(uint8_t(100 + i));
  }
  EXPECT_EQ(unicast, expectUnicast);
  EXPECT_EQ(broadcast, expectBroadcast);
}

} // namespace
} // namespace rxtest
