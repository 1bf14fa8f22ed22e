/*
 * Picks the scene model from the configured list and builds the demo scene graph around it under
 * the engine's root. BuildDemoScene adds, in order, the scaled scene model, a ground plane
 * carrying the audio source and shot sound, a player node with a camera child and either free
 * flight or a walking controller, then a lamp with a point light. A failed player or lamp node
 * ends the build early; the other failed steps only skip their own part.
 */
#include "game/demo_scene.h"

#include "components/physics/character_controller.h"
#include "components/physics/static_plane.h"
#include "components/rendering/camera.h"
#include "components/rendering/light.h"
#include "components/rendering/renderable.h"
#include "core/audio/audio_source.h"
#include "core/config/runtime_settings.h"
#include "core/input/input_manager.h"
#include "core/math/scalar.h"
#include "core/math/vector3.h"
#include "core/math/vector4.h"
#include "core/resources/resource_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "core/utilities/log.h"
#include "game/flying.h"
#include "game/player.h"
#include "game/point_light_controller.h"
#include "game/raycast_shoot_dynamics.h"
#include "game/shooting_sound.h"

namespace brisnel {

namespace {

// Scale for the scene model on every axis: a model 200 units wide ends up 10 units wide.
constexpr float SCENE_SCALE = 0.05f;
// Sixty degrees.
constexpr float FIELD_OF_VIEW = 1.0471979f;
// Near clip distance for the player camera; the lamp's range below is in the same scene units.
constexpr float NEAR_PLANE = 0.01f;
constexpr float LIGHT_RANGE = 250.0f;

// Adds a child of parent at position with zero rotation and unit scale, and returns what AddChild
// returns, which callers test for null.
SGNode* AddNode(SGNode* parent, const Vector3& position) {
  return parent->AddChild(false, position, Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 1.0f, 1.0f));
}

}  // namespace

// Example: with scenes {"a.obj", "b.fbx"}, index 1 gives "b.fbx" and index 7 logs and gives
// "a.obj"; the empty case returns nullopt so the caller can shut down.
std::optional<std::string> ChooseScene(const std::vector<std::string>& scenes,
                                       std::uint32_t index) {
  if (scenes.empty()) {
    Log("No scene model (.obj or .fbx) was found under ../../models/; the game cannot start");
    return std::nullopt;
  }
  if (index >= scenes.size()) {
    Log("Scene " + std::to_string(index) + " is not in the list; using the first");
    index = 0;
  }
  return scenes[index];
}

void BuildDemoScene(const RuntimeSettings& settings, const std::string& scene) {
  SGNode* root = GetSceneGraph();

  // The scene model, at a twentieth of its size. A file that cannot be
  // imported ends the program in the loader.
  ResourceManager* resources = GetResourceManager();
  // Without a resource manager the model pointer is null, and the renderable is given a null model
  // rather than the build stopping.
  Model* scene_model = resources != nullptr ? resources->GetModel(scene) : nullptr;
  SGNode* model = AddNode(root, Vector3(0.0f, 0.0f, 0.0f));
  if (model != nullptr) {
    model->SetScale(Vector3(SCENE_SCALE, SCENE_SCALE, SCENE_SCALE));
    if (auto* renderable = model->AddComponent<Renderable>()) renderable->SetModel(scene_model);
  }

  // The cursor is locked only when the settings ask for it and an input manager exists.
  if (settings.mouse_lock && GetInputManager() != nullptr) GetInputManager()->LockCursor();

  // The ground plane y = 0, which also carries the shot sound.
  SGNode* ground = AddNode(root, Vector3(0.0f, 0.0f, 0.0f));
  if (ground != nullptr) ground->AddComponent<StaticPlane>();
  AddNode(root, Vector3(0.0f, 0.0f, 0.0f));
  if (ground != nullptr) {
    ground->AddComponent<AudioSource>();
    ground->AddComponent<ShootingSound>();
  }

  SGNode* player = AddNode(root, Vector3(0.0f, 0.0f, 0.0f));
  // A failed player node ends the build here, so no camera, controller or lamp is added.
  if (player == nullptr) return;
  player->AddComponent<RaycastShootDynamics>();
  // One unit above the ground plane; the eye child sits 0.4 higher, putting the camera at y = 1.4
  // until something moves it.
  player->SetPosition(Vector3(0.0f, 1.0f, 0.0f));
  if (SGNode* eye = AddNode(player, Vector3(0.0f, 0.4f, 0.0f))) {
    if (auto* camera = eye->AddComponent<Camera>()) {
      camera->SetFieldOfView(FIELD_OF_VIEW);
      camera->SetNearPlane(NEAR_PLANE);
    }
  }
  // Free camera gets Flying alone; otherwise the CharacterController goes on first, on the same
  // node where Player::Start looks it up.
  if (settings.free_camera) {
    player->AddComponent<Flying>();
  } else {
    player->AddComponent<CharacterController>();
    player->AddComponent<Player>();
  }

  SGNode* lamp = AddNode(root, Vector3(0.0f, 0.0f, 0.0f));
  if (lamp == nullptr) return;
  Light* light = lamp->AddComponent<Light>();
  lamp->AddComponent<PointLightController>();
  // The PointLightController is already attached when the light fails; its Update does nothing
  // while the node has no Light.
  if (light == nullptr) return;
  light->SetType(LightTypePoint);
  light->SetColor(Vector4(1.0f, 1.0f, 1.0f, 1.0f));
  // The controller's Update sets this node's position each frame (y = 3, x swinging), so this
  // height of 50 holds only until then.
  lamp->SetPosition(Vector3(0.0f, 50.0f, 0.0f));
  light->SetFalloffStart(Scalar(0.0f));
  light->SetRange(Scalar(LIGHT_RANGE));
  light->SetDirection(Vector3(-1.0f, -0.5f, -1.0f).Normalize());
}

}  // namespace brisnel
