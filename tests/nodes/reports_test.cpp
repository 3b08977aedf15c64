// Consistency reports of the node-sharing layer: each reachable one appears
// with its exact text and module, and execution carries on.
#include "fixture.h"

namespace {

using beamtest::Ns;
using beamtest::Reports;

class ReportsTest : public beamtest::NodesTest {
protected:
  // A node without an engine node, so no socket is needed.
  CArtNetNode *BareNode() { return new CArtNetNode(&mParams, CArtNetNode::kReceiveNode, Ns().addr, 0, 0, "", false); }
};

TEST_F(ReportsTest, NodeCounts) {
  CArtNetNode *node = BareNode();
  // -1 breaks Retain's precondition; Retain reports it and still increments, so the count becomes
  // 0.
  node->mRetainCount = -1;
  node->Retain();
  EXPECT_EQ(Reports(), Expect({"mRetainCount >= 0"}));
  EXPECT_EQ(node->mRetainCount, 0);

  Reports().clear();
  EXPECT_EQ(node->GetRetainCount(), 0);
  // At count 0, Release makes two reports and returns false without destroying the node.
  EXPECT_FALSE(node->Release()); // count 0: reported, and not destroyed
  EXPECT_EQ(Reports(), Expect({"mRetainCount >= 1", "mRetainCount > 0"}));
  node->mRetainCount = 1;
  // From count 1, Release returns true and the node is gone, so it is not touched again.
  EXPECT_TRUE(node->Release());
}

TEST_F(ReportsTest, ForeignPortAndSecondStart) {
  CArtNetNode *node = BareNode();
  CArtNetPort stranger;
  // A port that is none of the node's slots is reported and does nothing else.
  node->DeactivatePort(&stranger);
  EXPECT_EQ(Reports(), Expect({"deactivatedPort == true"}));

  Reports().clear();
  // mRunning is set by hand to hit the second-start report; it is reset before ForceRelease.
  node->mRunning = true;
  node->CreateArtNetNode();
  EXPECT_EQ(Reports(), Expect({"mRunning == false"}));
  EXPECT_NE(node->mArtNetNode, nullptr); // built but not started a second time
  node->mRunning = false;
  node->ForceRelease();
}

TEST_F(ReportsTest, SlotClaims) {
  CArtNetNode *node = BareNode();
  CArtNetNode *other = BareNode();
  CArtNetPort &slot = node->mPorts[1];

  // Port 16 is outside 0..15 and is reported, yet the claim is still counted: the slot goes to 1,
  // and the node goes from its own 1 to 2.
  slot.RetainAndActivate(node, 16);
  EXPECT_EQ(Reports(), Expect({"inPort >= 0 && inPort <= 15"}));
  EXPECT_EQ(slot.GetRetainCount(), 1);
  EXPECT_EQ(node->mRetainCount, 2);

  Reports().clear();
  // The mismatch is reported, and the count goes to the slot's stored node (3), not to `other`,
  // which stays at 1.
  slot.RetainAndActivate(other, 3); // a further claim with other values: counted on the slot's own
  EXPECT_EQ(Reports(), Expect({"inNode == mNode", "inPort == mPort"}));
  EXPECT_EQ(slot.GetRetainCount(), 2);
  EXPECT_EQ(node->mRetainCount, 3);
  EXPECT_EQ(other->mRetainCount, 1);

  Reports().clear();
  slot.DeactivateAndRelease();
  slot.DeactivateAndRelease();
  // Port 16 was stored, so each release reports the range; after the second one the slot is
  // cleared.
  EXPECT_EQ(Reports(), Expect({"mPort >= 0 && mPort <= 15", "mPort >= 0 && mPort <= 15"}));
  EXPECT_EQ(slot.GetNode(), nullptr);
  EXPECT_EQ(slot.mPort, INVALID_ARTNET_PORT_NUMBER);

  Reports().clear();
  slot.Retain();
  // A Retain without a node gives one count to release, and that release reports the null node
  // twice and the invalid port once; the count is then reset by hand.
  slot.DeactivateAndRelease(); // inactive: reported, nothing to give back
  EXPECT_EQ(Reports(), Expect({"mNode != NULL", "mNode != NULL", "mPort >= 0 && mPort <= 15"}));
  slot.mRetainCount = 0;

  Reports().clear();
  CArtNetPort &stale = node->mPorts[2];
  stale.mNode = other; // unclaimed, yet pointing somewhere
  stale.mPort = 7;
  stale.RetainAndActivate(node, 4);
  // The leftover node and port are reported and then replaced by the new claim.
  EXPECT_EQ(Reports(), Expect({"mNode == NULL", "mPort == INVALID_ARTNET_PORT_NUMBER"}));
  EXPECT_EQ(stale.GetNode(), node);

  Reports().clear();
  node->mPorts[3].RetainAndActivate(nullptr, 2);
  // A null node is reported once as the argument and once as the stored node.
  EXPECT_EQ(Reports(), Expect({"inNode != NULL", "mNode != NULL"}));
  node->ForceRelease();
  other->ForceRelease();
}

TEST_F(ReportsTest, ManagerDisposals) {
  CArtNetManager manager;
  // One registered port gives the manager a node to search on every disposal below.
  manager.CreateArtNetPortWithParams(&mParams, CArtNetNode::kReceiveNode, Ns().addr, 1, "");
  ASSERT_TRUE(Reports().empty());

  manager.DisposeArtNetPort(nullptr);
  EXPECT_EQ(Reports(), Expect({"inArtNetPort != NULL"}));

  Reports().clear();
  CArtNetPort idle;
  manager.DisposeArtNetPort(&idle);
  // A port with no node fails both the node check and the search.
  EXPECT_EQ(Reports(), Expect({"inArtNetPort->HasValidNode() == true", "foundMatchingNode == true"}));

  Reports().clear();
  CArtNetNode *outside = BareNode();
  CArtNetPort *port = outside->CreatePort(2);
  manager.DisposeArtNetPort(port);
  // A port on a node the manager does not hold is only reported; its count and the manager's node
  // list stay as they were.
  EXPECT_EQ(Reports(), Expect({"foundMatchingNode == true"}));
  EXPECT_EQ(port->GetRetainCount(), 1); // nothing changed
  EXPECT_EQ(manager.mNodes.size(), 1u);
  outside->ForceRelease();
}

} // namespace
