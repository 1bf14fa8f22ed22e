// Field-by-field comparison of imported models for the suites; floats are
// compared by their bits, so that a NaN that crossed intact matches.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "core/resources/imported_model.h"

namespace brisnel::testing {

// Compares meshes, then materials, then nodes, index by index in order. The ASSERTs on sizes stop
// before a loop could index past the shorter side. Because this is a helper, a failed ASSERT
// returns only from it, and the calling test goes on.
inline void ExpectSameModel(const ImportedModel& actual, const ImportedModel& expected) {
  ASSERT_EQ(actual.meshes.size(), expected.meshes.size());
  for (std::size_t m = 0; m < expected.meshes.size(); ++m) {
    const ImportedMesh& a = actual.meshes[m];
    const ImportedMesh& e = expected.meshes[m];
    EXPECT_EQ(a.material_index, e.material_index) << "mesh " << m;
    ASSERT_EQ(a.vertices.size(), e.vertices.size()) << "mesh " << m;
    for (std::size_t v = 0; v < e.vertices.size(); ++v) {
      EXPECT_EQ(std::memcmp(&a.vertices[v], &e.vertices[v], sizeof(Vertex)), 0)
          << "mesh " << m << " vertex " << v;
    }
    EXPECT_EQ(a.indices, e.indices) << "mesh " << m;
  }
  ASSERT_EQ(actual.materials.size(), expected.materials.size());
  for (std::size_t i = 0; i < expected.materials.size(); ++i) {
    EXPECT_EQ(actual.materials[i].maps, expected.materials[i].maps) << "material " << i;
  }
  ASSERT_EQ(actual.nodes.size(), expected.nodes.size());
  for (std::size_t n = 0; n < expected.nodes.size(); ++n) {
    const ImportedNode& a = actual.nodes[n];
    const ImportedNode& e = expected.nodes[n];
    // sizeof(e.transform) covers the whole transform, the 16 floats the tests fill.
    EXPECT_EQ(std::memcmp(a.transform.data(), e.transform.data(), sizeof(e.transform)), 0)
        << "node " << n;
    EXPECT_EQ(a.mesh, e.mesh) << "node " << n;
    EXPECT_EQ(a.children, e.children) << "node " << n;
  }
}

}  // namespace brisnel::testing
