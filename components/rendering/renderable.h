// The component that draws a loaded model at its node: one material record
// and one object record per mesh and draw, then the mesh itself.
#pragma once

#include "core/rendering/shader_constants.h"
#include "core/scene_graph/component.h"
#include "platform/directxmath/directx_collision.h"
#include "platform/directxmath/directx_math.h"

namespace brisnel {

class Camera;
class GraphicsContext;
class Model;
struct Material;

class Renderable : public Component {
 public:
  Renderable();

  // Queues itself with the renderer.
  void OnAttach();
  void Start() {}
  // Brings the node's cached world transform up to date.
  void Update();

  void SetModel(Model* model) { model_ = model; }
  Model* GetModel() const { return model_; }
  const DirectX::BoundingBox& GetBounds() const { return bounds_; }

  // Draws every mesh of the model, with the frame's scene pipeline state
  // already set; nothing without a model or a camera.
  void Draw(GraphicsContext& context, Camera* camera);

 private:
  Model* model_;
  DirectX::BoundingBox bounds_;
};

// The records as the shaders read them.
MaterialConstants MakeMaterialConstants(const Material& material);
ObjectConstants MakeObjectConstants(const DirectX::XMMATRIX& world, const Camera& camera);

}  // namespace brisnel
