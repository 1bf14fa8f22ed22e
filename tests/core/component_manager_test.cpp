/*
 * Exercises the ComponentManager's passes. Components are registered under their own type through
 * Register. Each pass visits types in byte order of their class names and, within a type,
 * components in order of addition, and it calls a pass method only on types that declare it.
 * Components log to a global list that the fixture points at its own vector for the test's
 * duration, so the order of entries is the order of calls. Further tests cover containers created
 * while a pass runs, removal and its assertion reports, and the type a component holds before it
 * is owned.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "core/scene_graph/component.h"
#include "core/scene_graph/component_manager.h"
#include "tests/support/assert_capture.h"

namespace recorded {

// The list is null outside the fixture, so components run by tests without it log nothing.
std::vector<std::string>* g_log = nullptr;

void Record(const std::string& entry) {
  if (g_log != nullptr) g_log->push_back(entry);
}

}  // namespace recorded

namespace {

using brisnel::Component;
using brisnel::ComponentManager;

// Named after engine components whose mangled names sort differently from
// their plain names ("5Light" before "6Camera").
struct Camera : Component {
  void Update() { recorded::Record("Camera"); }
};
struct CharacterController : Component {
  void Update() { recorded::Record("CharacterController"); }
};
struct Light : Component {
  void Update() { recorded::Record("Light"); }
};
struct Player : Component {
  explicit Player(std::string name = "Player") : name(std::move(name)) {}
  void Start() { recorded::Record(name + ".Start"); }
  void Update() { recorded::Record(name); }
  std::string name;
};
// Byte order puts upper case before lower case.
struct apple : Component {
  void Update() { recorded::Record("apple"); }
};
struct Plain : Component {};

template <class T>
T* Register(ComponentManager& manager, T* component) {
  // The type is set before adding, because the manager files the component under that type. No
  // node is given.
  component->SetOwner(nullptr, typeid(T));
  manager.AddComponent<T>(component);
  return component;
}

class ComponentManagerTest : public testing::Test {
 protected:
  void SetUp() override { recorded::g_log = &log_; }
  void TearDown() override { recorded::g_log = nullptr; }
  std::vector<std::string> log_;
  ComponentManager manager_;
};

TEST(ComponentClassName, DropsNamespacesButKeepsTemplateArguments) {
  EXPECT_EQ(brisnel::ComponentClassName(typeid(Camera).name()), "Camera");
  EXPECT_EQ(brisnel::ComponentClassName(typeid(brisnel::Component).name()), "Component");
  EXPECT_EQ(brisnel::ComponentClassName(typeid(std::unique_ptr<brisnel::Component>).name()),
            "unique_ptr<brisnel::Component, std::default_delete<brisnel::Component> >");
}

// By bytes, "Camera" precedes "CharacterController" because 'a' is below 'h', and lower-case
// "apple" comes after every upper-case name.
TEST_F(ComponentManagerTest, PassesVisitTypesInByteOrderOfTheirClassNames) {
  Player player;
  Light light;
  apple fruit;
  Camera camera;
  CharacterController controller;
  Register(manager_, &player);
  Register(manager_, &light);
  Register(manager_, &fruit);
  Register(manager_, &camera);
  Register(manager_, &controller);
  manager_.Update();
  EXPECT_EQ(log_, (std::vector<std::string>{"Camera", "CharacterController", "Light", "Player",
                                            "apple"}));
}

// Only Player declares Start, and no type declares the physics passes. Camera runs only in Update,
// and Plain is never called.
TEST_F(ComponentManagerTest, ComponentsOfOneTypeRunInOrderOfAdditionAndOnlyWhereDeclared) {
  Player second("second");
  Player first("first");
  Camera camera;
  Plain plain;
  Register(manager_, &second);
  Register(manager_, &camera);
  Register(manager_, &first);
  Register(manager_, &plain);
  manager_.Start();
  manager_.PrePhysicsUpdate();
  manager_.PostPhysicsUpdate();
  EXPECT_EQ(log_, (std::vector<std::string>{"second.Start", "first.Start"}));
  log_.clear();
  manager_.Update();
  EXPECT_EQ(log_, (std::vector<std::string>{"Camera", "second", "first"}));
  // A type without any pass operation still has its container.
  EXPECT_EQ(manager_.GetComponents<Plain>(), (std::vector<Plain*>{&plain}));
}

// The lookup alone creates the container, and a later Register fills that same container.
TEST_F(ComponentManagerTest, GetComponentsOfAnUnknownTypeCreatesAnEmptyContainer) {
  EXPECT_TRUE(manager_.GetComponents<Light>().empty());
  Light light;
  Register(manager_, &light);
  EXPECT_EQ(manager_.GetComponents<Light>(), (std::vector<Light*>{&light}));
}

// Adds components while a pass runs: of a type that sorts before it, of one
// that sorts after it, and of its own type.
struct Middle;
struct Early : Component {
  void Start() { recorded::Record("Early.Start"); }
};
struct Zulu : Component {
  void Start() { recorded::Record("Zulu.Start"); }
};
struct Middle : Component {
  void Start();
  ComponentManager* manager = nullptr;
  // shared_ptr deletes each as its own type; Component has no virtual destructor.
  std::vector<std::shared_ptr<Component>>* owned = nullptr;
  bool spawns = true;
};

// Each call logs, then registers one Early, one Zulu and 64 more non-spawning Middles with the
// manager that is running the pass.
void Middle::Start() {
  recorded::Record("Middle.Start");
  if (!spawns) return;
  auto early = std::make_shared<Early>();
  auto zulu = std::make_shared<Zulu>();
  owned->push_back(early);
  owned->push_back(zulu);
  Register(*manager, early.get());
  Register(*manager, zulu.get());
  // Enough of its own kind to move the container's storage.
  for (int i = 0; i < 64; ++i) {
    auto more = std::make_shared<Middle>();
    more->spawns = false;
    owned->push_back(more);
    Register(*manager, more.get());
  }
}

TEST_F(ComponentManagerTest, ContainersMadeDuringAPassAreVisitedOnlyWhenTheySortLater) {
  std::vector<std::shared_ptr<Component>> owned;
  Middle middle;
  middle.manager = &manager_;
  middle.owned = &owned;
  Register(manager_, &middle);
  // Zulu's container, created mid-pass, sorts after Middle and is visited. Early's sorts before
  // and is not.
  manager_.Start();
  // The new Middles join from the next pass; Early sorts before Middle.
  EXPECT_EQ(log_, (std::vector<std::string>{"Middle.Start", "Zulu.Start"}));
  log_.clear();
  manager_.Start();
  // Expected entries: one Early, the 65 Middles from the first pass, and one Zulu. The original
  // Middle spawns again in this pass, but components added to existing containers mid-pass are not
  // visited.
  EXPECT_EQ(log_.size(), 1u + 1u + 65u + 1u);
  EXPECT_EQ(log_.front(), "Early.Start");
  EXPECT_EQ(log_.back(), "Zulu.Start");
  // Everything is removed while still alive, because manager_ is a fixture member that outlives
  // both owned and middle.
  for (auto& component : owned) manager_.RemoveComponent(component.get());
  manager_.RemoveComponent(&middle);
}

TEST_F(ComponentManagerTest, RemoveKeepsOrderAndReportsUnknownComponents) {
  // Failed engine assertions are recorded with their text and file, so the test can continue past
  // them.
  brisnel::testing::AssertCapture capture;
  Player a("a"), b("b"), c("c");
  Register(manager_, &a);
  Register(manager_, &b);
  Register(manager_, &c);
  manager_.RemoveComponent(&b);
  EXPECT_EQ(manager_.GetComponents<Player>(), (std::vector<Player*>{&a, &c}));
  EXPECT_TRUE(capture.assertions().empty());

  // Removing the same component a second time trips the per-type vector's assertion.
  manager_.RemoveComponent(&b);
  EXPECT_TRUE(capture.Saw(
      "found_comp != components_.end() && \"You are trying to delete a component that doesn't "
      "exist\""));
  EXPECT_EQ(capture.assertions().back().file, "core/scene_graph/component_vector.h");

  capture.Clear();
  Camera stray;
  stray.SetOwner(nullptr, typeid(Camera));
  // A type with no container at all trips the manager's own assertion instead.
  manager_.RemoveComponent(&stray);
  EXPECT_TRUE(capture.Saw(
      "iter != vectors_.end() && \"You are trying to delete a component, which there is 0 "
      "instances of\""));
  EXPECT_EQ(capture.assertions().back().file, "core/scene_graph/component_manager.cpp");
  // Neither failed removal changed the Player list.
  EXPECT_EQ(manager_.GetComponents<Player>(), (std::vector<Player*>{&a, &c}));
}

TEST(Component, StartsWithTheNullPointerTypeUntilOwned) {
  Camera camera;
  // The type is std::nullptr_t until SetOwner sets the real one.
  EXPECT_EQ(camera.GetType(), std::type_index(typeid(std::nullptr_t)));
  int node_stand_in = 0;
  auto* node = reinterpret_cast<brisnel::SGNode*>(&node_stand_in);
  camera.SetOwner(node, typeid(Camera));
  EXPECT_EQ(camera.GetType(), std::type_index(typeid(Camera)));
  EXPECT_EQ(camera.GetNode(), node);
}

}  // namespace
