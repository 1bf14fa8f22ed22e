/*
 * Draws the meshes of a Renderable's model, and adds the component to the renderer's list on
 * attach when a game manager exists. Draw walks the model's meshes, given a camera. For each mesh
 * it takes an object slot and a material slot from the renderer and fills them with records from
 * MakeMaterialConstants and MakeObjectConstants. It then binds their GPU addresses and the six
 * texture tables, and draws the mesh.
 */
#include "components/rendering/renderable.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "components/rendering/camera.h"
#include "core/math/mat44.h"
#include "core/rendering/graphics_context.h"
#include "core/rendering/renderer.h"
#include "core/rendering/upload_buffer.h"
#include "core/resources/material.h"
#include "core/resources/mesh.h"
#include "core/resources/model.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"

namespace brisnel {
namespace {

// Root parameters of the default root signature.
constexpr std::uint32_t OBJECT_PARAMETER = 0;
constexpr std::uint32_t MATERIAL_PARAMETER = 2;
constexpr std::uint32_t EMISSIVE_MAP_PARAMETER = 4;
constexpr std::uint32_t AMBIENT_MAP_PARAMETER = 5;
constexpr std::uint32_t DIFFUSE_MAP_PARAMETER = 6;
constexpr std::uint32_t SPECULAR_MAP_PARAMETER = 7;
constexpr std::uint32_t SHININESS_MAP_PARAMETER = 8;
constexpr std::uint32_t NORMAL_MAP_PARAMETER = 9;

// Material colours come with three components, but the records want four, so alpha is fixed at 1.
DirectX::XMFLOAT4 Opaque(const DirectX::XMFLOAT3& c) { return {c.x, c.y, c.z, 1.0f}; }

}  // namespace

Renderable::Renderable() : model_(nullptr), bounds_() {}

void Renderable::OnAttach() {
  if (GetGameManager() == nullptr) return;
  if (Renderer* renderer = GetRenderer()) renderer->AddRenderable(this);
}

void Renderable::Update() {
  if (SGNode* node = GetNode()) node->GetWorldPosition();
}

MaterialConstants MakeMaterialConstants(const Material& material) {
  MaterialConstants record;
  // Global ambient, opacity, specular power and the other scalar terms are the same for every
  // material; only the colours and the texture flags come from it.
  record.GlobalAmbient = {0.2f, 0.2f, 0.2f, 1.0f};
  record.AmbientColor = Opaque(material.ambient_reflectance);
  record.EmissiveColor = Opaque(material.emissive_color);
  record.DiffuseColor = Opaque(material.diffuse_color);
  record.SpecularColor = Opaque(material.specular_color);
  record.Reflectance = Opaque(material.ambient_reflectance);
  record.Opacity = 1.0f;
  record.SpecularPower = 5.0f;
  record.IndexOfRefraction = 1.0f;
  record.HasAmbientTexture = material.use_ambient_map ? 1 : 0;
  record.HasEmissiveTexture = material.use_emissive_map ? 1 : 0;
  record.HasDiffuseTexture = material.use_diffuse_map ? 1 : 0;
  record.HasSpecularTexture = material.use_specular_map ? 1 : 0;
  // Kept at 0 to match Draw, which always binds the shininess table to the default texture.
  record.HasSpecularPowerTexture = 0;
  record.HasNormalTexture = material.use_normal_map ? 1 : 0;
  record.HasBumpTexture = 0;
  record.HasOpacityTexture = 0;
  record.BumpIntensity = 1.0f;
  record.SpecularScale = 1.0f;
  record.AlphaThreshold = 0.05f;
  record.Padding = {0.0f, 0.0f};
  return record;
}

// DirectXMath multiplies row vectors on the left, so world times view places the object first and
// then views it.
ObjectConstants MakeObjectConstants(const DirectX::XMMATRIX& world, const Camera& camera) {
  ObjectConstants record;
  DirectX::XMStoreFloat4x4(&record.gWorld, world);
  DirectX::XMStoreFloat4x4(&record.gWorldView, DirectX::XMMatrixMultiply(world, camera.GetView()));
  DirectX::XMStoreFloat4x4(&record.gWorldViewProj,
                           DirectX::XMMatrixMultiply(world, camera.GetViewProjection()));
  return record;
}

void Renderable::Draw(GraphicsContext& context, Camera* camera) {
  // A renderable without a model, a camera or a node draws nothing.
  if (model_ == nullptr || camera == nullptr || GetNode() == nullptr) return;
  Renderer* renderer = GetRenderer();
  const Mat44 node_world(GetNode()->GetWorldTransform());
  DescriptorHeap& heap = renderer->GetCbvSrvUavHeap();
  // A map that is not used, or not made, reads as white: no table is ever
  // left unbound or bound to another mesh's map.
  auto bind_map = [&](std::uint32_t parameter, bool use, Texture* map) {
    D3D12_GPU_DESCRIPTOR_HANDLE handle = renderer->GetDefaultTextureHandle();
    if (use && map != nullptr && map->GetDescriptorIndex() >= 0) {
      handle = heap.GetGPUHandle(static_cast<std::uint32_t>(map->GetDescriptorIndex()));
    }
    context.SetDescriptorTable(parameter, handle);
  };

  // Meshes without a material are drawn with a default-built one, made once per Draw call.
  const Material default_material;
  for (const std::pair<Mesh*, Mat44>& entry : model_->GetMeshes()) {
    Mesh* mesh = entry.first;
    if (mesh == nullptr) continue;
    if (!mesh->IsCreated()) mesh->Create();

    std::uint32_t object_slot = 0;
    std::uint32_t material_slot = 0;
    // When the renderer hands out no more slots, this model's remaining meshes are skipped in this
    // call.
    if (!renderer->TakeDrawSlots(&object_slot, &material_slot)) return;

    const Material& material =
        mesh->GetMaterial() != nullptr ? *mesh->GetMaterial() : default_material;
    // Each mesh writes its own slot, even when meshes share a material, so no earlier draw's
    // record is overwritten before the GPU reads it.
    renderer->GetMaterialConstants()->CopyData(material_slot, MakeMaterialConstants(material));
    // The matrix stored with each mesh is combined with the node's world transform, which is read
    // once before the loop. For example, a mesh offset by (1,0,0) on a node at (0,5,0) is drawn at
    // (1,5,0).
    const Mat44 world = entry.second * node_world;
    renderer->GetObjectConstants()->CopyData(object_slot,
                                             MakeObjectConstants(world.GetXMMATRIX(), *camera));

    context.SetConstantBuffer(OBJECT_PARAMETER,
                              renderer->GetObjectConstants()->GetGPUVirtualAddress(object_slot));
    context.SetConstantBuffer(
        MATERIAL_PARAMETER, renderer->GetMaterialConstants()->GetGPUVirtualAddress(material_slot));
    bind_map(EMISSIVE_MAP_PARAMETER, material.use_emissive_map, material.emissive_map);
    bind_map(AMBIENT_MAP_PARAMETER, material.use_ambient_map, material.ambient_map);
    bind_map(DIFFUSE_MAP_PARAMETER, material.use_diffuse_map, material.diffuse_map);
    bind_map(SPECULAR_MAP_PARAMETER, material.use_specular_map, material.specular_map);
    // The shader never reads the shininess map: its flag is always 0.
    bind_map(SHININESS_MAP_PARAMETER, false, nullptr);
    bind_map(NORMAL_MAP_PARAMETER, material.use_normal_map, material.normal_map);
    // Drawn only after both records and all six tables are bound, since the draw reads them.
    mesh->Draw(context);
  }
}

}  // namespace brisnel
