// A spatial index of objects with axis-aligned bounds, for frustum culling:
// each node covers a box, and building moves every object that fits wholly
// inside one of the box's eight octants down into a child for that octant.
// Queries collect the objects whose bounds meet a frustum, skipping whole
// subtrees whose boxes miss it. The renderer's tree indexes renderables; any
// type with `DirectX::BoundingBox GetBounds() const` can be indexed.
#pragma once

#include <cstdint>
#include <queue>
#include <utility>
#include <vector>

#include "core/rendering/debug_volume.h"
#include "platform/directxmath/directx_collision.h"
#include "platform/directxmath/directx_math.h"

namespace brisnel {

class Renderable;

template <class Object>
class BasicOctree {
 public:
  // Depth of the deepest node a build makes (the root is at depth 0):
  // objects whose bounds keep fitting into ever smaller octants, such as
  // coincident bounds without extent, stop there.
  static constexpr int MAX_DEPTH = 16;

  BasicOctree()
      : region_(DirectX::XMFLOAT3(0.0f, 0.0f, 0.0f), DirectX::XMFLOAT3(0.0f, 0.0f, 0.0f)) {}
  explicit BasicOctree(const DirectX::BoundingBox& region) : region_(region) {}
  BasicOctree(const DirectX::BoundingBox& region, std::vector<Object*> objects)
      : region_(region), objects_(std::move(objects)) {}
  // Destroys the subtree; the objects belong to others.
  ~BasicOctree() { DeleteChildren(); }

  BasicOctree(const BasicOctree&) = delete;
  BasicOctree& operator=(const BasicOctree&) = delete;

  // Subdivides recursively. A node that already has children first takes
  // their objects back, so a rebuild loses and repeats nothing.
  void BuildTree() {
    if (has_children_) {
      std::vector<Object*> gathered;
      for (BasicOctree* child : children_) {
        if (child != nullptr) child->GatherObjects(gathered);
      }
      DeleteChildren();
      objects_.insert(objects_.end(), gathered.begin(), gathered.end());
    }
    if (objects_.size() < 2 || Depth() >= MAX_DEPTH) return;

    DirectX::BoundingBox octants[8];
    GetOctants(octants);

    // Each object goes into the first octant that holds it, so that it lives
    // in one node only and a query returns it once, even when its bounds lie
    // flat on a face that two octants share.
    std::vector<Object*> lists[8];
    std::vector<Object*> staying;
    for (Object* object : objects_) {
      const DirectX::BoundingBox bounds = object->GetBounds();
      int target = -1;
      for (int i = 0; i < 8 && target < 0; ++i) {
        if (octants[i].Contains(bounds) == DirectX::CONTAINS) target = i;
      }
      if (target < 0) {
        staying.push_back(object);
      } else {
        lists[target].push_back(object);
      }
    }
    objects_ = std::move(staying);

    for (int i = 0; i < 8; ++i) {
      if (lists[i].empty()) continue;
      children_[i] = CreateNode(octants[i], std::move(lists[i]));
      children_[i]->BuildTree();
      active_nodes_ |= static_cast<std::uint8_t>(1u << i);
      has_children_ = true;
    }
  }

  // A new child of this node; null for an empty list.
  BasicOctree* CreateNode(const DirectX::BoundingBox& region, std::vector<Object*> objects) {
    if (objects.empty()) return nullptr;
    BasicOctree* node = new BasicOctree(region, std::move(objects));
    node->parent_ = this;
    return node;
  }

  // Appends the objects of the subtree whose bounds meet the frustum: a
  // node's own objects in order, then its children's in octant order.
  void GetIntersection(const DirectX::BoundingFrustum& frustum, std::vector<Object*>& out) const {
    Query(out, [&frustum](const DirectX::BoundingBox& box) { return frustum.Intersects(box); });
  }

  // The same against the convex volume of six planes (normals outwards), in
  // the caller's order.
  void XM_CALLCONV GetIntersection(DirectX::FXMVECTOR plane0, DirectX::FXMVECTOR plane1,
                                   DirectX::FXMVECTOR plane2, DirectX::GXMVECTOR plane3,
                                   DirectX::HXMVECTOR plane4, DirectX::HXMVECTOR plane5,
                                   std::vector<Object*>& out) const {
    const DirectX::XMVECTOR p[6] = {plane0, plane1, plane2, plane3, plane4, plane5};
    Query(out, [&p](const DirectX::BoundingBox& box) {
      return box.ContainedBy(p[0], p[1], p[2], p[3], p[4], p[5]) != DirectX::DISJOINT;
    });
  }

  // Queues an object for the next UpdateTree of any tree.
  static void Enqueue(Object* object) { pending_.push(object); }

  // Moves the queued objects into this node, then builds.
  void UpdateTree() {
    while (!pending_.empty()) {
      objects_.push_back(pending_.front());
      pending_.pop();
    }
    BuildTree();
  }

  // Grows the region to enclose the objects' bounds.
  void FindEnclosingBox() {
    DirectX::XMFLOAT3 min, max;
    MinMax(region_, &min, &max);
    for (const Object* object : objects_) {
      DirectX::XMFLOAT3 object_min, object_max;
      MinMax(object->GetBounds(), &object_min, &object_max);
      if (object_min.x < min.x) min.x = object_min.x;
      if (object_min.y < min.y) min.y = object_min.y;
      if (object_min.z < min.z) min.z = object_min.z;
      if (object_max.x > max.x) max.x = object_max.x;
      if (object_max.y > max.y) max.y = object_max.y;
      if (object_max.z > max.z) max.z = object_max.z;
    }
    DirectX::BoundingBox::CreateFromPoints(region_, DirectX::XMLoadFloat3(&min),
                                           DirectX::XMLoadFloat3(&max));
  }

