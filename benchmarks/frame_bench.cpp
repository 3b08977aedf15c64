// What one frame of 512 channels costs inside each plug-in, stage by stage,
// beside the system call the frame needs. Every stage runs the plug-ins' own
// code on the frame, in loops of many calls between two readings of the
// thread's CPU clock; the stages take turns, in an order that turns round from
// round to round, and the median of the rounds is printed.
//
// Beamcast: the raw_dmx text into DMX bytes (the sender's hex decoding) and
// the ArtDmx built (the engine's packing), against one sendto of the 530-byte
// datagram to the interface's broadcast address; beside them the engine's
// whole send (artnet_send_dmx on a started node, sendto included).
//
// Beamcatch: the datagram's check (ID and OpCode), the merge into an output
// port on its universe (one source; two under HTP and under LTP), the node
// layer's copy into the instance's port and the outputs set (16 channels and
// the data_rcv trigger) through the stand-in host's services (and once with
// a service that does nothing: the plug-in's own share), against one
// recvfrom of a queued 530-byte datagram on a plain socket. The receive
// path's dispatch between the read and the merge is not in it.
//
//   frame_bench BEAMCATCH [ROUNDS]
//
// BEAMCATCH gives the stand-in host an instance whose outputs are set. Runs
// inside the private namespace only (scripts/bench starts it there).
#include "actors/receive/actor.h"
#include "actors/receive/channel_outputs.h"
#include "actors/send/input_values.h"
#include "artnet/port_address.h"
#include "artnet/private.h"
#include "benchmarks/measure.h"
#include "benchmarks/plain_loop.h"
#include "nodes/artnet_node.h"
#include "standin/host.h"
#include "support/netns.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using beambench::Median;
using beambench::ThreadCpuNs;

constexpr uint16_t kPlainPort = 6455;

void Fail(const std::string &what) {
  std::fprintf(stderr, "frame_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string HexLook(uint8_t seed) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 512; ++i) {
    const uint8_t v = uint8_t(seed + i);
    s += kDigits[v >> 4];
    s += kDigits[v & 15];
  }
  return s;
}

// An ArtDmx as it lies in the engine's receive buffer, from `from`.
artnet_packet_s Received(uint8_t level, const char *from) {
  const std::vector<uint8_t> bytes = beambench::ArtDmxDatagram(level);
  artnet_packet_s p{};
  p.length = int32_t(bytes.size());
  p.from = inet_addr(from);
  std::memcpy(p.data, bytes.data(), bytes.size());
  return p;
}

// A round of one stage: CPU ns, the steps counted and the frames they handled.
struct Tally {
  double ns = 0;
  long steps = 0, frames = 0;
};

struct Stage {
  const char *name;
  int batches;
  std::function<Tally()> batch; // one batch, its preparation not counted
};

// A batch of `calls` steps (each gives the frames it handled) between two
// clock readings, after an uncounted prepare().
template <class Prepare, class Step> std::function<Tally()> Batch(int calls, Prepare prepare, Step step) {
  return [=]() mutable {
    prepare();
    long frames = 0;
    const double t0 = ThreadCpuNs();
    for (int i = 0; i < calls; ++i) frames += step() ? 1 : 0;
    return Tally{ThreadCpuNs() - t0, calls, frames};
  };
}

void Nothing() {}

} // namespace

