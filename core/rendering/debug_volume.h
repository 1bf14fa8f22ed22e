// One-frame wireframe shapes for debugging (box, frustum, line, ray, sphere):
// coloured world-space points in drawing order, turned into a line mesh that
// the renderer draws once with its debug pipeline and then drops.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/directxmath/directx_collision.h"
#include "platform/directxmath/directx_math.h"

namespace brisnel {

class GraphicsContext;
class Mesh;
struct Vertex;
template <class T>
class UploadBuffer;

// One vertex of a debug line.
struct Point {
  DirectX::XMFLOAT3 position;
  DirectX::XMFLOAT4 color;

  Point(const DirectX::XMFLOAT3& position, const DirectX::XMFLOAT4& color)
      : position(position), color(color) {}
};
static_assert(sizeof(Point) == 28);

// Direct3D primitive topologies of the debug lines.
constexpr std::int32_t PRIMITIVE_TOPOLOGY_LINELIST = 2;
constexpr std::int32_t PRIMITIVE_TOPOLOGY_LINESTRIP = 3;

class DebugVolume {
 public:
  // A strip of 19 points along the twelve edges; size is the full edge
  // lengths.
  static DebugVolume CreateAxisAlignedBox(const DirectX::XMFLOAT3& center,
                                          const DirectX::XMFLOAT3& size,
                                          const DirectX::XMFLOAT4& color);
  // Twelve segments: the near rectangle, the far rectangle, the side edges.
  static DebugVolume CreateFrustum(const DirectX::BoundingFrustum& frustum,
                                   const DirectX::XMFLOAT4& color);
  static DebugVolume CreateLine(const DirectX::XMFLOAT3& start, const DirectX::XMFLOAT3& end,
                                const DirectX::XMFLOAT4& color);
  // From the origin to origin + direction, without an arrow head.
  static DebugVolume CreateRay(const DirectX::XMFLOAT3& origin, const DirectX::XMFLOAT3& direction,
                               const DirectX::XMFLOAT4& color);
  // Three great circles about x, y and z, 20 segments each.
  static DebugVolume CreateSphere(const DirectX::XMFLOAT3& center, float radius,
                                  const DirectX::XMFLOAT4& color);

  const std::vector<Point>& GetPoints() const { return points_; }
  std::int32_t GetTopology() const { return topology_; }
  // The line mesh of the points: one vertex per point, no indices. Copies of
  // a volume share it, and the last copy to go releases it.
  Mesh* GetMesh() const { return mesh_.get(); }

 private:
  DebugVolume(std::vector<Point> points, std::int32_t topology);

  std::vector<Point> points_;
  std::int32_t topology_;
  std::shared_ptr<Mesh> mesh_;
};

// Queues a volume for the current frame with the engine's renderer, which
// draws it once.
void QueueDebugVolume(const DebugVolume& volume);

// The GPU side of the frame's debug volumes: their points, written every
// frame into one vertex buffer in upload memory that is made once and grown
// only when a frame brings more points than it holds. It makes no views, so
// queuing volumes every frame uses up nothing in the descriptor heaps, and
// the volumes' own meshes never go to the GPU.
class DebugVolumeBuffer {
 public:
  // Points the first buffer holds.
  static constexpr std::uint32_t INITIAL_CAPACITY = 1024;

  DebugVolumeBuffer() = default;
  ~DebugVolumeBuffer();
  DebugVolumeBuffer(const DebugVolumeBuffer&) = delete;
  DebugVolumeBuffer& operator=(const DebugVolumeBuffer&) = delete;

  // Writes the volumes' points and records one draw per volume, in order,
  // with its topology. The caller has set the debug root signature and
  // pipeline state.
  void Draw(GraphicsContext& context, const std::vector<DebugVolume>& volumes);

  std::uint32_t GetCapacity() const { return capacity_; }
  UploadBuffer<Vertex>* GetVertices() const { return vertices_; }

 private:
  UploadBuffer<Vertex>* vertices_ = nullptr;
  std::uint32_t capacity_ = 0;
};

}  // namespace brisnel
