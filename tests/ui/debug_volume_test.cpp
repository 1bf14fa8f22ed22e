/*
 * Checks the line geometry DebugVolume builds for boxes, frustums, lines, rays and spheres: point
 * counts, topology, chosen positions and the colour each point carries. A last test checks that a
 * box's Mesh holds the same points and stays alive through a copy after the volume that made it is
 * gone. Each test builds a volume through a static Create function and reads it back through
 * GetPoints, GetTopology and GetMesh.
 */
#include "core/rendering/debug_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/resources/mesh.h"

namespace {

using brisnel::DebugVolume;
using brisnel::Point;
using DirectX::XMFLOAT3;
using DirectX::XMFLOAT4;

// Its channels all differ, so a swapped or dropped channel fails ExpectAllColored.
const XMFLOAT4 kColor(0.25f, 0.5f, 0.75f, 1.0f);

// Positions use a tolerance because corners and circle points come from float arithmetic; a
// tolerance of 0 demands exact equality.
void ExpectAt(const Point& p, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(p.position.x, x, tolerance);
  EXPECT_NEAR(p.position.y, y, tolerance);
  EXPECT_NEAR(p.position.z, z, tolerance);
}

// Colours are compared exactly: each point is expected to carry the colour given to the Create
// function, unchanged.
void ExpectAllColored(const DebugVolume& v) {
  for (const Point& p : v.GetPoints()) {
    EXPECT_EQ(p.color.x, kColor.x);
    EXPECT_EQ(p.color.y, kColor.y);
    EXPECT_EQ(p.color.z, kColor.z);
    EXPECT_EQ(p.color.w, kColor.w);
  }
}

// The second argument acts as a full size: with size (2, 4, 6) about the origin, the corners sit
// at x ±1, y ±2 and z ±3. Nineteen points make eighteen steps, so six of the twelve edges are
// walked twice.
TEST(DebugVolume, BoxIsOneStripAlongItsEdges) {
  const DebugVolume box =
      DebugVolume::CreateAxisAlignedBox(XMFLOAT3(0, 0, 0), XMFLOAT3(2, 4, 6), kColor);
  const std::vector<Point>& p = box.GetPoints();
  ASSERT_EQ(p.size(), 19u);
  EXPECT_EQ(box.GetTopology(), brisnel::PRIMITIVE_TOPOLOGY_LINESTRIP);
  ExpectAt(p[0], -1, -2, 3);   // corner 0
  ExpectAt(p[2], 1, 2, 3);     // corner 2
  ExpectAt(p[11], 1, 2, -3);   // corner 6
  ExpectAt(p[18], 1, -2, -3);  // corner 7
  ExpectAllColored(box);

  // Every step runs along one edge, and all twelve edges are walked.
  std::set<std::pair<std::string, std::string>> edges;
  // Coordinates become text so that an edge can be kept in a std::set of string pairs.
  auto key = [](const Point& q) {
    return std::to_string(q.position.x) + "," + std::to_string(q.position.y) + "," +
           std::to_string(q.position.z);
  };
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    const int differing = (p[i].position.x != p[i + 1].position.x) +
                          (p[i].position.y != p[i + 1].position.y) +
                          (p[i].position.z != p[i + 1].position.z);
    EXPECT_EQ(differing, 1) << "step " << i;
    // minmax orders the two ends, so an edge walked in either direction counts once.
    edges.insert(std::minmax(key(p[i]), key(p[i + 1])));
  }
  EXPECT_EQ(edges.size(), 12u);
}

TEST(DebugVolume, FrustumIsTwelveSegmentsBetweenItsCorners) {
  // Slopes of ±1 with near 1 and far 10 put the near corners at (±1, ±1, 1) and the far ones at
  // (±10, ±10, 10). As a line list, 24 points are twelve separate segments: points 0 to 7 are the
  // near rectangle, 8 to 15 the far one, and 16 to 23 the four side edges.
  const DirectX::BoundingFrustum f(XMFLOAT3(0, 0, 0), XMFLOAT4(0, 0, 0, 1), 1, -1, 1, -1, 1, 10);
  const DebugVolume volume = DebugVolume::CreateFrustum(f, kColor);
  const std::vector<Point>& p = volume.GetPoints();
  ASSERT_EQ(p.size(), 24u);
  EXPECT_EQ(volume.GetTopology(), brisnel::PRIMITIVE_TOPOLOGY_LINELIST);
  ExpectAt(p[0], -1, 1, 1);  // 0-1: near left-top to right-top
  ExpectAt(p[1], 1, 1, 1);
  ExpectAt(p[8], -10, 10, 10);  // 4-5: the far rectangle starts
  ExpectAt(p[16], -1, 1, 1);    // 0-4: the first side edge
  ExpectAt(p[17], -10, 10, 10);
  ExpectAt(p[23], -10, -10, 10);  // 3-7 ends at far left-bottom
  ExpectAllColored(volume);
}

