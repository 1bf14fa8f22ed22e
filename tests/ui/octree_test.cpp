/*
 * Tests for brisnel::BasicOctree over a minimal Thing that only exposes its bounds, plus one test
 * on the renderer's Octree over Renderable. Each test places boxes in a region spanning -150 to
 * 150 on every axis. It then runs BuildTree, UpdateTree or FindEnclosingBox and checks which node
 * holds each object, the active-node bitmask and child regions. It also checks query results from
 * a frustum or six planes, and the debug boxes per level. CountNodes and MaxDepth walk the eight
 * child slots recursively to measure a built tree.
 */
#include "core/rendering/octree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "components/rendering/renderable.h"
#include "platform/directxmath/directx_collision.h"

namespace {

using DirectX::BoundingBox;
using DirectX::BoundingFrustum;
using DirectX::XMFLOAT3;
using DirectX::XMFLOAT4;

// The least an element type must offer the tree: a GetBounds returning an axis-aligned box, here
// returned by value from the stored field.
struct Thing {
  BoundingBox bounds;
  BoundingBox GetBounds() const { return bounds; }
};

using Tree = brisnel::BasicOctree<Thing>;

// A cube of half-size e centred at (cx, cy, cz); the default gives a 2-unit cube, and e = 0 gives
// a point-sized box.
BoundingBox Box(float cx, float cy, float cz, float e = 1.0f) {
  return BoundingBox(XMFLOAT3(cx, cy, cz), XMFLOAT3(e, e, e));
}

// Half-extent 150, so the first split makes octants of half-extent 75 centred at plus or minus 75
// on each axis.
const BoundingBox kRegion = Box(0, 0, 0, 150);

// A frustum at the origin looking down +z with slopes of +-1, near 1, far 100.
BoundingFrustum ForwardFrustum() {
  return BoundingFrustum(XMFLOAT3(0, 0, 0), XMFLOAT4(0, 0, 0, 1), 1, -1, 1, -1, 1, 100);
}

// Counts this node and every descendant; a null slot counts 0, so a root with one child that has
// one child gives 3.
int CountNodes(const Tree* node) {
  if (node == nullptr) return 0;
  int count = 1;
  for (int i = 0; i < 8; ++i) count += CountNodes(node->GetChild(i));
  return count;
}

// Edges on the longest downward path, so a leaf gives 0; unlike CountNodes it needs a non-null
// node.
int MaxDepth(const Tree* node) {
  int deepest = 0;
  for (int i = 0; i < 8; ++i) {
    if (node->GetChild(i) != nullptr) deepest = std::max(deepest, 1 + MaxDepth(node->GetChild(i)));
  }
  return deepest;
}

// Zero or one object gives nothing to separate, so the root keeps them and its child bitmask stays
// 0.
TEST(Octree, NodesWithFewerThanTwoObjectsStayLeaves) {
  Thing a{Box(10, 10, 10)};
  for (std::vector<Thing*> objects : {std::vector<Thing*>{}, std::vector<Thing*>{&a}}) {
    SCOPED_TRACE(std::to_string(objects.size()) + " objects");
    Tree tree(kRegion, objects);
    tree.BuildTree();
    EXPECT_FALSE(tree.HasChildren());
    EXPECT_EQ(tree.GetActiveNodes(), 0);
    EXPECT_EQ(tree.GetObjects().size(), objects.size());
  }
}

// a and b both lie in the (+, +, +) octant, while centre spans -1 to 1 and so crosses all three
// dividing planes.
TEST(Octree, BuildMovesFittingObjectsDownAndKeepsStraddlersAtTheRoot) {
  Thing a{Box(10, 10, 10)}, b{Box(20, 20, 20)}, centre{Box(0, 0, 0)};
  Tree tree(kRegion, {&a, &centre, &b});
  tree.BuildTree();

  EXPECT_EQ(tree.GetObjects(), std::vector<Thing*>{&centre});
  // Bit i of the active mask stands for child i, so 1 means only octant 0 exists.
  EXPECT_EQ(tree.GetActiveNodes(), 1);
  ASSERT_NE(tree.GetChild(0), nullptr);
  const Tree* octant0 = tree.GetChild(0);
  EXPECT_EQ(octant0->GetParent(), &tree);
  EXPECT_FLOAT_EQ(octant0->GetRegion().Center.x, 75.0f);
  EXPECT_FLOAT_EQ(octant0->GetRegion().Center.z, 75.0f);
  EXPECT_FLOAT_EQ(octant0->GetRegion().Extents.y, 75.0f);
  // Both still fit into one octant of (75, 75, 75), so the child divides again.
  EXPECT_TRUE(octant0->HasChildren());
  EXPECT_TRUE(octant0->GetObjects().empty());
  // The child is centred at 75 with half-extent 75, so its (-, -, -) octant is centred at 75 -
  // 37.5 = 37.5.
  const Tree* octant6 = octant0->GetChild(6);  // (-, -, -) of the child
  ASSERT_NE(octant6, nullptr);
  EXPECT_FLOAT_EQ(octant6->GetRegion().Center.x, 37.5f);
}

// Row i gives the sign of octant i's centre on x, y and z; octant 2, for instance, is (-, -, +).
TEST(Octree, OctantsFollowTheSignTable) {
  const float s[8][3] = {{1, 1, 1},  {-1, 1, 1},  {-1, -1, 1},  {1, -1, 1},
                         {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}};
  std::vector<Thing> things;
  // Each box sits at plus or minus 100 with half-size 1, well inside its own octant, so none
  // straddles a plane.
  for (const auto& sign : s) things.push_back({Box(sign[0] * 100, sign[1] * 100, sign[2] * 100)});
  std::vector<Thing*> objects;
  for (Thing& t : things) objects.push_back(&t);
  Tree tree(kRegion, objects);
  tree.BuildTree();
  // One object per octant creates all eight children, so every bit of the mask is set.
  EXPECT_EQ(tree.GetActiveNodes(), 0xFF);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE("octant " + std::to_string(i));
    ASSERT_NE(tree.GetChild(i), nullptr);
    EXPECT_EQ(tree.GetChild(i)->GetObjects(), std::vector<Thing*>{&things[i]});
    EXPECT_FLOAT_EQ(tree.GetChild(i)->GetRegion().Center.x, s[i][0] * 75.0f);
    EXPECT_FLOAT_EQ(tree.GetChild(i)->GetRegion().Center.y, s[i][1] * 75.0f);
    EXPECT_FLOAT_EQ(tree.GetChild(i)->GetRegion().Center.z, s[i][2] * 75.0f);
  }
}

