/*
 * Exercises the scene graph of a headless engine that each test starts and shuts down. It covers
 * transforms composed from parent to child, rotation axes, the rules for static nodes, component
 * lookup, the order of updates and removals, a full node allocator, and shutdown. The fixture
 * initialises a GameManager, takes its scene root and points the shared event log at its own
 * vector. Tag callbacks then append "update" and "remove" lines, and the tests compare them in
 * order. Child builds only non-static nodes, so tests that need static nodes or a separate graph
 * call AddChild directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/math/mat44.h"
#include "core/math/quaternion.h"
#include "core/math/vector3.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/component.h"
#include "core/scene_graph/game_manager.h"
#include "core/scene_graph/scene_graph.h"
#include "platform/win32/windows.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::Component;
using brisnel::GameManager;
using brisnel::Quaternion;
using brisnel::SGNode;
using brisnel::Vector3;

constexpr float kPi = 3.1415927f;

// AddComponent<Tag>() takes no arguments, so Tag reaches the fixture's log through this pointer.
// SetUp sets it and TearDown clears it.
std::vector<std::string>* g_events = nullptr;

// Checks each coordinate separately and prints the whole vector on failure, so a mismatch shows
// all three components.
void ExpectNear(const Vector3& v, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(v.GetX().ToFloat(), x, tolerance) << v.ToString();
  EXPECT_NEAR(v.GetY().ToFloat(), y, tolerance) << v.ToString();
  EXPECT_NEAR(v.GetZ().ToFloat(), z, tolerance) << v.ToString();
}

// Logs its own removal and update under the name that the test assigns after AddComponent returns.
struct Tag : Component {
  void OnRemove() override { g_events->push_back("remove " + name); }
  void Update() { g_events->push_back("update " + name); }
  std::string name;
};
// Adds nothing to Tag, so it shows that a lookup for Tag does not return a subclass.
struct DerivedTag : Tag {};

// Sees its node, type and registration when attached.
struct Attached : Component {
  // Reads the owning node, the count of registered Attached components and the stored type inside
  // OnAttach. The test can then check that all three were set before the callback ran.
  void OnAttach() {
    attached_to = GetNode();
    registered = brisnel::GetComponents<Attached>().size();
    type_set = GetType() == typeid(Attached);
  }
  SGNode* attached_to = nullptr;
  std::size_t registered = 0;
  bool type_set = false;
};

class SceneGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    g_events = &events_;
    engine_ = GameManager::Create(150'000'000);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null engine.
    ASSERT_NE(engine_, nullptr);
    engine_->Initialize("scene", 640, 480, brisnel::ManagerOptions::Headless());
    root_ = brisnel::GetSceneGraph();
    ASSERT_NE(root_, nullptr);
  }
  void TearDown() override {
    // A test may shut the engine down itself and null engine_, as the shutdown test does, so
    // TearDown skips a second shutdown.
    if (engine_ != nullptr) {
      engine_->Shutdown();
      engine_->Destroy();
    }
    g_events = nullptr;
  }

  // Defaults give zero rotation and unit scale.
  SGNode* Child(SGNode* parent, const Vector3& position, const Vector3& rotation = Vector3(),
                const Vector3& scale = Vector3(1.0f, 1.0f, 1.0f)) {
    return parent->AddChild(false, position, rotation, scale);
  }

  GameManager* engine_ = nullptr;
  SGNode* root_ = nullptr;
  std::vector<std::string> events_;
};

TEST_F(SceneGraphTest, ParentRotationTurnsTheChildOffsetButScaleDoesNotStretchIt) {
  // The parent is turned a quarter about y and scaled by 2. The up child's offset of 0.4 still
  // adds only 0.4 in world space, giving y = 2.4, so parent scale does not stretch child offsets.
  SGNode* parent = Child(root_, Vector3(1.0f, 2.0f, 3.0f), Vector3(0.0f, kPi / 2, 0.0f),
                         Vector3(2.0f, 2.0f, 2.0f));
  SGNode* up = Child(parent, Vector3(0.0f, 0.4f, 0.0f));
  SGNode* side = Child(parent, Vector3(1.0f, 0.0f, 0.0f), Vector3(), Vector3(0.5f, 1.0f, 3.0f));
  ExpectNear(up->GetWorldPosition(), 1.0f, 2.4f, 3.0f);
  // (1, 0, 0) turned a quarter about y is (0, 0, -1), unscaled.
  ExpectNear(side->GetWorldPosition(), 1.0f, 2.0f, 2.0f);
  // World scale multiplies per axis: (2, 2, 2) times (0.5, 1, 3) gives (1, 2, 6).
  ExpectNear(side->GetWorldScale(), 1.0f, 2.0f, 6.0f);
  // The parent's quarter turn about y carries +z to +x, and the child's forward follows it.
  ExpectNear(side->GetForward(), 1.0f, 0.0f, 0.0f);
}

TEST_F(SceneGraphTest, WorldMatrixScalesThenRotatesThenTranslates) {
  SGNode* node = Child(root_, Vector3(5.0f, 6.0f, 7.0f), Vector3(0.0f, kPi / 2, 0.0f),
                       Vector3(2.0f, 3.0f, 4.0f));
  const brisnel::Mat44 world(node->GetWorldTransform());
  // x scaled to 2, turned to -z, moved.
  ExpectNear(world * Vector3(1.0f, 0.0f, 0.0f), 5.0f, 6.0f, 5.0f);
  // (0, 1, 0) scales to (0, 3, 0), the turn about y leaves it alone, and adding (5, 6, 7) gives
  // (5, 9, 7).
  ExpectNear(world * Vector3(0.0f, 1.0f, 0.0f), 5.0f, 9.0f, 7.0f);
  // (0, 0, 1) scales to (0, 0, 4), the quarter turn carries +z to +x giving (4, 0, 0), and
  // translation gives (9, 6, 7).
  ExpectNear(world * Vector3(0.0f, 0.0f, 1.0f), 9.0f, 6.0f, 7.0f);
}

TEST_F(SceneGraphTest, ChangesReachEveryDescendant) {
  SGNode* parent = Child(root_, Vector3());
  SGNode* child = Child(parent, Vector3(0.0f, 0.0f, 1.0f));
  SGNode* grandchild = Child(child, Vector3(0.0f, 0.0f, 1.0f));
  ExpectNear(grandchild->GetWorldPosition(), 0.0f, 0.0f, 2.0f);
  // Kept so the test can later prove that the stored world matrix changed, not just the reported
  // position.
  const brisnel::Mat44 before(grandchild->GetWorldTransform());

  // Turning the parent moves the cached positions below it.
  parent->RotateYDegrees(90.0f);
  ExpectNear(child->GetWorldPosition(), 1.0f, 0.0f, 0.0f);
  ExpectNear(grandchild->GetWorldPosition(), 2.0f, 0.0f, 0.0f);
  ExpectNear(brisnel::Mat44(grandchild->GetWorldTransform()) * Vector3(), 2.0f, 0.0f, 0.0f);
  // Comparing string forms checks that the matrix differs without needing a tolerance per element.
  EXPECT_NE(before.ToString(), brisnel::Mat44(grandchild->GetWorldTransform()).ToString());

  // Translations accumulate: two steps of 1 in y put the parent's local position at (0, 2, 0), and
  // the grandchild follows.
  parent->Translate(Vector3(0.0f, 1.0f, 0.0f));
  parent->Translate(Vector3(0.0f, 1.0f, 0.0f));
  ExpectNear(grandchild->GetWorldPosition(), 2.0f, 2.0f, 0.0f);
  ExpectNear(parent->GetLocalPosition(), 0.0f, 2.0f, 0.0f);

  parent->SetScale(Vector3(2.0f, 2.0f, 2.0f));
  ExpectNear(grandchild->GetWorldScale(), 2.0f, 2.0f, 2.0f);
  // The child's (0, 0, 3) turned 90 degrees becomes (3, 0, 0), and the grandchild's (0, 0, 1)
  // becomes (1, 0, 0). Adding the parent's (0, 2, 0) gives (4, 2, 0), so the parent's new scale of
  // 2 again leaves offsets unstretched.
  child->SetPosition(Vector3(0.0f, 0.0f, 3.0f));
  ExpectNear(grandchild->GetWorldPosition(), 4.0f, 2.0f, 0.0f);
}

TEST_F(SceneGraphTest, YawAndPitchInEitherOrderNeverRoll) {
  // Each order gets a fresh node. Both must read back pitch 30 and yaw 40 with no roll, locally
  // and in the world, whichever turn came first.
  for (bool pitch_first : {true, false}) {
    SCOPED_TRACE(pitch_first ? "pitch first" : "yaw first");
    SGNode* node = Child(root_, Vector3());
    if (pitch_first) {
      node->RotateXDegrees(30.0f);
      node->RotateYDegrees(40.0f);
    } else {
      node->RotateYDegrees(40.0f);
      node->RotateXDegrees(30.0f);
    }
    ExpectNear(node->GetLocalRotationDegrees(), 30.0f, 40.0f, 0.0f, 1e-3f);
    ExpectNear(node->GetWorldRotationDegrees(), 30.0f, 40.0f, 0.0f, 1e-3f);
  }
}

TEST_F(SceneGraphTest, RotationsUseTheDocumentedAxes) {
  SGNode* node = Child(root_, Vector3());
  // A yaw of 90 takes forward from +z to +x and right from +x to -z.
  node->RotateYDegrees(90.0f);
  ExpectNear(node->GetForward(), 1.0f, 0.0f, 0.0f);
  ExpectNear(node->GetRight(), 0.0f, 0.0f, -1.0f);
  // About the node's own forward axis: forward stays, up turns.
  node->RotateZDegrees(90.0f);
  ExpectNear(node->GetForward(), 1.0f, 0.0f, 0.0f);
  ExpectNear(node->GetUp(), 0.0f, 0.0f, 1.0f);

  SGNode* set = Child(root_, Vector3());
  set->SetRotationDegrees(Vector3(10.0f, 20.0f, 0.0f));
  ExpectNear(set->GetLocalRotationDegrees(), 10.0f, 20.0f, 0.0f, 1e-3f);
  // This replaces the earlier rotation entirely, so the 10-degree pitch set just before is gone.
  set->SetRotationRadians(Vector3(0.0f, 0.5f, 0.0f));
  ExpectNear(set->GetLocalRotationRadians(), 0.0f, 0.5f, 0.0f);

  // Combined yaw and pitch: the same as pitching, then yawing.
  SGNode* combined = Child(root_, Vector3());
  combined->RotateDegrees(Vector3(30.0f, 40.0f, 0.0f));
  ExpectNear(combined->GetLocalRotationDegrees(), 30.0f, 40.0f, 0.0f, 1e-3f);
}

TEST_F(SceneGraphTest, StaticNodesHangOnlyBelowStaticNodesAndRefuseChanges) {
  // The capture records failed engine assertions so that the test carries on and can inspect them.
  brisnel::testing::AssertCapture capture;
  // A static child directly under the root raises no assertion.
  SGNode* fixed = root_->AddChild(true, Vector3(1.0f, 0.0f, 0.0f), Vector3(), Vector3(1, 1, 1));
  ASSERT_NE(fixed, nullptr);
  EXPECT_TRUE(fixed->IsStatic());
  ExpectNear(fixed->GetWorldPosition(), 1.0f, 0.0f, 0.0f);
  EXPECT_TRUE(capture.assertions().empty());

  SGNode* moving = Child(root_, Vector3());
  // A static node under a non-static parent breaks the asserted rule. The expected text is that
  // assertion's expression, reported from scene_graph.cpp.
  moving->AddChild(true, Vector3(), Vector3(), Vector3(1, 1, 1));
  EXPECT_TRUE(
      capture.Saw("is_static == false || parent_ == nullptr || parent->IsStatic() == true"));
  EXPECT_EQ(capture.assertions().back().file, "core/scene_graph/scene_graph.cpp");

  // Reading a static node's world values needs no recomputation.
  win32::testing::ResetDebugBreakCount();
  fixed->GetWorldTransform();
  fixed->GetWorldRotation();
  root_->GetWorldScale();
  EXPECT_EQ(win32::testing::DebugBreakCount(), 0);

  // Moving a static node breaks into the debugger once. Scaling it raises the count again, and GE
  // allows for more than one break.
  fixed->SetPosition(Vector3(2.0f, 0.0f, 0.0f));
  EXPECT_EQ(win32::testing::DebugBreakCount(), 1);
  fixed->SetScale(Vector3(2.0f, 2.0f, 2.0f));
  EXPECT_GE(win32::testing::DebugBreakCount(), 2);
}

TEST_F(SceneGraphTest, ComponentsAreFoundByExactTypeAndDepthFirst) {
  SGNode* a = Child(root_, Vector3());
  SGNode* b = Child(a, Vector3());
  SGNode* c = Child(b, Vector3());
  Tag* deep = c->AddComponent<Tag>();
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->GetNode(), c);
  // GetComponent looks only at the node itself, while the recursive form searches below and finds
  // c's Tag two levels down.
  EXPECT_EQ(a->GetComponent<Tag>(), nullptr);
  EXPECT_EQ(a->GetComponentRecursive<Tag>(), deep);
  DerivedTag* derived = a->AddComponent<DerivedTag>();
  // Lookup matches the exact type, so a DerivedTag on a is not returned when Tag is asked for.
  EXPECT_EQ(a->GetComponent<Tag>(), nullptr);
  EXPECT_EQ(a->GetComponent<DerivedTag>(), derived);

  Attached* attached = b->AddComponent<Attached>();
  EXPECT_EQ(attached->attached_to, b);
  // A count of 1 shows the component is registered before OnAttach runs.
  EXPECT_EQ(attached->registered, 1u);
  EXPECT_TRUE(attached->type_set);
}

TEST_F(SceneGraphTest, UpdatePassFollowsAdditionAcrossNodes) {
  SGNode* first = Child(root_, Vector3());
  SGNode* second = Child(root_, Vector3());
  // Components go onto second before first. The update pass follows that order of addition, not
  // the order in which the nodes were made.
  second->AddComponent<Tag>()->name = "b";
  first->AddComponent<Tag>()->name = "a";
  brisnel::GetComponentManager()->Update();
  EXPECT_EQ(events_, (std::vector<std::string>{"update b", "update a"}));
}

TEST_F(SceneGraphTest, RemoveAllChildrenGoesBottomUpLastChildFirst) {
  SGNode* node = Child(root_, Vector3());
  node->AddComponent<Tag>()->name = "node";
  SGNode* first = Child(node, Vector3());
  first->AddComponent<Tag>()->name = "first";
  SGNode* second = Child(node, Vector3());
  second->AddComponent<Tag>()->name = "second";
  Child(second, Vector3())->AddComponent<Tag>()->name = "grandchild";

  // Removal works from the bottom up and takes the last child before earlier ones. It ends with
  // the node's own Tag, after which no Tag is still registered.
  node->RemoveAllChildren();
  EXPECT_EQ(events_, (std::vector<std::string>{"remove grandchild", "remove second", "remove first",
                                               "remove node"}));
  EXPECT_TRUE(node->GetChildren().empty());
  EXPECT_TRUE(brisnel::GetComponents<Tag>().empty());
}

TEST_F(SceneGraphTest, RemoveChildDetachesOnlyKnownChildren) {
  brisnel::testing::AssertCapture capture;
  SGNode* a = Child(root_, Vector3());
  SGNode* b = Child(root_, Vector3());
  SGNode* c = Child(root_, Vector3());
  root_->RemoveChild(b);
  // Removing b keeps the other children in their order.
  EXPECT_EQ(root_->GetChildren(), (std::vector<SGNode*>{a, c}));
  // b is no longer listed, so this asserts and leaves the list as it was.
  root_->RemoveChild(b);
  EXPECT_TRUE(capture.Saw("found_child != children_.end()"));
  // Back in place so that the scene can free it.
  root_->RegisterChild(b);
}

TEST_F(SceneGraphTest, AFullSceneAllocatorYieldsNull) {
  brisnel::SceneGraph* small = new brisnel::SceneGraph(4096);
  int made = 0;
  // The allocator reports running out on stdout. Capturing it keeps the output quiet and lets the
  // message be checked.
  testing::internal::CaptureStdout();
  while (small->AddChild(false, Vector3(), Vector3(), Vector3(1, 1, 1)) != nullptr) ++made;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_GT(made, 0);
  // This bound treats 4096 as the graph's byte budget, so no more nodes can be made than whole
  // SGNode objects fit in it.
  EXPECT_LT(made, 4096 / static_cast<int>(sizeof(SGNode)) + 1);
  EXPECT_NE(out.find("Could not find a free block large enough"), std::string::npos);
  // Every successful AddChild registered its node, and the failing call added nothing.
  EXPECT_EQ(small->GetChildren().size(), static_cast<std::size_t>(made));
  delete small;
}

TEST_F(SceneGraphTest, ShutdownRemovesAPopulatedSceneCleanly) {
  brisnel::testing::AssertCapture capture;
  for (int i = 0; i < 20; ++i) {
    SGNode* node = Child(root_, Vector3(static_cast<float>(i), 0.0f, 0.0f));
    node->AddComponent<Tag>()->name = std::to_string(i);
    // Attached logs nothing on removal, so only the 20 Tags reach the event log.
    Child(node, Vector3())->AddComponent<Attached>();
  }
  engine_->Shutdown();
  engine_->Destroy();
  // Cleared so that TearDown does not touch a destroyed engine.
  engine_ = nullptr;
  EXPECT_TRUE(capture.assertions().empty());
  EXPECT_EQ(events_.size(), 20u);
  // The last node added is removed first.
  EXPECT_EQ(events_.front(), "remove 19");
}

}  // namespace