TEST(DebugVolume, LineAndRayAreTwoPoints) {
  const DebugVolume line = DebugVolume::CreateLine(XMFLOAT3(1, 2, 3), XMFLOAT3(4, 5, 6), kColor);
  ASSERT_EQ(line.GetPoints().size(), 2u);
  ExpectAt(line.GetPoints()[0], 1, 2, 3);
  ExpectAt(line.GetPoints()[1], 4, 5, 6);
  EXPECT_EQ(line.GetTopology(), brisnel::PRIMITIVE_TOPOLOGY_LINELIST);

  // The direction is added as given, not normalised: (1, 1, 1) plus (0, 0, 5) ends at (1, 1, 6).
  const DebugVolume ray = DebugVolume::CreateRay(XMFLOAT3(1, 1, 1), XMFLOAT3(0, 0, 5), kColor);
  ASSERT_EQ(ray.GetPoints().size(), 2u);
  ExpectAt(ray.GetPoints()[0], 1, 1, 1);
  ExpectAt(ray.GetPoints()[1], 1, 1, 6);
  ExpectAllColored(ray);
}

TEST(DebugVolume, SphereIsThreeCirclesOfTwentySegments) {
  const DebugVolume sphere = DebugVolume::CreateSphere(XMFLOAT3(0, 0, 0), 1.0f, kColor);
  const std::vector<Point>& p = sphere.GetPoints();
  // There are three circles, about x, y and z, each of twenty two-point segments: 3 × 20 × 2 = 120
  // points, and 360 / 20 = 18 degrees per segment.
  ASSERT_EQ(p.size(), 120u);
  EXPECT_EQ(sphere.GetTopology(), brisnel::PRIMITIVE_TOPOLOGY_LINELIST);
  ExpectAt(p[0], 0, 0, 1);   // about x: (0, sin 0, cos 0)
  ExpectAt(p[40], 1, 0, 0);  // about y: (cos 0, 0, sin 0)
  ExpectAt(p[80], 1, 0, 0);  // about z: (cos 0, sin 0, 0)
  for (int circle = 0; circle < 3; ++circle) {
    SCOPED_TRACE("circle " + std::to_string(circle));
    const int first = circle * 40;
    // The last point returns to the first, within the rounding of 0.0174533.
    ExpectAt(p[first + 39], p[first].position.x, p[first].position.y, p[first].position.z, 1e-4f);
    // Segments join: each segment starts where the previous one ended.
    for (int s = 1; s < 20; ++s) {
      // The tolerance is 0, so each start must equal the previous end exactly, not just nearly.
      ExpectAt(p[first + 2 * s], p[first + 2 * s - 1].position.x, p[first + 2 * s - 1].position.y,
               p[first + 2 * s - 1].position.z, 0.0f);
    }
  }
  // The second point of the first circle is 18 degrees on.
  ExpectAt(p[1], 0, std::sin(18 * 0.0174533f), std::cos(18 * 0.0174533f));
  ExpectAllColored(sphere);
}

TEST(DebugVolume, MeshHoldsThePointsAndIsSharedByCopies) {
  const XMFLOAT3 corner(1, 2, 3);
  // It is held in an optional so that reset can destroy the builder's volume partway through the
  // test.
  std::optional<DebugVolume> original =
      DebugVolume::CreateAxisAlignedBox(corner, XMFLOAT3(2, 2, 2), kColor);
  brisnel::Mesh* mesh = original->GetMesh();
  ASSERT_NE(mesh, nullptr);
  const brisnel::MeshData& data = mesh->GetData();
  // The mesh is a strip of 19 vertices with no index buffer, one vertex per point, each with the
  // colour copied and a zero normal.
  ASSERT_EQ(data.vertices.size(), 19u);
  EXPECT_TRUE(data.indices.empty());
  EXPECT_EQ(mesh->GetTopology(), brisnel::PRIMITIVE_TOPOLOGY_LINESTRIP);
  for (size_t i = 0; i < data.vertices.size(); ++i) {
    EXPECT_EQ(data.vertices[i].position.x, original->GetPoints()[i].position.x);
    EXPECT_EQ(data.vertices[i].position.z, original->GetPoints()[i].position.z);
    EXPECT_EQ(data.vertices[i].color.y, kColor.y);
    EXPECT_EQ(data.vertices[i].normal.x, 0.0f);
  }

  // A queued copy shares the mesh and keeps it when the builder's volume goes.
  std::vector<DebugVolume> queue;
  queue.push_back(*original);
  EXPECT_EQ(queue[0].GetMesh(), mesh);
  original.reset();
  EXPECT_EQ(queue[0].GetMesh()->GetData().vertices.size(), 19u);
  queue.clear();  // the last copy releases the mesh, once
}

}  // namespace