int main(int argc, char **argv) {
  beamtest::RequirePrivateNetns(); // before any socket
  if (argc < 2) Fail("usage: frame_bench BEAMCATCH [ROUNDS]");
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  if (rounds < 1) Fail("usage: frame_bench BEAMCATCH [ROUNDS]");
  const beamtest::Namespace &ns = beamtest::Ns();

  // Beamcast: a started node with its input port on universe 1, and a plain
  // socket bound as its own-address socket, sending the same datagram.
  artnet_node tx = artnet_new(ns.addr.c_str(), 0);
  if (!tx || artnet_set_port_addr(tx, 0, ARTNET_DIR_INPUT, 0x01) != ARTNET_OK || artnet_start(tx) != ARTNET_OK)
    Fail("cannot start the sending node");
  const int sendFd = beambench::OpenPlainSocket(6454, inet_addr(ns.addr.c_str()));
  if (sendFd < 0) Fail("cannot bind the plain sending socket");
  sockaddr_in bcast{};
  bcast.sin_family = AF_INET;
  bcast.sin_port = htons(6454);
  bcast.sin_addr.s_addr = inet_addr(ns.bcast.c_str());
  const std::string looks[2] = {HexLook(0), HexLook(0x80)};
  uint8_t frame[512];
  artnet_packet_s built{};
  std::vector<uint8_t> datagram = beambench::ArtDmxDatagram(0x5A);
  long n = 0;

  // Beamcatch: an engine node with its output port on universe 1, not
  // started (its merge needs no socket), under a node of the sharing layer
  // with one port; the instance's record as the receiver keeps it.
  artnet_node rx = artnet_new(ns.addr.c_str(), 0);
  if (!rx || artnet_set_port_addr(rx, 0, ARTNET_DIR_OUTPUT, 0x01) != ARTNET_OK) Fail("cannot make the receiving node");
  artnet_packet_s fromA = Received(0x40, ns.peerAddr.c_str()), fromB = Received(0x80, ns.addr2.c_str());
  fromB.data[DMX_DATA] = 0x10; // HTP takes A's level there, B's elsewhere
  artnet_out_port_s &out = rx->out[0];

  corvala::CSteadyClock clock;
  corvala::CHost host(clock);
  corvala::CLoadError error;
  corvala::CPlugin *plugin = host.Load(argv[1], &error);
  if (plugin == nullptr) Fail(std::string(argv[1]) + ": " + error.mReason);
  corvala::CInstance *inst = host.CreateInstance(*plugin);
  CorvalaParameters *ip = &host.Parameters();
  CArtNetNode shared(ip, CArtNetNode::kReceiveNode, ns.addr, 0, 0, "", false);
  shared.mArtNetNode = rx;
  CArtNetPort &port = shared.mPorts[0];
  port.mNode = &shared;
  PluginInfo info{};
  info.mActorInfo = &inst->Info();
  info.mArtNetPort = &port;
  corvala::CHost::CCallScope scope(host); // as during the host's call into the plug-in
  corvala::CStoredValue channels = corvala::CStoredValue::Text("1-16");
  ChangeChannelList(ip, &info, channels.Ptr());
  if (info.mChanCount != 16 || inst->OutputCount() != kFixedOutputValues + 16) Fail("the channel outputs are missing");

  // The plain receiver: queued datagrams from the namespace's second address.
  const int recvFd = beambench::OpenPlainSocket(kPlainPort, inet_addr(ns.addr.c_str()));
  if (recvFd < 0) Fail("cannot bind the plain receiving socket");
  beambench::GrowReceiveBuffer(recvFd);
  beamtest::UdpSocket source(false, ns.addr2, 6461);
  constexpr int kCheap = 4096, kCall = 128; // steps per batch: a fraction of a ms each

  // The steps, each one frame; what they give is the frames that went through.
  auto hexToBytes = [&] {
    const std::string &look = looks[n++ & 1];
    return DecodeHexPairs(look.c_str(), std::strlen(look.c_str()) / 2, frame) == 512;
  };
  auto buildArtDmx = [&] {
    built.length = pack_dmx(built.data, uint8_t(n++), 0, artnet_port_address_of_sub_uni(0, 1), frame, 512);
    return true;
  };
  auto plainSend = [&] {
    datagram[DMX_SEQUENCE] = uint8_t(n++);
    const auto *to = reinterpret_cast<const sockaddr *>(&bcast);
    return sendto(sendFd, datagram.data(), datagram.size(), 0, to, sizeof bcast) == ssize_t(datagram.size());
  };
  auto engineSend = [&] { return artnet_send_dmx(tx, 0, 512, frame, nullptr) == ARTNET_OK; };
  auto check = [&] { return get_type(&fromA) == ARTNET_DMX; };
  auto mergeOne = [&] { return handle_dmx(rx, &fromA) == 0; };
  auto mergeTwo = [&] { return handle_dmx(rx, (n++ & 1) ? &fromB : &fromA) == 0; };
  auto copyToPort = [&] { return CArtNetNode::StaticDMXHandlerCallback(rx, 0, &shared) == 0; };
  auto setOutputs = [&] {
    port.mDMXDataCount++; // a new frame every time
    ShowNewDMXData(ip, &info);
    return true;
  };
  // The same with the host's service doing nothing: the plug-in's own share.
  CorvalaCallbacks idleCallbacks = *ip->mCallbacks;
  idleCallbacks.SetOutputPropertyValue = [](void *, uint16_t, const Value *) -> int16_t { return kCorvNoError; };
  CorvalaParameters idleHost = *ip;
  idleHost.mCallbacks = &idleCallbacks;
  auto setOutputsIdle = [&] {
    port.mDMXDataCount++;
    ShowNewDMXData(&idleHost, &info);
    return true;
  };
  auto plainReceive = [&] {
    uint8_t buffer[ARTNET_MAX_PACKET];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    return recvfrom(recvFd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &length) > 0;
  };
  // What a batch starts from, not counted.
  auto freeSlots = [&](artnet_merge_t mode) {
    return [&out, mode] {
      out.ipA = out.ipB = 0;
      out.merge_mode = mode;
    };
  };
  auto queue = [&] {
    for (int i = 0; i < kCall; ++i) source.SendTo(ns.addr, datagram, kPlainPort);
  };

  const std::vector<Stage> stages = {
      {"Beamcast: raw_dmx text to DMX bytes", 8, Batch(kCheap, Nothing, hexToBytes)},
      {"Beamcast: ArtDmx built", 8, Batch(kCheap, Nothing, buildArtDmx)},
      {"Beamcast: sendto, broadcast", 16, Batch(kCall, Nothing, plainSend)},
      {"Beamcast: artnet_send_dmx, whole", 16, Batch(kCall, Nothing, engineSend)},
      {"Beamcatch: check of the datagram", 8, Batch(kCheap, Nothing, check)},
      {"Beamcatch: merge, one source", 8, Batch(kCheap, freeSlots(ARTNET_MERGE_HTP), mergeOne)},
      {"Beamcatch: merge, two sources HTP", 8, Batch(kCheap, freeSlots(ARTNET_MERGE_HTP), mergeTwo)},
      {"Beamcatch: merge, two sources LTP", 8, Batch(kCheap, freeSlots(ARTNET_MERGE_LTP), mergeTwo)},
      {"Beamcatch: node layer's copy to the port", 8, Batch(kCheap, Nothing, copyToPort)},
      {"Beamcatch: outputs set (16 and data_rcv)", 8, Batch(kCheap, Nothing, setOutputs)},
      {"Beamcatch: the same, host's service idle", 8, Batch(kCheap, Nothing, setOutputsIdle)},
      {"Beamcatch: recvfrom, queued", 16, Batch(kCall, queue, plainReceive)},
  };
  enum {
    kHex,
    kBuild,
    kSendto,
    kSendWhole,
    kCheck,
    kMergeOne,
    kMergeHtp,
    kMergeLtp,
    kCopy,
    kOutputs,
    kOutputsIdle,
    kRecv
  };

  // A round: every stage once, the first turning round; a warm round first.
  std::vector<std::vector<double>> perFrame(stages.size());
  for (int r = -1; r < rounds; ++r) {
    for (size_t k = 0; k < stages.size(); ++k) {
      const size_t s = (k + size_t(r + 1)) % stages.size();
      Tally t;
      for (int b = 0; b < stages[s].batches; ++b) {
        const Tally one = stages[s].batch();
        t.ns += one.ns, t.steps += one.steps, t.frames += one.frames;
      }
      // Only a receive may find nothing (a datagram not yet delivered).
      if (t.frames < (s == kRecv ? t.steps / 2 : t.steps)) Fail(std::string(stages[s].name) + ": frames missing");
      if (r >= 0) perFrame[s].push_back(t.ns / double(t.frames));
    }
  }

  // The stages did their work: the bytes, the merge, the port and the outputs.
  if (built.length != int32_t(beambench::kArtDmxBytes) || built.data[DMX_DATA + 1] != frame[1])
    Fail("the frame was not built");
  out.ipA = out.ipB = 0, out.merge_mode = ARTNET_MERGE_HTP;
  handle_dmx(rx, &fromA), handle_dmx(rx, &fromB);
  if (out.data[1] != 0x40 || out.data[2] != 0x80) Fail("the sources were not merged");
  CArtNetNode::StaticDMXHandlerCallback(rx, 0, &shared);
  port.mDMXDataCount++;
  ShowNewDMXData(ip, &info);
  if (port.mDMXData[1] != 0x80 || inst->Output(kFirstChannelOutput + 1)->mValue.Int() != 0x80 ||
      inst->Output(kOutDataReceived)->mFireCount == 0)
    Fail("the port or the outputs were not set");

  std::printf("%-44s %10s  %s\n", "per frame of 512 channels", "ns median", "(spread of the rounds)");
  std::vector<double> median(stages.size());
  for (size_t s = 0; s < stages.size(); ++s) {
    median[s] = Median(perFrame[s]);
    std::printf("%-44s %10.1f  (%.1f-%.1f)\n", stages[s].name, median[s],
                *std::min_element(perFrame[s].begin(), perFrame[s].end()),
                *std::max_element(perFrame[s].begin(), perFrame[s].end()));
  }
  const double sendStages = median[kHex] + median[kBuild];
  const double recvStages = median[kCheck] + median[kMergeOne] + median[kCopy] + median[kOutputs];
  const double recvHtp = recvStages - median[kMergeOne] + median[kMergeHtp];
  std::printf("\nBeamcast:  stages %.0f ns, sendto %.0f ns, stages / sendto %.3f "
              "(the engine's whole send %.0f ns: %.3f of sendto)\n",
              sendStages, median[kSendto], sendStages / median[kSendto], median[kSendWhole],
              median[kSendWhole] / median[kSendto]);
  std::printf("Beamcatch: stages %.0f ns (two sources HTP: %.0f), recvfrom %.0f ns, stages / recvfrom %.3f (%.3f)\n",
              recvStages, recvHtp, median[kRecv], recvStages / median[kRecv], recvHtp / median[kRecv]);

  delete info.mChanList;
  shared.mArtNetNode = nullptr; // the benchmark's, not the sharing layer's
  port.mNode = nullptr;
  close(sendFd);
  close(recvFd);
  artnet_destroy(rx);
  artnet_stop(tx);
  artnet_destroy(tx);
  return 0;
}