TEST(Octree, QueriesReturnEachObjectOnceInTreeOrder) {
  // flat lies on the face x = 0 that octants 0 and 1 share; it is held once.
  Thing flat{BoundingBox(XMFLOAT3(0, 10, 10), XMFLOAT3(0, 1, 1))};
  // near_a and near_b pass the slopes (|x| and |y| within z). behind lies behind the near plane,
  // and other, at z from 119 to 121, lies past the far plane.
  Thing near_a{Box(10, 10, 10)}, near_b{Box(-20, 20, 30)}, centre{Box(0, 0, 0)};
  Thing behind{Box(10, 10, -50)}, other{Box(100, -100, 120)};
  Tree tree(kRegion, {&flat, &near_a, &behind, &centre, &near_b, &other});
  tree.BuildTree();

  std::vector<Thing*> by_frustum;
  tree.GetIntersection(ForwardFrustum(), by_frustum);
  // The root's own object first, then the children in octant order.
  EXPECT_EQ(by_frustum, (std::vector<Thing*>{&centre, &flat, &near_a, &near_b}));

  // Planes taken from the same frustum, so the plane overload must pick the same objects in the
  // same order.
  DirectX::XMVECTOR p[6];
  ForwardFrustum().GetPlanes(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
  std::vector<Thing*> by_planes{&other};  // appended to, not cleared
  tree.GetIntersection(p[0], p[1], p[2], p[3], p[4], p[5], by_planes);
  EXPECT_EQ(by_planes, (std::vector<Thing*>{&other, &centre, &flat, &near_a, &near_b}));
}

// Without BuildTree every object stays at the root and is tested directly: z = 50 is inside, z =
// -50 behind the origin.
TEST(Octree, QueryBeforeBuildTestsTheRootsObjects) {
  Thing inside{Box(0, 0, 50)}, outside{Box(0, 0, -50)};
  Tree tree(kRegion, {&inside, &outside});
  std::vector<Thing*> out;
  tree.GetIntersection(ForwardFrustum(), out);
  EXPECT_EQ(out, std::vector<Thing*>{&inside});

  Tree empty;
  out.clear();
  empty.GetIntersection(ForwardFrustum(), out);
  EXPECT_TRUE(out.empty());
}

// Two identical point boxes can never be separated, so each split pushes both down until MAX_DEPTH
// stops it.
TEST(Octree, CoincidentPointBoundsStopAtTheDepthLimit) {
  Thing a{Box(3, 3, 3, 0)}, b{Box(3, 3, 3, 0)};
  Tree tree(kRegion, {&a, &b});
  tree.BuildTree();
  EXPECT_EQ(MaxDepth(&tree), Tree::MAX_DEPTH);
  const Tree* node = &tree;
  // Follow the first existing child at each level to reach the single deepest leaf.
  while (node->HasChildren()) {
    int i = 0;
    while (node->GetChild(i) == nullptr) ++i;
    node = node->GetChild(i);
  }
  EXPECT_EQ(node->GetObjects(), (std::vector<Thing*>{&a, &b}));
}

TEST(Octree, RebuildAndUpdateKeepEveryObjectOnce) {
  Thing a{Box(10, 10, 10)}, b{Box(20, 20, 20)}, c{Box(-100, -100, -100)}, d{Box(-110, -100, -100)};
  Tree tree(kRegion, {&a, &b});
  tree.BuildTree();
  // A second BuildTree on a built tree must neither add nor duplicate nodes.
  const int nodes = CountNodes(&tree);
  tree.BuildTree();
  EXPECT_EQ(CountNodes(&tree), nodes);

  // Enqueue is called on the type, so the queue is shared by trees of this type, and UpdateTree
  // drains it into the tree.
  Tree::Enqueue(&c);
  Tree::Enqueue(&d);
  tree.UpdateTree();
  std::vector<Thing*> all;
  // From z = -500 with slopes of 10, the region's near face at z = -150 lies 350 away with
  // half-width 3500, and the far plane reaches z = 500, so everything is inside.
  tree.GetIntersection(
      BoundingFrustum(XMFLOAT3(0, 0, -500), XMFLOAT4(0, 0, 0, 1), 10, -10, 10, -10, 1, 1000), all);
  // Only membership matters here, so both lists are sorted by pointer before comparing.
  std::sort(all.begin(), all.end());
  std::vector<Thing*> expected{&a, &b, &c, &d};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
  // a and b stay in octant 0; c and d, near (-100, -100, -100), go to octant 6, giving bits 0 and
  // 6.
  EXPECT_EQ(tree.GetActiveNodes(), (1 << 0) | (1 << 6));

  // The queue was emptied: a second tree's update takes nothing from it.
  Tree other(kRegion);
  other.UpdateTree();
  EXPECT_TRUE(other.GetObjects().empty());
}

TEST(Octree, FindEnclosingBoxGrowsTheRegionToTheObjects) {
  Thing a{Box(10, 0, 0)}, b{Box(0, -20, 5, 2)};
  Tree tree(Box(0, 0, 0, 1), {&a, &b});
  // Centre is the midpoint of each range and Extents half its span: on x, (-2 + 11) / 2 = 4.5 and
  // (11 + 2) / 2 = 6.5.
  tree.FindEnclosingBox();
  // x from -2 to 11, y from -22 to 1, z from -1 to 7.
  EXPECT_FLOAT_EQ(tree.GetRegion().Center.x, 4.5f);
  EXPECT_FLOAT_EQ(tree.GetRegion().Extents.x, 6.5f);
  EXPECT_FLOAT_EQ(tree.GetRegion().Center.y, -10.5f);
  EXPECT_FLOAT_EQ(tree.GetRegion().Extents.y, 11.5f);
  EXPECT_FLOAT_EQ(tree.GetRegion().Center.z, 3.0f);
  EXPECT_FLOAT_EQ(tree.GetRegion().Extents.z, 4.0f);

  XMFLOAT3 min, max;
  // A sphere at (1, 2, 3) with radius 2 gives min (-1, 0, 1) and max (3, 4, 5).
  Tree::SphereMinMax(DirectX::BoundingSphere(XMFLOAT3(1, 2, 3), 2), &min, &max);
  EXPECT_FLOAT_EQ(min.x, -1.0f);
  EXPECT_FLOAT_EQ(max.z, 5.0f);
}

TEST(Octree, DebugBoxesRedderPerLevel) {
  // Opposite corners make the root split into octants 0 and 6 only, so three boxes are drawn: root
  // first, then each child.
  Thing a{Box(100, 100, 100)}, b{Box(-100, -100, -100)};
  Tree tree(kRegion, {&a, &b});
  tree.BuildTree();
  std::vector<brisnel::DebugVolume> volumes;
  // Green is passed in; the expected red rises from 0.5 at the root to 1.0 below it, while green
  // and alpha stay 1.
  tree.GetDebugVolumes(XMFLOAT4(0, 1, 0, 1), volumes);
  ASSERT_EQ(volumes.size(), 3u);
  const float expected_red[3] = {0.5f, 1.0f, 1.0f};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("volume " + std::to_string(i));
    const brisnel::Point& first = volumes[i].GetPoints().front();
    EXPECT_FLOAT_EQ(first.color.x, expected_red[i]);
    EXPECT_FLOAT_EQ(first.color.y, 1.0f);
    EXPECT_FLOAT_EQ(first.color.w, 1.0f);
  }
  // The root box spans the region: corner 0 is (-150, -150, 150).
  EXPECT_FLOAT_EQ(volumes[0].GetPoints()[0].position.x, -150.0f);
  EXPECT_FLOAT_EQ(volumes[0].GetPoints()[0].position.z, 150.0f);
  // Then octant 0's box, then octant 6's.
  EXPECT_FLOAT_EQ(volumes[1].GetPoints()[0].position.x, 0.0f);
  // Octant 6 spans -150 to 0 on x, so its corner 0 takes -150, as octant 0's takes 0.
  EXPECT_FLOAT_EQ(volumes[2].GetPoints()[0].position.x, -150.0f);
}

TEST(Octree, TheRenderersTreeIndexesRenderables) {
  // Renderables keep their unit bounds at the origin: they straddle the
  // region's centre, so they stay at the root, and a query sees them all.
  brisnel::Renderable first, second;
  // brisnel::Octree is the renderer's tree over Renderable, used here through the same BasicOctree
  // interface.
  brisnel::Octree tree(kRegion, {&first, &second});
  tree.BuildTree();
  EXPECT_FALSE(tree.HasChildren());
  std::vector<brisnel::Renderable*> seen;
  tree.GetIntersection(
      BoundingFrustum(XMFLOAT3(0, 0, -10), XMFLOAT4(0, 0, 0, 1), 1, -1, 1, -1, 1, 100), seen);
  EXPECT_EQ(seen, (std::vector<brisnel::Renderable*>{&first, &second}));
  seen.clear();
  tree.GetIntersection(ForwardFrustum(), seen);  // the near plane at z = 1 just touches them
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
