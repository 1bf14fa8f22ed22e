// The scene: a tree of nodes with local position, rotation and scale, whose
// world values are computed from the parent's on demand and cached. The root
// (SceneGraph) owns the allocator that every node and component comes from.
#pragma once

#include <cstdint>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "core/math/quaternion.h"
#include "core/math/scalar.h"
#include "core/math/vector3.h"
#include "core/memory/allocators/allocator.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/component.h"
#include "core/scene_graph/component_manager.h"
#include "platform/directxmath/directx_math.h"

namespace brisnel {

// Euler angles are (pitch about x, yaw about y, roll about z); the rotation
// they make applies the roll, then the pitch, then the yaw. Names ending in
// Degrees take or give degrees, all others radians.
class alignas(16) SGNode {
 public:
  // The root: static, identity values, all valid; SceneGraph sets the
  // allocator.
  SGNode();
  // A child of `parent` (which must not be null), registered with it, its
  // world values computed at once.
  SGNode(SGNode* parent, bool is_static, const Vector3& position, const Quaternion& rotation,
         const Vector3& scale);
  // A non-static child with identity values, computed on first read.
  explicit SGNode(SGNode* parent);
  // Releases the node's own lists only; children and components are removed
  // by RemoveAllChildren.
  ~SGNode() = default;

  SGNode(const SGNode&) = delete;
  SGNode& operator=(const SGNode&) = delete;

  // A new child from the scene's allocator, or null when it is full.
  SGNode* AddChild(bool is_static, const Vector3& position, const Vector3& rotation,
                   const Vector3& scale);
  void RegisterChild(SGNode* child);
  // Detaches a child without destroying it.
  void RemoveChild(SGNode* child);
  // Destroys the subtree bottom-up, last child first, then this node's
  // components.
  void RemoveAllChildren();
  // Removes the subtree and the components and detaches the node from its
  // parent; its own memory stays with the caller.
  void Destroy();

  bool IsStatic() const { return is_static_; }
  SGNode* GetParent() const { return parent_; }
  const std::vector<SGNode*>& GetChildren() const { return children_; }

  // Creates, registers and attaches a T (its OnAttach runs, when it has one);
  // null when the scene's allocator is full.
  template <class T>
  T* AddComponent();
  // The first component of exactly type T on this node, or null.
  template <class T>
  T* GetComponent();
  // This node's T, else the first found depth first among the children.
  template <class T>
  T* GetComponentRecursive();
  // Last added first: OnRemove, unregistered, memory back to the allocator.
  // No component destructor runs.
  void RemoveAllComponents();

  const Vector3& GetLocalPosition() const { return local_position_; }
  const Vector3& GetWorldPosition();
  Quaternion GetWorldRotation();
  const Vector3& GetWorldScale();
  // Scale, then rotation, then translation (row vectors).
  const DirectX::XMMATRIX& GetWorldTransform();
  Vector3 GetForward();
  Vector3 GetRight();
  Vector3 GetUp();
  Vector3 GetLocalRotationRadians() const;
  Vector3 GetWorldRotationRadians();
  Vector3 GetLocalRotationDegrees() const;
  Vector3 GetWorldRotationDegrees();

  // Changing a static node is a programming error: each setter breaks into
  // the debugger first.
  void SetPosition(const Vector3& position);
  void SetRotation(const Quaternion& rotation);
  void SetRotationRadians(const Vector3& angles);
  void SetRotationDegrees(const Vector3& angles);
  void SetScale(const Vector3& scale);
  // A move in the parent's space.
  void Translate(const Vector3& offset);
  // The local rotation followed by q, about the parent's axes.
  void Rotate(const Quaternion& q);
  // About the node's own x and z axes, and the parent's y axis, so that
  // repeated yaw and pitch never roll the node.
  void RotateX(const Scalar& angle);
  void RotateY(const Scalar& angle);
  void RotateZ(const Scalar& angle);
  void RotateXDegrees(const Scalar& angle);
  void RotateYDegrees(const Scalar& angle);
  void RotateZDegrees(const Scalar& angle);
  void RotateRadians(const Vector3& angles);
  void RotateDegrees(const Vector3& angles);

 protected:
  Allocator* GetAllocator() const { return allocator_; }
  void SetAllocator(Allocator* allocator) { allocator_ = allocator; }

 private:
  void UpdateWorldPosition();
  void UpdateWorldRotation();
  void UpdateWorldScale();
  void UpdateWorldTransform();
  void InvalidatePosition();
  void InvalidateRotation();
  void InvalidateScale();

  bool is_static_;
  SGNode* parent_;
  std::vector<SGNode*> children_;
  Vector3 local_position_;
  Quaternion local_rotation_;
  Vector3 local_scale_;
  bool world_position_valid_;
  Vector3 world_position_;
  bool world_rotation_valid_;
  Quaternion world_rotation_;
  bool world_scale_valid_;
  Vector3 world_scale_;
  DirectX::XMMATRIX world_transform_;
  bool world_transform_valid_;
  std::vector<Component*> components_;
  Allocator* allocator_;
};

// The root node of the scene; owns the allocator of every node and component.
class SceneGraph : public SGNode {
 public:
  explicit SceneGraph(std::uint64_t allocator_size);
  // Removes the whole scene, then returns the allocator to the memory root.
  ~SceneGraph();
};

template <class T>
T* SGNode::AddComponent() {
  static_assert(std::is_base_of_v<Component, T>);
  if (allocator_ == nullptr) return nullptr;
  T* component = allocator_->New<T>();
  if (component == nullptr) return nullptr;
  component->SetOwner(this, typeid(T));
  components_.push_back(component);
  GetComponentManager()->AddComponent<T>(component);
  if constexpr (requires(T & t) { t.OnAttach(); }) component->OnAttach();
  return component;
}

template <class T>
T* SGNode::GetComponent() {
  for (Component* component : components_) {
    if (component->GetType() == typeid(T)) return static_cast<T*>(component);
  }
  return nullptr;
}

template <class T>
T* SGNode::GetComponentRecursive() {
  if (T* own = GetComponent<T>()) return own;
  for (SGNode* child : children_) {
    if (T* found = child->GetComponentRecursive<T>()) return found;
  }
  return nullptr;
}

}  // namespace brisnel
