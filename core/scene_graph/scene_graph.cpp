/*
 * Implements the scene tree's nodes. Each node keeps a local position, rotation and scale, and
 * caches world values that are recomputed from the parent's only when a flag marks them stale.
 * Setters change a local value and clear flags down the subtree, stopping where a flag is already
 * clear. Getters recompute lazily, pulling the parent's world values first. Nodes and components
 * are built in the root SceneGraph's allocator, which every child copies from its parent, and are
 * torn down bottom-up before that allocator goes back to the memory root.
 */
#include "core/scene_graph/scene_graph.h"

#include <algorithm>
#include <cstddef>

#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/utilities/assert.h"
#include "core/utilities/log.h"
#include "platform/win32/windows.h"

namespace brisnel {
namespace {

// Converts x, y and z each on its own, so a degree triple (90, 0, 180) becomes (pi/2, 0, pi).
Vector3 ToRadians(const Vector3& degrees) {
  return Vector3(degrees.GetX().ToRadians(), degrees.GetY().ToRadians(),
                 degrees.GetZ().ToRadians());
}

Vector3 ToDegrees(const Vector3& radians) {
  return Vector3(radians.GetX().ToDegrees(), radians.GetY().ToDegrees(),
                 radians.GetZ().ToDegrees());
}

}  // namespace

SGNode::SGNode()
    : is_static_(true),
      parent_(nullptr),
      local_position_(0.0f, 0.0f, 0.0f),
      local_rotation_(),
      local_scale_(1.0f, 1.0f, 1.0f),
      world_position_valid_(true),
      world_position_(local_position_),
      world_rotation_valid_(true),
      world_rotation_(local_rotation_),
      world_scale_valid_(true),
      world_scale_(local_scale_),
      world_transform_(DirectX::XMMatrixIdentity()),
      world_transform_valid_(true),
      allocator_(nullptr) {}

// Every child takes its parent's allocator, so a whole tree shares the one the SceneGraph created.
SGNode::SGNode(SGNode* parent, bool is_static, const Vector3& position, const Quaternion& rotation,
               const Vector3& scale)
    : is_static_(false),
      parent_(parent),
      world_position_valid_(false),
      world_rotation_valid_(false),
      world_scale_valid_(false),
      world_transform_(DirectX::XMMatrixIdentity()),
      world_transform_valid_(false),
      allocator_(parent->allocator_) {
  parent->RegisterChild(this);
  local_position_ = position;
  local_rotation_ = rotation;
  local_scale_ = scale;
  UpdateWorldTransform();
  // Only now: a static node computes its world values this once, and the
  // recomputations refuse static nodes.
  is_static_ = is_static;
  // A static child under a non-static parent would be reached by that parent's rotation or scale
  // invalidation, which breaks into the debugger on static nodes.
  BRISNEL_ASSERT(is_static == false || parent_ == nullptr || parent->IsStatic() == true);
}

// Leaves every flag clear, so the first read of any world value computes it from the parent.
SGNode::SGNode(SGNode* parent)
    : is_static_(false),
      parent_(parent),
      local_position_(0.0f, 0.0f, 0.0f),
      local_rotation_(),
      local_scale_(1.0f, 1.0f, 1.0f),
      world_position_valid_(false),
      world_rotation_valid_(false),
      world_scale_valid_(false),
      world_transform_(DirectX::XMMatrixIdentity()),
      world_transform_valid_(false),
      allocator_(parent->allocator_) {
  parent->RegisterChild(this);
}

SGNode* SGNode::AddChild(bool is_static, const Vector3& position, const Vector3& rotation,
                         const Vector3& scale) {
  // A null allocator means the SceneGraph could not reserve its memory; the Euler angles, in
  // radians, become a quaternion here.
  if (allocator_ == nullptr) return nullptr;
  return allocator_->New<SGNode>(this, is_static, position, Quaternion(rotation), scale);
}

void SGNode::RegisterChild(SGNode* child) { children_.push_back(child); }

void SGNode::RemoveChild(SGNode* child) {
  auto found_child = std::find(children_.begin(), children_.end(), child);
  // The assertion may return under a test handler, so the guard keeps erase from being given
  // end().
  BRISNEL_ASSERT(found_child != children_.end());
  if (found_child == children_.end()) return;
  children_.erase(found_child);
}

void SGNode::RemoveAllChildren() {
  // Counted once: each pass takes the last child, empties its subtree, then frees it, so the tree
  // is freed leaves first and the list never shifts.
  const std::size_t count = children_.size();
  for (std::size_t i = 0; i < count; ++i) {
    SGNode* child = children_.back();
    child->RemoveAllChildren();
    // Only after the child's own children and components are gone, as they all live in the same
    // allocator.
    allocator_->Delete(child);
    children_.pop_back();
  }
  RemoveAllComponents();
}

void SGNode::Destroy() {
  RemoveAllChildren();
  RemoveAllComponents();
  // The node is only unlinked from its parent; its own memory is not returned here.
  if (parent_ != nullptr) parent_->RemoveChild(this);
}

void SGNode::RemoveAllComponents() {
  const std::size_t count = components_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Component* component = components_.back();
    // OnRemove runs while the component is still registered and still on the node.
    component->OnRemove();
    GetComponentManager()->RemoveComponent(component);
    // The block starts at the complete object, wherever Component sits in it.
    allocator_->Deallocate(dynamic_cast<void*>(component));
    components_.pop_back();
  }
}