  // The minimum and maximum corners of a sphere's enclosing box.
  static void SphereMinMax(const DirectX::BoundingSphere& sphere, DirectX::XMFLOAT3* min,
                           DirectX::XMFLOAT3* max) {
    const DirectX::XMFLOAT3& c = sphere.Center;
    const float r = sphere.Radius;
    *min = DirectX::XMFLOAT3(c.x - r, c.y - r, c.z - r);
    *max = DirectX::XMFLOAT3(c.x + r, c.y + r, c.z + r);
  }

  // Queues wireframe boxes of the subtree for the current frame, as
  // GetDebugVolumes lists them.
  void DrawDebug(const DirectX::XMFLOAT4& color) const {
    std::vector<DebugVolume> volumes;
    GetDebugVolumes(color, volumes);
    for (const DebugVolume& volume : volumes) QueueDebugVolume(volume);
  }

  // Wireframe boxes of the subtree, in the order they are drawn: this node's
  // in the colour with 0.5 more red, then each child's, 0.5 redder again.
  void GetDebugVolumes(const DirectX::XMFLOAT4& color, std::vector<DebugVolume>& out) const {
    const DirectX::XMFLOAT4 col(color.x + 0.5f, color.y, color.z, color.w);
    const DirectX::XMFLOAT3 size(region_.Extents.x * 2.0f, region_.Extents.y * 2.0f,
                                 region_.Extents.z * 2.0f);
    out.push_back(DebugVolume::CreateAxisAlignedBox(region_.Center, size, col));
    for (int i = 0; i < 8; ++i) {
      if ((active_nodes_ & (1u << i)) != 0) children_[i]->GetDebugVolumes(col, out);
    }
  }

  const DirectX::BoundingBox& GetRegion() const { return region_; }
  const std::vector<Object*>& GetObjects() const { return objects_; }
  const BasicOctree* GetChild(int octant) const { return children_[octant]; }
  std::uint8_t GetActiveNodes() const { return active_nodes_; }
  bool HasChildren() const { return has_children_; }
  const BasicOctree* GetParent() const { return parent_; }

 private:
  static void MinMax(const DirectX::BoundingBox& box, DirectX::XMFLOAT3* min,
                     DirectX::XMFLOAT3* max) {
    *min = DirectX::XMFLOAT3(box.Center.x - box.Extents.x, box.Center.y - box.Extents.y,
                             box.Center.z - box.Extents.z);
    *max = DirectX::XMFLOAT3(box.Center.x + box.Extents.x, box.Center.y + box.Extents.y,
                             box.Center.z + box.Extents.z);
  }

  // Octant i's box: half the extents, centred at the region's centre plus
  // the signed half extents of the octant table.
  void GetOctants(DirectX::BoundingBox* octants) const {
    constexpr float SIGNS[8][3] = {{1, 1, 1},  {-1, 1, 1},  {-1, -1, 1},  {1, -1, 1},
                                   {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}};
    const DirectX::XMFLOAT3 e(region_.Extents.x / 2.0f, region_.Extents.y / 2.0f,
                              region_.Extents.z / 2.0f);
    for (int i = 0; i < 8; ++i) {
      octants[i] = DirectX::BoundingBox(DirectX::XMFLOAT3(region_.Center.x + SIGNS[i][0] * e.x,
                                                          region_.Center.y + SIGNS[i][1] * e.y,
                                                          region_.Center.z + SIGNS[i][2] * e.z),
                                        e);
    }
  }

  template <class Meets>
  void Query(std::vector<Object*>& out, const Meets& meets) const {
    if (objects_.empty() && !has_children_) return;
    for (Object* object : objects_) {
      if (meets(object->GetBounds())) out.push_back(object);
    }
    for (const BasicOctree* child : children_) {
      if (child != nullptr && meets(child->region_)) child->Query(out, meets);
    }
  }

  void GatherObjects(std::vector<Object*>& out) const {
    out.insert(out.end(), objects_.begin(), objects_.end());
    for (const BasicOctree* child : children_) {
      if (child != nullptr) child->GatherObjects(out);
    }
  }

  void DeleteChildren() {
    for (BasicOctree*& child : children_) {
      delete child;
      child = nullptr;
    }
    active_nodes_ = 0;
    has_children_ = false;
  }

  int Depth() const {
    int depth = 0;
    for (const BasicOctree* node = parent_; node != nullptr; node = node->parent_) ++depth;
    return depth;
  }

  DirectX::BoundingBox region_;
  std::vector<Object*> objects_;
  BasicOctree* children_[8] = {};
  std::uint8_t active_nodes_ = 0;
  bool has_children_ = false;
  BasicOctree* parent_ = nullptr;

  // Objects waiting for UpdateTree; shared by every tree of the type.
  static inline std::queue<Object*> pending_;
};

// The renderer's octree of renderables.
using Octree = BasicOctree<Renderable>;

}  // namespace brisnel
