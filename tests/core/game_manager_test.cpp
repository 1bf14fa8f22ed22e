/*
 * Runs the engine's GameManager headless with a manual performance counter, so the test sets every
 * frame time. Components advance the counter by chosen amounts inside their passes, and the
 * recorded deltas and totals show how the engine measures and clamps them. The fixture switches to
 * the manual counter before each test, switches back afterwards, and points a global frame log at
 * its own vector. The tests cover pass order within frames, quitting, manager registration and
 * memory across Create, Initialize, Shutdown and Destroy, the accessors, too small a memory
 * budget, and a scene whose node moves by the frame time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/math/vector3.h"
#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/component.h"
#include "core/scene_graph/component_manager.h"
#include "core/scene_graph/game_manager.h"
#include "core/scene_graph/scene_graph.h"
#include "platform/win32/windows.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::Component;
using brisnel::GameManager;
using brisnel::ManagerOptions;

// One second in counter ticks, as the frame lengths below use it.
constexpr LONGLONG kSecond = 1'000'000'000;
// Enough for the engine's own allocator and everything it carves.
constexpr std::uint64_t kEngineMemory = 150'000'000;

std::vector<std::string>* g_frames = nullptr;

// Records every pass with the frame's times and drives the clock: the start
// pass takes ten seconds, frame n's update pass takes `frame_lengths[n - 1]`.
struct Recorder : Component {
  void Start() {
    g_frames->push_back("start");
    win32::testing::AdvancePerformanceCounter(10 * kSecond);
  }
  void PrePhysicsUpdate() {
    ++frame;
    g_frames->push_back("pre " + std::to_string(frame));
    // Quitting during frame 3's pre pass still lets that frame's post and update passes run, as
    // the expected log shows.
    if (frame == quit_in_frame) brisnel::GetGameManager()->Quit();
  }
  void PostPhysicsUpdate() { g_frames->push_back("post " + std::to_string(frame)); }
  void Update() {
    g_frames->push_back("update " + std::to_string(frame));
    deltas.push_back(brisnel::GetDeltaTime());
    totals.push_back(brisnel::GetTotalTime());
    // (frame - 1) % 3 cycles through the lengths: frame 1 takes 0.2 s, frame 2 takes 0.02 s, and
    // frame 3 takes 0.2 s.
    win32::testing::AdvancePerformanceCounter(frame_lengths[(frame - 1) % 3]);
  }

  int frame = 0;
  int quit_in_frame = 3;
  LONGLONG frame_lengths[3] = {kSecond / 5, kSecond / 50, kSecond / 5};
  std::vector<float> deltas;
  std::vector<float> totals;
};

class GameManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Switched before Create, so the engine's first clock reading already comes from the manual
    // counter.
    win32::testing::UseManualPerformanceCounter();
    g_frames = &frames_;
  }
  void TearDown() override {
    g_frames = nullptr;
    win32::testing::UseRealPerformanceCounter();
  }
  std::vector<std::string> frames_;
};

TEST_F(GameManagerTest, HeadlessRunPassesFrameByFrameAndQuitFinishesTheFrame) {
  GameManager* engine = GameManager::Create(kEngineMemory);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(brisnel::GetGameManager(), engine);
  engine->Initialize("Marrowfeld: The FPS", 1280, 720, ManagerOptions::Headless());
  // Absent managers stay null; the core ones exist.
  EXPECT_NE(brisnel::GetComponentManager(), nullptr);
  EXPECT_EQ(brisnel::GetWindow(), nullptr);
  EXPECT_EQ(brisnel::GetRenderer(), nullptr);
  EXPECT_EQ(brisnel::GetPhysicsManager(), nullptr);

  Recorder recorder;
  recorder.SetOwner(nullptr, typeid(Recorder));
  brisnel::GetComponentManager()->AddComponent(&recorder);
  engine->Run();

  EXPECT_EQ(frames_,
            (std::vector<std::string>{"start", "pre 1", "post 1", "update 1", "pre 2", "post 2",
                                      "update 2", "pre 3", "post 3", "update 3"}));
  // The first frame counts from the reset after the long start pass; the
  // 0.2 s frame is clamped in the delta but not in the total.
  EXPECT_EQ(recorder.deltas, (std::vector<float>{0.0f, 0.05f, 0.02f}));
  ASSERT_EQ(recorder.totals.size(), 3u);
  EXPECT_FLOAT_EQ(recorder.totals[1], 0.2f);
  EXPECT_FLOAT_EQ(recorder.totals[2], 0.22f);

  // The recorder is a stack object, so it is removed before Shutdown tears down its manager.
  brisnel::GetComponentManager()->RemoveComponent(&recorder);
  engine->Shutdown();
  engine->Destroy();
  // Destroy clears the registration that Create made.
  EXPECT_EQ(brisnel::GetGameManager(), nullptr);
}

TEST_F(GameManagerTest, ShutdownReturnsEveryManagerAndASecondEngineCanRegister) {
  brisnel::testing::AssertCapture capture;
  GameManager* first = GameManager::Create(kEngineMemory);
  ASSERT_NE(first, nullptr);
  brisnel::FreeListAllocator* root = first->GetMemoryManager()->GetRootAllocator();
  // The baseline is taken after Create, so the comparisons below measure only what Initialize
  // allocates.
  const std::uint64_t used_after_create = root->GetUsedMemory();

  first->Initialize("title", 640, 480, ManagerOptions::Headless());
  EXPECT_GT(root->GetUsedMemory(), used_after_create);
  // Only the engine root registers; a second registration is refused.
  EXPECT_FALSE(brisnel::SetGameManager(reinterpret_cast<GameManager*>(&capture)));
  EXPECT_EQ(brisnel::GetGameManager(), first);
  first->Shutdown();
  // The stack of managers went back in reverse order and was returned whole.
  EXPECT_TRUE(capture.assertions().empty());
  // Shutdown gave back exactly what Initialize took from the root allocator.
  EXPECT_EQ(root->GetUsedMemory(), used_after_create);
  first->Destroy();

  // A new engine can register because Destroy cleared the first one.
  GameManager* second = GameManager::Create(kEngineMemory);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(brisnel::GetGameManager(), second);
  second->Initialize("title", 640, 480, ManagerOptions::Headless());
  second->Shutdown();
  second->Destroy();
  EXPECT_TRUE(capture.assertions().empty());
}

TEST_F(GameManagerTest, AccessorsReadTheLatestFrame) {
  GameManager* engine = GameManager::Create(kEngineMemory);
  ASSERT_NE(engine, nullptr);
  engine->Initialize("title", 640, 480, ManagerOptions::Headless());
  EXPECT_EQ(brisnel::GetMemoryManager(), engine->GetMemoryManager());
  EXPECT_EQ(brisnel::GetComponentManager(), engine->GetComponentManager());

  Recorder recorder;
  recorder.quit_in_frame = 2;
  recorder.SetOwner(nullptr, typeid(Recorder));
  brisnel::GetComponentManager()->AddComponent(&recorder);
  engine->Run();
  // After the 0.2 s first frame the second reads the clamped delta.
  EXPECT_EQ(recorder.deltas.back(), 0.05f);
  // The accessors still return the last frame's values after Run has returned.
  EXPECT_EQ(brisnel::GetDeltaTime(), 0.05f);
  EXPECT_FLOAT_EQ(brisnel::GetTotalTime(), 0.2f);

  // GetComponents hands out a copy.
  std::vector<Recorder*> copy = brisnel::GetComponents<Recorder>();
  // Clearing the copy leaves the manager's own list untouched.
  copy.clear();
  EXPECT_EQ(brisnel::GetComponents<Recorder>().size(), 1u);

  brisnel::GetComponentManager()->RemoveComponent(&recorder);
  engine->Shutdown();
  engine->Destroy();
}

TEST_F(GameManagerTest, CreateWithTooLittleMemoryLogsAndReturnsNull) {
  testing::internal::CaptureStdout();
  // Fifty million bytes is below what Create needs, while kEngineMemory's 150 million is enough.
  GameManager* engine = GameManager::Create(50'000'000);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(engine, nullptr);
  EXPECT_NE(out.find("DEBUG LOG: The engine could not be created: not enough memory"),
            std::string::npos);
  // A failed Create leaves no engine registered.
  EXPECT_EQ(brisnel::GetGameManager(), nullptr);
}

}  // namespace

namespace {

// Moves its node along x at one unit per second of (clamped) frame time and
// ends the run after four frames.
struct Mover : brisnel::Component {
  void Update() {
    // The node moves along x by the clamped delta, so each frame's 0.1 s of counter time moves it
    // 0.05 units.
    GetNode()->Translate(brisnel::Vector3(brisnel::GetDeltaTime(), 0.0f, 0.0f));
    win32::testing::AdvancePerformanceCounter(kSecond / 10);
    if (++frames == 4) brisnel::GetGameManager()->Quit();
  }
  int frames = 0;
};

TEST(HeadlessEngine, RunsASceneFrameByFrameAndShutsItDown) {
  win32::testing::UseManualPerformanceCounter();
  brisnel::testing::AssertCapture capture;
  GameManager* engine = GameManager::Create(kEngineMemory);
  ASSERT_NE(engine, nullptr);
  engine->Initialize("scene", 640, 480, ManagerOptions::Headless());
  brisnel::SGNode* parent = brisnel::GetSceneGraph()->AddChild(
      false, brisnel::Vector3(0.0f, 1.0f, 0.0f), brisnel::Vector3(), brisnel::Vector3(1, 1, 1));
  ASSERT_NE(parent, nullptr);
  brisnel::SGNode* child = parent->AddChild(false, brisnel::Vector3(0.0f, 0.0f, 2.0f),
                                            brisnel::Vector3(), brisnel::Vector3(1, 1, 1));
  // Adding through the node registers the component with the manager, so Run updates it.
  Mover* mover = parent->AddComponent<Mover>();
  ASSERT_NE(mover, nullptr);
  engine->Run();
  // Frames of 0, then 0.1 s clamped to 0.05 three times.
  EXPECT_EQ(mover->frames, 4);
  // The child inherits the parent's movement, 0 + 3 × 0.05 = 0.15 along x, and keeps its own local
  // z of 2.
  EXPECT_NEAR(child->GetWorldPosition().GetX().ToFloat(), 0.15f, 1e-6f);
  EXPECT_NEAR(child->GetWorldPosition().GetZ().ToFloat(), 2.0f, 1e-6f);
  engine->Shutdown();
  engine->Destroy();
  win32::testing::UseRealPerformanceCounter();
  EXPECT_TRUE(capture.assertions().empty());
}

}  // namespace