const Vector3& SGNode::GetWorldPosition() {
  // Recomputed only after an invalidation, otherwise served from the cache.
  if (!world_position_valid_) UpdateWorldPosition();
  return world_position_;
}

Quaternion SGNode::GetWorldRotation() {
  if (!world_rotation_valid_) UpdateWorldRotation();
  return world_rotation_;
}

const Vector3& SGNode::GetWorldScale() {
  if (!world_scale_valid_) UpdateWorldScale();
  return world_scale_;
}

const DirectX::XMMATRIX& SGNode::GetWorldTransform() {
  if (!world_transform_valid_) UpdateWorldTransform();
  return world_transform_;
}

// Local +z, +x and +y turned by the world rotation give the node's axes in world space.
Vector3 SGNode::GetForward() { return GetWorldRotation() * Vector3(0.0f, 0.0f, 1.0f); }
Vector3 SGNode::GetRight() { return GetWorldRotation() * Vector3(1.0f, 0.0f, 0.0f); }
Vector3 SGNode::GetUp() { return GetWorldRotation() * Vector3(0.0f, 1.0f, 0.0f); }

// ToEuler gives radians; the Degrees variants convert this result.
Vector3 SGNode::GetLocalRotationRadians() const { return local_rotation_.ToEuler(); }
Vector3 SGNode::GetWorldRotationRadians() { return GetWorldRotation().ToEuler(); }
Vector3 SGNode::GetLocalRotationDegrees() const { return ToDegrees(GetLocalRotationRadians()); }
Vector3 SGNode::GetWorldRotationDegrees() { return ToDegrees(GetWorldRotationRadians()); }

void SGNode::SetPosition(const Vector3& position) {
  if (is_static_) DebugBreak();
  local_position_ = position;
  InvalidatePosition();
}

void SGNode::SetRotation(const Quaternion& rotation) {
  if (is_static_) DebugBreak();
  local_rotation_ = rotation;
  InvalidateRotation();
}

void SGNode::SetRotationRadians(const Vector3& angles) {
  if (is_static_) DebugBreak();
  SetRotation(Quaternion(angles));
}

void SGNode::SetRotationDegrees(const Vector3& angles) {
  if (is_static_) DebugBreak();
  SetRotation(Quaternion(ToRadians(angles)));
}

void SGNode::SetScale(const Vector3& scale) {
  if (is_static_) DebugBreak();
  local_scale_ = scale;
  InvalidateScale();
}

// Goes through SetPosition, so the static check and the invalidation both apply.
void SGNode::Translate(const Vector3& offset) { SetPosition(local_position_ + offset); }

void SGNode::Rotate(const Quaternion& q) { SetRotation(local_rotation_ * q); }

void SGNode::RotateX(const Scalar& angle) {
  // The node's own x axis in parent space; applied after the local rotation, this pitches about
  // the node itself.
  const Vector3 axis = local_rotation_ * Vector3(1.0f, 0.0f, 0.0f);
  Rotate(Quaternion(axis, angle));
}

// The parent's y axis, so the yaw stays level whatever the pitch.
void SGNode::RotateY(const Scalar& angle) { Rotate(Quaternion(Vector3(0.0f, 1.0f, 0.0f), angle)); }

void SGNode::RotateZ(const Scalar& angle) {
  const Vector3 axis = local_rotation_ * Vector3(0.0f, 0.0f, 1.0f);
  Rotate(Quaternion(axis, angle));
}

