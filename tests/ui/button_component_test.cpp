/*
 * Drives ButtonComponent through the real input manager by handing it the Windows mouse messages a
 * window pump would deliver. It covers hover hit-testing on pivoted, rotated, zero-sized and
 * mirrored quads, the normal, hovered, pressed and disabled states, when the click callback fires,
 * and the component's life on a scene node. The fixture starts an engine with a window and input,
 * and skips the test when no X display exists. Each frame hands over the messages, updates the
 * input manager, then updates the button, so the button sees that frame's mouse state. A separate
 * test checks that without an input manager a button stays normal.
 */
#include "components/interface/button_component.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "components/interface/image_component.h"
#include "components/interface/text_component.h"
#include "core/input/input_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/component_manager.h"
#include "core/scene_graph/game_manager.h"
#include "core/scene_graph/scene_graph.h"
#include "platform/win32/windows.h"

namespace {

using brisnel::ButtonComponent;
using brisnel::GameManager;
using brisnel::ManagerOptions;
using brisnel::Vector3;
using brisnel::Vector4;

constexpr std::uint64_t ENGINE_MEMORY = 150'000'000;

// Packs x into the low word and y into the high word of lParam, the way mouse messages carry a
// position. The window handle is null and wParam is 0, so no key flags travel with the message.
MSG Mouse(UINT message, int x, int y) {
  return MSG{nullptr, message, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)), 0, {}};
}

// An engine with the game window and the real input manager; the test hands
// the input manager the mouse messages a window pump would.
class ButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine here creates a real window, which needs an X server, so the test skips instead of
    // failing when none is present.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
    engine_ = GameManager::Create(ENGINE_MEMORY);
    ASSERT_NE(engine_, nullptr);
    ManagerOptions options = ManagerOptions::Headless();
    options.window = true;
    options.input = true;
    engine_->Initialize("Marrowfeld button test", 320, 240, options);
    input_ = brisnel::GetInputManager();
    ASSERT_NE(input_, nullptr);
  }
  void TearDown() override {
    // The null check covers a SetUp that skipped or failed before creating the engine.
    if (engine_ != nullptr) {
      engine_->Shutdown();
      engine_->Destroy();
    }
  }

  // One frame: the messages, the input update, then the button's update.
  void Frame(ButtonComponent& button, const std::vector<MSG>& messages) {
    for (const MSG& m : messages) input_->OnMessage(m);
    input_->Update();
    button.Update();
  }
  // Unlike Frame, this leaves the button un-updated. The hover test reads IsMouseOver straight
  // after the move.
  void MoveTo(int x, int y) {
    input_->OnMessage(Mouse(WM_MOUSEMOVE, x, y));
    input_->Update();
  }

  GameManager* engine_ = nullptr;
  brisnel::InputManager* input_ = nullptr;
};

// Pivot is a fraction of the size: with size 50 and pivot 0.5 the quad spans 135..185 around
// position 160. Rotation is in degrees.
struct Quad {
  std::string name;
  Vector3 position;
  Vector3 size;
  Vector3 pivot;
  float rotation;
};

struct Probe {
  int x, y;
  bool over;
};

