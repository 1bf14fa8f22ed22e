// Splits an imported scene's faces of many corners into triangles before
// Assimp's own post-processing sees them. Assimp's ear clipping takes up to
// the order of corners^3 steps on a face; the sweep here takes the order of
// corners x log(corners) whatever the face's shape, so each file's splitting
// time grows with its size.
#pragma once

#include <cstdint>
#include <string>

struct aiScene;

namespace brisnel {

// Faces of more corners than this are split here; smaller ones are left to
// Assimp, whose ear clipping costs little at this size, so that models of
// small faces come out exactly as Assimp's own import makes them.
constexpr std::uint32_t MAX_ASSIMP_FACE_CORNERS = 64;

// Replaces every face of more than MAX_ASSIMP_FACE_CORNERS corners with
// triangles over the face's own vertices, wound as the face is, so that they
// keep its normals, texture coordinates and material. The inside is what an
// odd number of the face's edges bound: an edge gone along both ways, as the
// bridge to a hole, bounds nothing. Edges may meet and overlap at corners and
// along stretches. Where parts of the face wind opposite ways, the winding
// of the larger (by the face's signed area) is the face's. A face whose
// windings cancel to less than 1/1024 of its area (two equal lobes wound
// opposite ways, whose rounding to floats would otherwise set the winding)
// is left out, in whatever plane it lies; so is a face that has no area,
// two of whose edges cross between corners or that has a corner that is not
// a finite number. One warning for the whole scene names `path`. Returns the
// number of faces left out.
std::uint32_t SplitLargeFaces(aiScene* scene, const std::string& path);

}  // namespace brisnel