void SGNode::RotateXDegrees(const Scalar& angle) { RotateX(angle.ToRadians()); }
void SGNode::RotateYDegrees(const Scalar& angle) { RotateY(angle.ToRadians()); }
void SGNode::RotateZDegrees(const Scalar& angle) { RotateZ(angle.ToRadians()); }

void SGNode::RotateRadians(const Vector3& angles) {
  const Quaternion yaw(Vector3(0.0f, 1.0f, 0.0f), angles.GetY());
  // Pitch and roll are turned into the node's frame and made one rotation, which is applied before
  // the yaw about the parent's y.
  const Vector3 turned = local_rotation_ * Vector3(angles.GetX(), Scalar(0.0f), angles.GetZ());
  const Quaternion pitch_and_roll(turned);
  Rotate(pitch_and_roll * yaw);
}

void SGNode::RotateDegrees(const Vector3& angles) { RotateRadians(ToRadians(angles)); }

void SGNode::UpdateWorldPosition() {
  if (parent_ == nullptr) {
    world_position_ = local_position_;
  } else {
    // The parent's scale does not stretch the child's offset.
    const Vector3 parent_position = parent_->GetWorldPosition();
    // Example: parent at (10, 0, 0) with identity rotation and scale (2, 2, 2), child offset (1,
    // 0, 0), gives a world position of (11, 0, 0), not (12, 0, 0).
    world_position_ = parent_position + parent_->GetWorldRotation() * local_position_;
  }
  world_position_valid_ = true;
}

void SGNode::UpdateWorldRotation() {
  if (is_static_) DebugBreak();
  // The local rotation is applied first, then the parent's world rotation, since a * b means a
  // followed by b.
  world_rotation_ =
      parent_ == nullptr ? local_rotation_ : local_rotation_ * parent_->GetWorldRotation();
  world_rotation_valid_ = true;
}

void SGNode::UpdateWorldScale() {
  if (is_static_) DebugBreak();
  // The product is taken down the chain, so parent (2, 2, 2) and local (1, 3, 1) give (2, 6, 2).
  world_scale_ = parent_ == nullptr ? local_scale_ : parent_->GetWorldScale() * local_scale_;
  world_scale_valid_ = true;
}

void SGNode::UpdateWorldTransform() {
  if (is_static_) DebugBreak();
  // Read through the getters, so any stale part is recomputed first.
  const Vector3 position = GetWorldPosition();
  const Quaternion rotation = GetWorldRotation();
  const Vector3 scale = GetWorldScale();
  world_transform_ = DirectX::XMMatrixMultiply(
      DirectX::XMMatrixMultiply(DirectX::XMMatrixScalingFromVector(scale.GetXMVECTOR()),
                                DirectX::XMMatrixRotationQuaternion(rotation.GetXMVECTOR())),
      DirectX::XMMatrixTranslationFromVector(position.GetXMVECTOR()));
  world_transform_valid_ = true;
}

// An invalidation stops at a node whose flag is already clear: its subtree
// was invalidated when the flag was cleared.
void SGNode::InvalidatePosition() {
  if (!world_position_valid_) return;
  world_transform_valid_ = false;
  world_position_valid_ = false;
  for (SGNode* child : children_) child->InvalidatePosition();
}

void SGNode::InvalidateRotation() {
  if (is_static_) DebugBreak();
  if (!world_rotation_valid_) return;
  world_transform_valid_ = false;
  world_rotation_valid_ = false;
  // A child's world position is its offset turned by this rotation.
  for (SGNode* child : children_) {
    child->InvalidatePosition();
    child->InvalidateRotation();
  }
}

void SGNode::InvalidateScale() {
  if (is_static_) DebugBreak();
  if (!world_scale_valid_) return;
  world_transform_valid_ = false;
  world_scale_valid_ = false;
  // Scale never reaches a child's position, so only the children's scale flags are cleared.
  for (SGNode* child : children_) child->InvalidateScale();
}

SceneGraph::SceneGraph(std::uint64_t allocator_size) : SGNode() {
  // A failed allocator is only logged; AddChild and AddComponent then return null.
  SetAllocator(GetMemoryManager()->CreateAllocator<FreeListAllocator>(allocator_size));
  if (GetAllocator() == nullptr) Log("The scene graph could not reserve memory for its nodes");
}

SceneGraph::~SceneGraph() {
  if (GetAllocator() == nullptr) return;
  // Every node and component lives in this allocator, so all are removed, the root's own
  // components included, before it is destroyed.
  RemoveAllChildren();
  GetMemoryManager()->DestroyAllocator(GetAllocator());
  SetAllocator(nullptr);
}

}  // namespace brisnel