TEST_F(ButtonTest, HoverFollowsTheTransformedQuad) {
  struct Case {
    Quad quad;
    std::vector<Probe> probes;
  };
  // In the plain case the quad spans 10..110 by 20..70. Probes exactly on the left edge (10) and
  // the top edge (20) count as outside, yet a zero-width or zero-height quad counts points on its
  // own line as inside. In the 45° case the diamond reaches 25√2 ≈ 35.36 from the centre: (160,
  // 88) is 32 above it and inside, (160, 84) is 36 above and outside, and (137, 97) is 23 + 23 =
  // 46 away along the axes, so outside. A negative size extends the quad the other way: width -40
  // from x = 100 spans 60..100.
  const std::vector<Case> cases = {
      {{"plain, 100 by 50 at (10, 20)", Vector3(10, 20, 0), Vector3(100, 50, 1), Vector3(0, 0, 0),
        0},
       {{11, 21, true},
        {109, 69, true},
        {60, 45, true},
        {9, 45, false},
        {111, 45, false},
        {60, 71, false},
        {10, 45, false},  // exactly on the left edge
        {60, 20, false}}},
      {{"centred on its pivot", Vector3(160, 120, 0), Vector3(50, 50, 1), Vector3(0.5f, 0.5f, 0),
        0},
       {{160, 120, true}, {136, 96, true}, {184, 144, true}, {134, 120, false}, {160, 146, false}}},
      // Turned 45 degrees about its centre: a diamond whose corners are 35.36
      // pixels from the centre along the axes.
      {{"turned 45 degrees", Vector3(160, 120, 0), Vector3(50, 50, 1), Vector3(0.5f, 0.5f, 0), 45},
       {{160, 120, true},
        {160, 88, true},   // near the top corner, inside the diamond
        {194, 120, true},  // near the right corner
        {137, 97, false},  // the unturned square's corner, outside the diamond
        {183, 143, false},
        {160, 84, false}}},
      {{"zero width", Vector3(100, 100, 0), Vector3(0, 40, 1), Vector3(0, 0, 0), 0},
       {{100, 120, true},  // exactly on its line
        {101, 120, false},
        {99, 120, false}}},
      {{"zero height", Vector3(100, 100, 0), Vector3(40, 0, 1), Vector3(0, 0, 0), 0},
       {{120, 100, true}, {120, 101, false}}},
      {{"mirrored by a negative width", Vector3(100, 100, 0), Vector3(-40, 20, 1), Vector3(0, 0, 0),
        0},
       {{80, 110, true}, {61, 101, true}, {120, 110, false}, {59, 110, false}}},
      {{"mirrored in both", Vector3(100, 100, 0), Vector3(-40, -20, 1), Vector3(0, 0, 0), 0},
       {{80, 90, true}, {80, 110, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quad.name);
    ButtonComponent button;
    button.SetPosition(c.quad.position);
    button.SetSize(c.quad.size);
    button.SetPivot(c.quad.pivot);
    button.SetRotation(c.quad.rotation);
    for (const Probe& p : c.probes) {
      SCOPED_TRACE("mouse at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
      MoveTo(p.x, p.y);
      EXPECT_EQ(button.IsMouseOver(), p.over);
    }
  }
}

// The click fires on the frame the left button goes down while the mouse is over the button, not
// on release. A press that started outside and is dragged over gives the pressed state but no
// click, and a held button never repeats the click.
TEST_F(ButtonTest, StatesAndClicksFollowTheLeftButton) {
  ButtonComponent button;
  button.SetPosition(Vector3(10, 10, 0));
  button.SetSize(Vector3(100, 100, 1));
  int clicks = 0;
  button.SetOnClick([&clicks] { ++clicks; });

  struct Step {
    std::string name;
    std::vector<MSG> messages;
    std::int32_t state;
    int clicks;
  };
  const std::vector<Step> steps = {
      {"outside", {Mouse(WM_MOUSEMOVE, 200, 200)}, ButtonComponent::STATE_NORMAL, 0},
      {"press outside", {Mouse(WM_LBUTTONDOWN, 200, 200)}, ButtonComponent::STATE_NORMAL, 0},
      {"move over while held: pressed, no click",
       {Mouse(WM_MOUSEMOVE, 50, 50)},
       ButtonComponent::STATE_PRESSED,
       0},
      {"release over it", {Mouse(WM_LBUTTONUP, 50, 50)}, ButtonComponent::STATE_HOVERED, 0},
      {"press over it: one click",
       {Mouse(WM_LBUTTONDOWN, 50, 50)},
       ButtonComponent::STATE_PRESSED,
       1},
      {"still held: no repeat", {}, ButtonComponent::STATE_PRESSED, 1},
      {"release: nothing", {Mouse(WM_LBUTTONUP, 50, 50)}, ButtonComponent::STATE_HOVERED, 1},
      {"move away", {Mouse(WM_MOUSEMOVE, 300, 50)}, ButtonComponent::STATE_NORMAL, 1},
      {"press away: no click", {Mouse(WM_LBUTTONDOWN, 300, 50)}, ButtonComponent::STATE_NORMAL, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    Frame(button, s.messages);
    EXPECT_EQ(button.GetState(), s.state);
    EXPECT_EQ(clicks, s.clicks);
  }
}

// Hover is only worked out again when the mouse moves, so moving the button alone leaves the state
// unchanged for that frame.
TEST_F(ButtonTest, HoverIsKeptWhileTheMouseStandsStill) {
  ButtonComponent button;
  button.SetSize(Vector3(100, 100, 1));
  Frame(button, {Mouse(WM_MOUSEMOVE, 50, 50)});
  EXPECT_EQ(button.GetState(), ButtonComponent::STATE_HOVERED);
  // The button moves away under a still mouse: it stays hovered until the
  // mouse moves.
  button.SetPosition(Vector3(500, 500, 0));
  Frame(button, {});
  EXPECT_EQ(button.GetState(), ButtonComponent::STATE_HOVERED);
  Frame(button, {Mouse(WM_MOUSEMOVE, 51, 50)});
  EXPECT_EQ(button.GetState(), ButtonComponent::STATE_NORMAL);
}

TEST_F(ButtonTest, DisabledShowsStateThreeAndNeverClicks) {
  ButtonComponent button;
  button.SetSize(Vector3(100, 100, 1));
  int clicks = 0;
  button.SetOnClick([&clicks] { ++clicks; });
  button.SetEnabled(false);
  Frame(button, {Mouse(WM_MOUSEMOVE, 50, 50), Mouse(WM_LBUTTONDOWN, 50, 50)});
  EXPECT_EQ(button.GetState(), ButtonComponent::STATE_DISABLED);
  EXPECT_EQ(clicks, 0);
  // The disabled colour checked is red 0.2 and alpha 1.
  const Vector4 grey = button.GetColor(ButtonComponent::STATE_DISABLED);
  EXPECT_FLOAT_EQ(grey.GetX().ToFloat(), 0.2f);
  EXPECT_FLOAT_EQ(grey.GetW().ToFloat(), 1.0f);

  // Enabled again, the next update finds it pressed (held over it) without
  // a click, since the button went down in an earlier frame.
  button.SetEnabled(true);
  // The left button is still held from the earlier press, so the button re-enters the pressed
  // state. No click follows, because the press did not happen in this frame.
  Frame(button, {Mouse(WM_MOUSEMOVE, 51, 51)});
  EXPECT_EQ(button.GetState(), ButtonComponent::STATE_PRESSED);
  EXPECT_EQ(clicks, 0);
}

// Components made through AddComponent are counted by GetComponents, and are updated by the
// component manager rather than by the test. RemoveAllComponents must take them out of every
// per-type list.
TEST_F(ButtonTest, InterfaceComponentsLiveOnNodesAndOnlyButtonsUpdate) {
  brisnel::SGNode* node = brisnel::GetSceneGraph()->AddChild(false, Vector3(0, 0, 0),
                                                             Vector3(0, 0, 0), Vector3(1, 1, 1));
  ASSERT_NE(node, nullptr);
  auto* image = node->AddComponent<brisnel::ImageComponent>();
  auto* text = node->AddComponent<brisnel::TextComponent>();
  auto* button = node->AddComponent<ButtonComponent>();
  ASSERT_NE(image, nullptr);
  ASSERT_NE(text, nullptr);
  ASSERT_NE(button, nullptr);
  // They hold SIMD values: the scene's allocator aligns them to 16 bytes.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(text) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(button) % 16, 0u);
  EXPECT_EQ(brisnel::GetComponents<brisnel::ImageComponent>().size(), 1u);
  EXPECT_EQ(brisnel::GetComponents<ButtonComponent>().size(), 1u);

  // The update pass runs the button's state machine.
  button->SetSize(Vector3(100, 100, 1));
  input_->OnMessage(Mouse(WM_MOUSEMOVE, 50, 50));
  input_->Update();
  // Only the component manager's pass updates the button here; the test never calls Update on it.
  brisnel::GetComponentManager()->Update();
  EXPECT_EQ(button->GetState(), ButtonComponent::STATE_HOVERED);

  // The text component is used right before removal, to show it is still live until its node
  // releases it.
  text->SetText("released with its node");
  node->RemoveAllComponents();
  EXPECT_TRUE(brisnel::GetComponents<ButtonComponent>().empty());
  EXPECT_TRUE(brisnel::GetComponents<brisnel::TextComponent>().empty());
}

TEST(Button, AnEngineWithoutInputLeavesButtonsNormal) {
  GameManager* engine = GameManager::Create(ENGINE_MEMORY);
  ASSERT_NE(engine, nullptr);
  // Headless options leave input off, so GetInputManager returns null. The button's Update must
  // still run and report nothing over it.
  engine->Initialize("Marrowfeld headless buttons", 320, 240, ManagerOptions::Headless());
  ASSERT_EQ(brisnel::GetInputManager(), nullptr);
  ButtonComponent button;
  int clicks = 0;
  button.SetOnClick([&clicks] { ++clicks; });
  button.Update();
  EXPECT_EQ(button.GetState(), ButtonComponent::STATE_NORMAL);
  EXPECT_FALSE(button.IsMouseOver());
  EXPECT_EQ(clicks, 0);
  engine->Shutdown();
  engine->Destroy();
}

TEST(Button, SignOfFloats) {
  EXPECT_EQ(brisnel::Sign(2.5f), 1);
  EXPECT_EQ(brisnel::Sign(-0.001f), -1);
  EXPECT_EQ(brisnel::Sign(0.0f), 0);
  // -0.0f compares equal to 0.0f, so both signed zeros give a sign of 0.
  EXPECT_EQ(brisnel::Sign(-0.0f), 0);
}

}  // namespace
