// The first-person walker: steers the character controller on its node with
// W, S, A and D (Shift runs, Space jumps, C crouches), turns the node and
// pitches the camera below it with the mouse, bobs the camera while walking,
// sways a gun node and shoots by raycast, pushing dynamic bodies it hits.
#pragma once

#include <cstdint>

#include "core/math/scalar.h"
#include "core/scene_graph/component.h"

namespace brisnel {

class CharacterController;
class ImageComponent;
class SGNode;
class TextComponent;
struct Weapon;

class Player : public Component {
 public:
  Player();

  void Start();
  void Update();
  // Frees the weapon record: no component destructor runs.
  void OnRemove() override;

  // Whether a walking key is held.
  bool Move();
  void HeadBob();
  void MouseLook();
  void WeaponSway();
  void Shoot();
  static float Lerp(float a, float b, float t) { return (1.0f - t) * a + t * b; }

 private:
  friend class PlayerTestAccess;

  // The start steps that need the camera's node: the gun below it and the
  // heads-up display, laid out in an interface area of width by height, on it.
  void BuildView(float width, float height);

  Scalar pitch_ = Scalar(90.0f);
  float yaw_sensitivity_ = 0.005f;
  float pitch_sensitivity_ = 0.3f;
  float move_speed_ = 12.0f;
  float max_sprint_multiplier_ = 1.5f;
  float sprint_multiplier_ = 1.0f;
  float sprint_acceleration_ = 0.005f;
  float bob_phase_ = 0.0f;
  float bob_height_ = 0.5f;
  float bob_speed_ = 10.0f;
  float bob_run_multiplier_ = 1.5f;
  float sway_pitch_factor_ = 2.25f;
  float sway_yaw_factor_ = 2.5f;
  float max_sway_pitch_ = 10.0f;
  float max_sway_yaw_ = 10.0f;
  float sway_speed_ = 1.25f;
  std::int32_t movement_state_ = 0;
  CharacterController* character_controller_ = nullptr;
  SGNode* camera_node_ = nullptr;
  SGNode* gun_node_ = nullptr;
  TextComponent* fps_text_ = nullptr;
  ImageComponent* ammo_bar_ = nullptr;
  Weapon* weapon_ = nullptr;
};

}  // namespace brisnel
