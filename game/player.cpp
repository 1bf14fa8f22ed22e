/*
 * Drives a first-person player each frame. Start finds the node's character controller and a
 * camera in its subtree, sets the renderer's resolution and, when a camera exists, builds the gun
 * child and the heads-up display on the camera's node. Update then runs Move, HeadBob, MouseLook
 * (which calls WeaponSway), Shoot while ammo remains, crouching and the display refresh, in that
 * order. movement_state_ carries Move's walk or run choice to HeadBob, and weapon_ is the heap
 * record that Shoot counts down and the ammo bar reads; it is created in the constructor and
 * deleted in OnRemove.
 */
#include "game/player.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <typeinfo>

#include "components/interface/image_component.h"
#include "components/interface/text_component.h"
#include "components/physics/character_controller.h"
#include "components/physics/rigidbody_dynamic.h"
#include "components/rendering/camera.h"
#include "core/input/input_manager.h"
#include "core/math/vector3.h"
#include "core/math/vector4.h"
#include "core/physics/physics_manager.h"
#include "core/rendering/renderer.h"
#include "core/resources/resource_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "core/utilities/log.h"
#include "game/weapon.h"
#include "platform/win32/windows.h"

namespace brisnel {

namespace {

constexpr KEY_TYPE KEY_W = 0x57;
constexpr KEY_TYPE KEY_S = 0x53;
constexpr KEY_TYPE KEY_D = 0x44;
constexpr KEY_TYPE KEY_A = 0x41;
constexpr KEY_TYPE KEY_C = 0x43;

// Downward acceleration handed to the controller once in Start; JUMP_VELOCITY is added upward on a
// grounded Space press.
constexpr float GRAVITY = -20.0f;
constexpr float JUMP_VELOCITY = 10.0f;
// Controller heights while C is held and after it is released.
constexpr float CROUCH_HEIGHT = 0.25f;
constexpr float STAND_HEIGHT = 1.0f;
// Pitch bounds in degrees, as pitch_ goes straight into SetRotationDegrees: positive pitch is
// capped at 90 and negative at -70.
constexpr float MAX_PITCH = 90.0f;
constexpr float MIN_PITCH = -70.0f;
// The shot starts 0.8 units ahead of the camera, reaches 1000 units and pushes with 0.1 times its
// unit direction.
constexpr float MUZZLE_DISTANCE = 0.8f;
constexpr float SHOT_RANGE = 1000.0f;
constexpr float SHOT_IMPULSE = 0.1f;
// Gun offset from the camera along the camera's up and right: 6 down, 2 right.
constexpr float GUN_DROP = 6.0f;
constexpr float GUN_SIDE = 2.0f;
// The interface area the heads-up display is laid out in.
constexpr std::int32_t HUD_WIDTH = 1920;
constexpr std::int32_t HUD_HEIGHT = 1080;
// Ammo bar width per shot left and bar height: 10 shots make it 320 wide.
constexpr float BAR_SHOT_WIDTH = 32.0f;
constexpr float BAR_HEIGHT = 16.0f;

// Null when there is no resource manager; the image then gets a null texture.
Texture* HudTexture(const char* path) {
  ResourceManager* resources = GetResourceManager();
  return resources != nullptr ? resources->GetTexture(path) : nullptr;
}

}  // namespace

// The weapon record belongs to this component on the heap, so Update and Shoot rely on OnRemove
// not having run yet.
Player::Player() : weapon_(new Weapon()) {}

// Clearing the pointer after deletion keeps a second OnRemove from deleting it twice.
void Player::OnRemove() {
  delete weapon_;
  weapon_ = nullptr;
}

// Gravity is set only when the controller is found; without it Move still reports held keys but
// moves nothing.
void Player::Start() {
  character_controller_ = GetNode()->GetComponent<CharacterController>();
  if (character_controller_ == nullptr) {
    Log("Character controller not found for player");
  } else {
    character_controller_->SetGravity(GRAVITY);
  }
  Camera* camera = GetNode()->GetComponentRecursive<Camera>();
  // The camera may sit anywhere below the node; its node, not the player's, takes pitch, bob and
  // the display.
  camera_node_ = camera != nullptr ? camera->GetNode() : nullptr;

  // The display is laid out in the interface area, as the renderer reports it
  // back; an engine without a renderer lays it out in the same area.
  float width = static_cast<float>(HUD_WIDTH);
  float height = static_cast<float>(HUD_HEIGHT);
  // The size read back, not the one asked for, places the display: a renderer reporting 1280 by
  // 720 centres the crosshair at 640, 360.
  if (Renderer* renderer = GetRenderer()) {
    renderer->SetResolution(HUD_WIDTH, HUD_HEIGHT);
    width = static_cast<float>(renderer->GetWidth());
    height = static_cast<float>(renderer->GetHeight());
  }

  // Without a camera there is no view to pitch, bob or shoot from, and
  // nothing to hang the gun and the display on.
  if (camera_node_ == nullptr) {
    Log("Camera not found for player");
    return;
  }
  BuildView(width, height);
}

void Player::BuildView(float width, float height) {
  // The gun node is a child of the camera's node, given the camera's world position and rotation;
  // its final offset is applied at the end of this method.
  gun_node_ =
      camera_node_->AddChild(false, camera_node_->GetWorldPosition(),
                             camera_node_->GetWorldRotationRadians(), Vector3(1.0f, 1.0f, 1.0f));
  if (gun_node_ != nullptr) {
    resources::LoadModelIntoNode("../../models/heavy_gun/heavy_gun.obj", gun_node_, false);
  }

  if (auto* crosshair = camera_node_->AddComponent<ImageComponent>()) {
    crosshair->SetTexture(HudTexture("../../textures/cross.png"));
    crosshair->SetSize(Vector3(50.0f, 50.0f, 0.0f));
    // With 1920 by 1080 the point is 960, 540, and the 0.5 pivot puts the middle of the 50 by 50
    // image there.
    crosshair->SetPosition(Vector3(width / 2.0f, height / 2.0f, 0.0f));
    crosshair->SetPivot(Vector3(0.5f, 0.5f, 0.0f));
    crosshair->SetColor(Vector4(1.0f, 1.0f, 1.0f, 0.5f));
  }
  if (auto* overlay = camera_node_->AddComponent<ImageComponent>()) {
    overlay->SetTexture(HudTexture("../../textures/hud.png"));
    // Covers the whole area on layer 1 at quarter opacity.
    overlay->SetSize(Vector3(width, height, 0.0f));
    overlay->SetLayer(1);
    overlay->SetColor(Vector4(1.0f, 1.0f, 1.0f, 0.25f));
  }
  ammo_bar_ = camera_node_->AddComponent<ImageComponent>();
  if (ammo_bar_ != nullptr) {
    ammo_bar_->SetTexture(HudTexture("../../textures/bar.png"));
    ammo_bar_->SetSize(Vector3(BAR_SHOT_WIDTH, BAR_HEIGHT, 1.0f));
    // With pivot 0, 1 this is the bar's lower left corner: at height 1080 it sits at 16, 1064.
    ammo_bar_->SetPosition(Vector3(16.0f, height - 16.0f, 0.0f));
    ammo_bar_->SetLayer(0);
    ammo_bar_->SetColor(Vector4(0.0f, 0.0f, 0.0f, 0.75f));
    ammo_bar_->SetPivot(Vector3(0.0f, 1.0f, 0.0f));
  }
  fps_text_ = camera_node_->AddComponent<TextComponent>();
  if (fps_text_ != nullptr) {
    fps_text_->SetFont("../../font/5thagent.ttf");
    fps_text_->SetFontSize(120.0f);
    fps_text_->SetColor(Vector4(0.0f, 1.0f, 1.0f, 0.5f));
  }

  if (gun_node_ != nullptr) {
    // Two steps, each from the gun's current world position: 6 units against the camera's up, then
    // 2 along its right.
    gun_node_->SetPosition(gun_node_->GetWorldPosition() - camera_node_->GetUp() * GUN_DROP);
    gun_node_->SetPosition(gun_node_->GetWorldPosition() + camera_node_->GetRight() * GUN_SIDE);
  }
}

void Player::Update() {
  InputManager* input = GetInputManager();
  if (input == nullptr) return;

  // When no walking key is held, movement_state_ is reset to 0 and the bob phase stays where it
  // was.
  if (Move()) {
    HeadBob();
  } else {
    movement_state_ = 0;
  }
  MouseLook();
  // At 0 shots Shoot is not called, so ammo runs from 10 down to 0, one press at a time.
  if (weapon_->ammo_ != 0) Shoot();

  if (character_controller_ != nullptr) {
    // Resize runs on every frame C is held; the standing height comes back only on the release
    // frame.
    if (input->IsKeyDown(KEY_C)) {
      character_controller_->Resize(CROUCH_HEIGHT);
    } else if (input->IsKeyReleased(KEY_C)) {
      character_controller_->Resize(STAND_HEIGHT);
    }
  }

  // One picture of the bar per shot left: the texture repeats across it.
  if (ammo_bar_ != nullptr) {
    const auto ammo = static_cast<float>(weapon_->ammo_);
    // U runs from 0 to the shot count, so the texture repeats once per shot, matching the width
    // below: 3 shots give u 0 to 3 and width 96.
    ammo_bar_->SetUvRect(DirectX::XMFLOAT2(0.0f, 0.0f), DirectX::XMFLOAT2(ammo, 1.0f));
    ammo_bar_->SetSize(Vector3(BAR_SHOT_WIDTH * ammo, BAR_HEIGHT, 1.0f));
  }
  // Frame rate as 1 over the frame time: a 0.02 second frame shows 50.000000.
  if (fps_text_ != nullptr) fps_text_->SetText(std::to_string(1.0f / GetDeltaTime()));
}

bool Player::Move() {
  InputManager* input = GetInputManager();
  float speed = move_speed_;
  // The run factor ramps per frame, not per second.
  if (input->IsKeyDown(VK_SHIFT)) {
    movement_state_ = 2;
    // From 1.0, 100 frames of Shift reach the 1.5 cap; without Shift it falls at the same rate
    // back to 1. Speed 12 becomes 18 at full run.
    sprint_multiplier_ =
        std::min(max_sprint_multiplier_, sprint_multiplier_ + sprint_acceleration_);
  } else {
    movement_state_ = 1;
    sprint_multiplier_ = std::max(sprint_multiplier_ - sprint_acceleration_, 1.0f);
  }
  speed *= sprint_multiplier_;

  SGNode* node = GetNode();
  const Vector3 forward = node->GetForward();
  const Vector3 right = node->GetRight();
  bool walking = false;
  // Each held key calls the controller's Move once, so W with D gives two calls in one frame, each
  // at full speed; any held key sets walking, even without a controller.
  auto walk = [&](KEY_TYPE key, const Vector3& velocity) {
    if (!input->IsKeyDown(key)) return;
    walking = true;
    if (character_controller_ != nullptr) character_controller_->Move(velocity);
  };
  walk(KEY_W, forward * speed);
  walk(KEY_S, -forward * speed);
  walk(KEY_D, right * speed);
  walk(KEY_A, -right * speed);

  // A jump needs both the frame Space is pressed and a grounded controller.
  if (character_controller_ != nullptr && input->IsKeyPressed(VK_SPACE) &&
      character_controller_->IsGrounded()) {
    character_controller_->AddVerticalVelocity(Scalar(JUMP_VELOCITY));
  }
  return walking;
}

void Player::HeadBob() {
  const float dt = GetDeltaTime();
  if (movement_state_ == 2) {
    // The phase advances 10 radians per second walking and 15 running.
    bob_phase_ += bob_speed_ * bob_run_multiplier_ * dt;
  } else {
    bob_phase_ += bob_speed_ * dt;
  }
  if (camera_node_ == nullptr) return;
  // Replaces the camera's local position: x and z become 0 and y runs from 0 to 0.5 as the sine
  // goes from -1 to 1; a phase of 0 gives 0.25.
  camera_node_->SetPosition(
      Vector3(0.0f, (std::sin(bob_phase_) + 1.0f) / 2.0f * bob_height_, 0.0f));
}

void Player::MouseLook() {
  const ScreenPoint delta = GetInputManager()->GetMouseDelta();
  // Yaw turns the whole player node, so the walking directions follow it; pitch goes to the camera
  // alone.
  GetNode()->RotateY(Scalar(yaw_sensitivity_ * static_cast<float>(delta.x)));

  // 0.3 degrees per mouse unit: a delta of 10 adds 3.
  pitch_ += Scalar(pitch_sensitivity_ * static_cast<float>(delta.y));
  // Example: pitch 88 plus 6 gives 94, capped to 90; -68 minus 6 gives -74, raised to -70.
  if (pitch_.ToFloat() > 0.0f) {
    pitch_ = Scalar(std::min(pitch_.ToFloat(), MAX_PITCH));
  } else {
    pitch_ = Scalar(std::max(pitch_.ToFloat(), MIN_PITCH));
  }
  if (camera_node_ != nullptr)
    camera_node_->SetRotationDegrees(Vector3(pitch_, Scalar(0.0f), Scalar(0.0f)));
  WeaponSway();
}

void Player::WeaponSway() {
  if (gun_node_ == nullptr) return;
  const ScreenPoint delta = GetInputManager()->GetMouseDelta();
  const float yaw_target =
      std::clamp(static_cast<float>(delta.x) * sway_yaw_factor_, -max_sway_yaw_, max_sway_yaw_);
  const float pitch_target = std::clamp(static_cast<float>(delta.y) * sway_pitch_factor_,
                                        -max_sway_pitch_, max_sway_pitch_);
  // At 0.016 seconds t is 0.02, so the gun turns 2% of the way to the target each frame and eases
  // back to level once the mouse stops.
  const float t = GetDeltaTime() * sway_speed_;
  const Vector3 rotation = gun_node_->GetLocalRotationDegrees();
  gun_node_->SetRotationDegrees(Vector3(Lerp(rotation.GetX().ToFloat(), pitch_target, t),
                                        Lerp(rotation.GetY().ToFloat(), yaw_target, t), 0.0f));
}

void Player::Shoot() {
  if (!GetInputManager()->IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) return;
  // The shot is counted before the camera and physics checks, so a click spends a shot even when
  // no ray is cast.
  weapon_->ammo_ -= 1;

  // The shot leaves from the camera; without one there is nothing to aim.
  PhysicsManager* physics = GetPhysicsManager();
  if (camera_node_ == nullptr || physics == nullptr) return;
  const Vector3 direction = camera_node_->GetForward().Normalize();
  const Vector3 origin = camera_node_->GetWorldPosition() + direction * MUZZLE_DISTANCE;
  physx::PxRaycastBuffer hit;
  // A ray that hits nothing within range ends the shot.
  if (!physics->Raycast(hit, origin, direction, SHOT_RANGE)) return;
  Component* target = physics->GetHitComponent(hit);
  // Only a hit component whose GetType equals RigidbodyDynamic's type is pushed.
  if (target != nullptr && target->GetType() == typeid(RigidbodyDynamic)) {
    // The impulse is 0.1 along the shot direction, applied at the hit point.
    static_cast<RigidbodyDynamic*>(target)->AddImpulseAtPosition(direction * SHOT_IMPULSE,
                                                                 Vector3(hit.block.position));
  }
}

}  // namespace brisnel
