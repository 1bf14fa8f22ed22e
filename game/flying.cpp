#include "game/flying.h"

#include "core/input/input_manager.h"
#include "core/math/scalar.h"
#include "core/math/vector3.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "platform/win32/windows.h"

namespace brisnel {

namespace {

constexpr float MOVE_SPEED = 10.0f;
constexpr float TURN_SPEED = 2.0f;
constexpr float FAST_FACTOR = 3.0f;
constexpr KEY_TYPE KEY_W = 0x57;
constexpr KEY_TYPE KEY_S = 0x53;
constexpr KEY_TYPE KEY_A = 0x41;
constexpr KEY_TYPE KEY_D = 0x44;
constexpr KEY_TYPE KEY_Q = 0x51;
constexpr KEY_TYPE KEY_E = 0x45;

// Held as the keyboard's own state reports it, not as the input manager
// does, so either Shift or Alt counts however the frame's messages ran.
bool IsHeld(int virtual_key) { return (GetKeyState(virtual_key) & 0x8000) != 0; }

}  // namespace

void Flying::Update() {
  InputManager* input = GetInputManager();
  if (input == nullptr) return;
  SGNode* node = GetNode();

  const float dt = GetDeltaTime();
  Scalar speed = MOVE_SPEED * dt;
  const Scalar turn = TURN_SPEED * dt;
  if (IsHeld(VK_SHIFT) || IsHeld(VK_MENU)) speed = speed * Scalar(FAST_FACTOR);

  // Directions as they were before this frame's turns.
  const Vector3 forward = node->GetForward();
  const Vector3 right = node->GetRight();
  Vector3 movement(0.0f, 0.0f, 0.0f);
  if (input->IsKeyDown(KEY_W)) movement += forward * speed;
  if (input->IsKeyDown(KEY_S)) movement -= forward * speed;
  if (input->IsKeyDown(KEY_D)) movement += right * speed;
  if (input->IsKeyDown(KEY_A)) movement -= right * speed;

  if (input->IsKeyDown(VK_LEFT)) node->RotateY(-turn);
  if (input->IsKeyDown(VK_RIGHT)) node->RotateY(turn);
  if (input->IsKeyDown(VK_UP)) node->RotateX(-turn);
  if (input->IsKeyDown(VK_DOWN)) node->RotateX(turn);
  if (input->IsKeyDown(KEY_Q)) node->RotateZ(-turn);
  if (input->IsKeyDown(KEY_E)) node->RotateZ(turn);

  node->Translate(movement);
}

}  // namespace brisnel
