/*
 * Builds one-frame wireframe shapes as coloured points with a line topology, and draws a frame's
 * worth of them. Each factory lays out its points in drawing order and passes them to the private
 * constructor, which also copies them into a Mesh. At draw time DebugVolumeBuffer does not use
 * those meshes. It sums the points of all volumes, grows one upload buffer if needed, writes the
 * points back to back, binds that buffer and issues one non-indexed draw per volume.
 */
#include "core/rendering/debug_volume.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/rendering/graphics_context.h"
#include "core/rendering/renderer.h"
#include "core/rendering/upload_buffer.h"
#include "core/resources/mesh.h"
#include "core/resources/vertex.h"
#include "core/scene_graph/accessors.h"

namespace brisnel {

using DirectX::XMFLOAT3;
using DirectX::XMFLOAT4;

DebugVolume::DebugVolume(std::vector<Point> points, std::int32_t topology)
    : points_(std::move(points)), topology_(topology) {
  // The mesh gets one vertex per point in the same order, so its vertex count equals the point
  // count and no index list is built.
  MeshData data;
  data.topology = topology_;
  data.vertices.reserve(points_.size());
  for (const Point& point : points_) {
    Vertex vertex{};  // the debug shaders read only position and colour
    vertex.position = point.position;
    vertex.color = point.color;
    data.vertices.push_back(vertex);
  }
  mesh_ = std::make_shared<Mesh>(std::move(data));
}

DebugVolume DebugVolume::CreateAxisAlignedBox(const XMFLOAT3& center, const XMFLOAT3& size,
                                              const XMFLOAT4& color) {
  // Half extents: a size of (2, 4, 6) around the origin puts the corners at ±1, ±2 and ±3.
  const XMFLOAT3 h(size.x / 2.0f, size.y / 2.0f, size.z / 2.0f);
  // Corners 0 to 3 form the +z face and 4 to 7 the −z face, each in the order (−x,−y), (−x,+y),
  // (+x,+y), (+x,−y), so corners i and i+4 are the two ends of one z edge.
  const XMFLOAT3 corners[8] = {
      {center.x - h.x, center.y - h.y, center.z + h.z},
      {center.x - h.x, center.y + h.y, center.z + h.z},
      {center.x + h.x, center.y + h.y, center.z + h.z},
      {center.x + h.x, center.y - h.y, center.z + h.z},
      {center.x - h.x, center.y - h.y, center.z - h.z},
      {center.x - h.x, center.y + h.y, center.z - h.z},
      {center.x + h.x, center.y + h.y, center.z - h.z},
      {center.x + h.x, center.y - h.y, center.z - h.z},
  };
  // One strip along all twelve edges, some of them twice.
  constexpr int STRIP[19] = {0, 1, 2, 3, 0, 4, 5, 1, 0, 4, 5, 6, 7, 4, 7, 6, 2, 3, 7};
  std::vector<Point> points;
  points.reserve(19);
  for (int corner : STRIP) points.emplace_back(corners[corner], color);
  return DebugVolume(std::move(points), PRIMITIVE_TOPOLOGY_LINESTRIP);
}

DebugVolume DebugVolume::CreateFrustum(const DirectX::BoundingFrustum& frustum,
                                       const XMFLOAT4& color) {
  // DirectXMath writes the eight corners; the SEGMENTS pairs treat 0 to 3 and 4 to 7 as two closed
  // loops and i to i+4 as the edges joining them.
  XMFLOAT3 corners[DirectX::BoundingFrustum::CORNER_COUNT];
  frustum.GetCorners(corners);
  constexpr int SEGMENTS[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                   {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  std::vector<Point> points;
  points.reserve(24);
  for (const auto& segment : SEGMENTS) {
    points.emplace_back(corners[segment[0]], color);
    points.emplace_back(corners[segment[1]], color);
  }
  return DebugVolume(std::move(points), PRIMITIVE_TOPOLOGY_LINELIST);
}

DebugVolume DebugVolume::CreateLine(const XMFLOAT3& start, const XMFLOAT3& end,
                                    const XMFLOAT4& color) {
  return DebugVolume({Point(start, color), Point(end, color)}, PRIMITIVE_TOPOLOGY_LINELIST);
}

DebugVolume DebugVolume::CreateRay(const XMFLOAT3& origin, const XMFLOAT3& direction,
                                   const XMFLOAT4& color) {
  const XMFLOAT3 end(origin.x + direction.x, origin.y + direction.y, origin.z + direction.z);
  return CreateLine(origin, end, color);
}

DebugVolume DebugVolume::CreateSphere(const XMFLOAT3& center, float radius, const XMFLOAT4& color) {
  constexpr int SEGMENTS = 20;
  constexpr float STEP = 360.0f / SEGMENTS;
  // Approximates pi / 180, turning each 18-degree STEP into radians.
  constexpr float DEGREES_TO_RADIANS = 0.0174533f;
  std::vector<Point> points;
  points.reserve(3 * 2 * SEGMENTS);
  // Circle 0 lies in the plane x = center.x, circle 1 in y = center.y and circle 2 in z =
  // center.z.
  for (int circle = 0; circle < 3; ++circle) {
    for (float a = 0.0f; a <= 360.0f; a += STEP) {
      const float t = a * DEGREES_TO_RADIANS;
      const float s = std::sin(t) * radius;
      const float c = std::cos(t) * radius;
      XMFLOAT3 position;
      if (circle == 0) {
        position = XMFLOAT3(center.x, center.y + s, center.z + c);
      } else if (circle == 1) {
        position = XMFLOAT3(center.x + c, center.y, center.z + s);
      } else {
        position = XMFLOAT3(center.x + c, center.y + s, center.z);
      }
      // Each new point closes a segment that starts at the previous one.
      if (a > STEP) points.push_back(points.back());
      points.emplace_back(position, color);
    }
  }
  return DebugVolume(std::move(points), PRIMITIVE_TOPOLOGY_LINELIST);
}

void QueueDebugVolume(const DebugVolume& volume) { GetRenderer()->AddDebugVolume(volume); }

// Deleting a null pointer does nothing, so this also covers a buffer whose Draw never ran.
DebugVolumeBuffer::~DebugVolumeBuffer() { delete vertices_; }

void DebugVolumeBuffer::Draw(GraphicsContext& context, const std::vector<DebugVolume>& volumes) {
  std::uint64_t total = 0;
  for (const DebugVolume& volume : volumes) total += volume.GetPoints().size();
  if (total == 0) return;
  if (total > capacity_) {
    // Frames wait for the GPU before the next one records, so the old buffer
    // is no longer read.
    std::uint64_t capacity = std::max<std::uint64_t>(capacity_, INITIAL_CAPACITY);
    while (capacity < total) capacity *= 2;
    delete vertices_;
    capacity_ = static_cast<std::uint32_t>(capacity);
    vertices_ = new UploadBuffer<Vertex>(capacity_, false);
  }

  std::uint32_t first = 0;
  for (const DebugVolume& volume : volumes) {
    for (const Point& point : volume.GetPoints()) {
      Vertex vertex{};
      vertex.position = point.position;
      vertex.color = point.color;
      vertices_->CopyData(first++, vertex);
    }
  }
  // The view spans only this frame's points: 100 points give 100 * sizeof(Vertex) bytes, with a
  // stride of one Vertex.
  const D3D12_VERTEX_BUFFER_VIEW view = {vertices_->GetGPUVirtualAddress(0),
                                         first * static_cast<std::uint32_t>(sizeof(Vertex)),
                                         static_cast<std::uint32_t>(sizeof(Vertex))};
  context.SetVertexBuffer(0, view);
  // The second pass walks the same order, so first is each volume's starting vertex; a volume with
  // no points draws nothing and moves the offset by zero.
  first = 0;
  for (const DebugVolume& volume : volumes) {
    const auto count = static_cast<std::uint32_t>(volume.GetPoints().size());
    if (count > 0) {
      context.SetPrimitiveTopology(static_cast<D3D12_PRIMITIVE_TOPOLOGY>(volume.GetTopology()));
      context.DrawInstanced(count, 1, first, 0);
    }
    first += count;
  }
}

}  // namespace brisnel
