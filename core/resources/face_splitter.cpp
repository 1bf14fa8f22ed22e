#include "core/resources/face_splitter.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <deque>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/utilities/log.h"

namespace brisnel {
namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
// A vertex knows which of the face's distinct points it is.
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<std::uint32_t, Kernel>;
// A triangle knows how many of the face's edges lie between it and the
// outside; -1 until the count reaches it.
using TriangleBase = CGAL::Constrained_triangulation_face_base_2<
    Kernel, CGAL::Triangulation_face_base_with_info_2<int, Kernel>>;
using Structure = CGAL::Triangulation_data_structure_2<VertexBase, TriangleBase>;
// The face's edges may meet at corners and overlap, but two that cross between
// corners make the insertion throw: such a face is left out, quickly, where
// splitting it would cost the crossings squared.
using Triangulation =
    CGAL::Constrained_Delaunay_triangulation_2<Kernel, Structure,
                                               CGAL::No_constraint_intersection_requiring_constructions_tag>;
using VertexHandle = Triangulation::Vertex_handle;
using TriangleHandle = Triangulation::Face_handle;

// Marks each triangle with the number of the face's edges between it and
// the outside, one region at a time, so that the triangles an odd number of
// edges in are the face's inside (holes bridged into the outline included).
void CountEdgesFromTheOutside(Triangulation* triangulation) {
  for (TriangleHandle triangle : triangulation->all_face_handles()) triangle->info() = -1;
  std::deque<std::pair<TriangleHandle, int>> regions{{triangulation->infinite_face(), 0}};
  while (!regions.empty()) {
    const auto [start, depth] = regions.front();
    regions.pop_front();
    if (start->info() != -1) continue;
    std::vector<TriangleHandle> region{start};
    start->info() = depth;
    while (!region.empty()) {
      const TriangleHandle triangle = region.back();
      region.pop_back();
      for (int i = 0; i < 3; ++i) {
        const TriangleHandle next = triangle->neighbor(i);
        if (next->info() != -1) continue;
        if (triangle->is_constrained(i)) {
          regions.emplace_back(next, depth + 1);
        } else {
          next->info() = depth;
          region.push_back(next);
        }
      }
    }
  }
}

enum class Split { kTriangles, kNotSplit };

// The triangles of one face, as indices of the mesh's vertices, appended to
// `triangles`.
Split SplitFace(const aiMesh& mesh, const aiFace& face, std::vector<unsigned int>* triangles) {
  const unsigned int corners = face.mNumIndices;
  std::vector<std::array<double, 3>> points(corners);
  for (unsigned int i = 0; i < corners; ++i) {
    if (face.mIndices[i] >= mesh.mNumVertices) return Split::kNotSplit;
    const aiVector3D& p = mesh.mVertices[face.mIndices[i]];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return Split::kNotSplit;
    points[i] = {p.x, p.y, p.z};
  }

  // Newell's normal: each of its components is twice the area of the face
  // seen along that axis, with the sign of its winding there.
  double normal[3] = {0, 0, 0};
  for (unsigned int i = 0; i < corners; ++i) {
    const auto& a = points[i];
    const auto& b = points[(i + 1) % corners];
    normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
    normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
    normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  int axis = 0;
  for (int k = 1; k < 3; ++k) {
    if (std::fabs(normal[k]) > std::fabs(normal[axis])) axis = k;
  }
  if (!(std::fabs(normal[axis]) > 0) || !std::isfinite(normal[axis])) return Split::kNotSplit;
  // Seen along the axis the face shows most of itself to, keeping the axes
  // in turn so that the winding seen is the normal's sign.
  const int u = (axis + 1) % 3;
  const int v = (axis + 2) % 3;
  const bool counter_clockwise = normal[axis] > 0;

  // Each point once (corners where another already is share its vertex),
  // inserted all together, which the triangulation orders along a
  // space-filling curve: inserted round the face instead, each corner's
  // search from the last one can cross the whole face (a zig-zag of 60,000
  // corners took 33 s).
  std::vector<std::uint32_t> order(corners);
  for (std::uint32_t i = 0; i < corners; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::make_pair(points[a][u], points[a][v]) < std::make_pair(points[b][u], points[b][v]);
  });
  std::vector<std::uint32_t> point_of(corners);
  std::vector<std::uint32_t> first_corner;
  std::vector<std::pair<Kernel::Point_2, std::uint32_t>> distinct;
  for (std::uint32_t corner : order) {
    const Kernel::Point_2 point(points[corner][u], points[corner][v]);
    if (distinct.empty() || distinct.back().first != point) {
      distinct.emplace_back(point, static_cast<std::uint32_t>(distinct.size()));
      first_corner.push_back(corner);
    }
    point_of[corner] = distinct.back().second;
  }
  Triangulation triangulation;
  triangulation.insert(distinct.begin(), distinct.end());
  if (triangulation.dimension() < 2) return Split::kNotSplit;
  std::vector<VertexHandle> vertex_of(distinct.size());
  for (VertexHandle vertex : triangulation.finite_vertex_handles()) vertex_of[vertex->info()] = vertex;

  // An edge gone along both ways (the bridge from an outline to a hole)
  // bounds nothing; one gone along an odd number of times more one way
  // than the other bounds the inside.
  std::unordered_map<std::uint64_t, int> edges;
  auto key = [](std::uint32_t a, std::uint32_t b) {
    return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
  };
  for (std::uint32_t i = 0; i < corners; ++i) {
    const std::uint32_t a = point_of[i];
    const std::uint32_t b = point_of[(i + 1) % corners];
    if (a != b) edges[key(a, b)] += a < b ? 1 : -1;
  }
  try {
    for (const auto& [edge, turns] : edges) {
      if (turns % 2 == 0) continue;
      triangulation.insert_constraint(vertex_of[edge >> 32], vertex_of[edge & 0xFFFFFFFFu]);
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return Split::kNotSplit;
  }

  CountEdgesFromTheOutside(&triangulation);
  const std::size_t before = triangles->size();
  for (TriangleHandle triangle : triangulation.finite_face_handles()) {
    if (triangle->info() % 2 == 0) continue;
    unsigned int corner[3];
    for (int k = 0; k < 3; ++k) corner[k] = face.mIndices[first_corner[triangle->vertex(k)->info()]];
    if (!counter_clockwise) std::swap(corner[1], corner[2]);
    triangles->insert(triangles->end(), corner, corner + 3);
  }
  return triangles->size() > before ? Split::kTriangles : Split::kNotSplit;
}

unsigned int PrimitiveTypes(const aiMesh& mesh) {
  unsigned int types = 0;
  for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
    const unsigned int corners = mesh.mFaces[f].mNumIndices;
    types |= corners == 1   ? aiPrimitiveType_POINT
             : corners == 2 ? aiPrimitiveType_LINE
             : corners == 3 ? aiPrimitiveType_TRIANGLE
                            : aiPrimitiveType_POLYGON;
  }
  return types;
}

// Splits the mesh's large faces in place; returns the number left out.
std::uint32_t SplitMeshFaces(aiMesh* mesh) {
  bool any = false;
  for (unsigned int f = 0; f < mesh->mNumFaces && !any; ++f) {
    any = mesh->mFaces[f].mNumIndices > MAX_ASSIMP_FACE_CORNERS;
  }
  if (!any) return 0;

  // Per face: kept as it is, or the range of its triangles' indices in
  // `triangles` (empty when it is left out).
  struct Outcome {
    bool kept = true;
    std::size_t start = 0;
    std::size_t end = 0;
  };
  std::vector<Outcome> outcomes(mesh->mNumFaces);
  std::vector<unsigned int> triangles;
  std::uint32_t left_out = 0;
  std::size_t face_count = 0;
  for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
    const aiFace& face = mesh->mFaces[f];
    if (face.mNumIndices <= MAX_ASSIMP_FACE_CORNERS) {
      ++face_count;
      continue;
    }
    Outcome& outcome = outcomes[f];
    outcome.kept = false;
    outcome.start = triangles.size();
    if (SplitFace(*mesh, face, &triangles) == Split::kNotSplit) {
      triangles.resize(outcome.start);
      ++left_out;
    }
    outcome.end = triangles.size();
    face_count += (outcome.end - outcome.start) / 3;
  }

  auto* faces = new aiFace[face_count];
  std::size_t at = 0;
  for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
    aiFace& face = mesh->mFaces[f];
    const Outcome& outcome = outcomes[f];
    if (outcome.kept) {
      std::swap(faces[at].mIndices, face.mIndices);
      std::swap(faces[at].mNumIndices, face.mNumIndices);
      ++at;
      continue;
    }
    for (std::size_t t = outcome.start; t < outcome.end; t += 3, ++at) {
      faces[at].mNumIndices = 3;
      faces[at].mIndices = new unsigned int[3]{triangles[t], triangles[t + 1], triangles[t + 2]};
    }
  }
  delete[] mesh->mFaces;
  mesh->mFaces = faces;
  mesh->mNumFaces = static_cast<unsigned int>(face_count);
  mesh->mPrimitiveTypes = PrimitiveTypes(*mesh);
  return left_out;
}

}  // namespace

std::uint32_t SplitLargeFaces(aiScene* scene, const std::string& path) {
  std::uint32_t left_out = 0;
  for (unsigned int m = 0; m < scene->mNumMeshes; ++m) left_out += SplitMeshFaces(scene->mMeshes[m]);
  if (left_out > 0) {
    Log("Warning: " + std::to_string(left_out) + " faces of model \"" + path +
        "\" cannot be split into triangles (they cross themselves, have no area or have corners "
        "that are not numbers); they are left out.");
  }
  return left_out;
}

}  // namespace brisnel
