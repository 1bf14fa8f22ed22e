/*
 * Checks the CPU-side resource types: the byte layout of Vertex, the defaults of a fresh Material,
 * and that a Mesh keeps the MeshData it was built from and starts not created. It also checks how
 * Model walks a hand-built node tree. The model test links stack-allocated nodes by raw pointers,
 * hands the root to the model, and reads back its mesh and world-matrix pairs.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "core/resources/material.h"
#include "core/resources/mesh.h"
#include "core/resources/model.h"
#include "core/resources/vertex.h"

namespace {

using brisnel::Mat44;
using brisnel::Material;
using brisnel::Mesh;
using brisnel::MeshData;
using brisnel::Model;
using brisnel::Vertex;

TEST(VertexTest, LayoutMatchesTheSceneInputLayout) {
  // Offsets step by 12 for the four three-float members and by 8 for uv, so color runs from 56 to
  // the end at 72, taking 16 bytes.
  EXPECT_EQ(sizeof(Vertex), 72u);
  const std::size_t offsets[] = {offsetof(Vertex, position), offsetof(Vertex, normal),
                                 offsetof(Vertex, tangent),  offsetof(Vertex, bitangent),
                                 offsetof(Vertex, uv),       offsetof(Vertex, color)};
  EXPECT_EQ(std::vector<std::size_t>(std::begin(offsets), std::end(offsets)),
            (std::vector<std::size_t>{0, 12, 24, 36, 48, 56}));
}

TEST(MaterialTest, StartsWithoutMapsAndWithTheDefaultColours) {
  const Material m;
  EXPECT_FALSE(m.use_emissive_map || m.use_diffuse_map || m.use_specular_map || m.use_normal_map ||
               m.use_shininess_map || m.use_ambient_map);
  EXPECT_TRUE(m.emissive_map == nullptr && m.diffuse_map == nullptr && m.specular_map == nullptr &&
              m.normal_map == nullptr && m.shininess_map == nullptr && m.ambient_map == nullptr);
  // Copies a colour into a vector so one EXPECT_EQ compares all three channels and prints them on
  // failure.
  auto rgb = [](const DirectX::XMFLOAT3& c) { return std::vector<float>{c.x, c.y, c.z}; };
  EXPECT_EQ(rgb(m.emissive_color), (std::vector<float>{0.0f, 0.2f, 0.0f}));
  EXPECT_EQ(rgb(m.diffuse_color), (std::vector<float>{0.2f, 0.2f, 0.2f}));
  EXPECT_EQ(rgb(m.specular_color), (std::vector<float>{0.2f, 0.2f, 0.2f}));
  EXPECT_EQ(rgb(m.ambient_reflectance), (std::vector<float>{0.1f, 0.1f, 0.1f}));
  EXPECT_EQ(m.shininess, 200.0f);
  EXPECT_EQ(m.constants_index, 0u);
}

TEST(MeshTest, KeepsItsDataAndStartsNotCreated) {
  MeshData data;
  data.vertices.resize(3);
  data.vertices[2].position = {1, 2, 3};
  data.indices = {0, 1, 2};
  Mesh mesh(data);
  EXPECT_FALSE(mesh.IsCreated());
  EXPECT_EQ(mesh.GetMaterial(), nullptr);
  EXPECT_EQ(mesh.GetTopology(), 4);
  EXPECT_EQ(mesh.GetData().vertices[2].position.y, 2.0f);
  Material material;
  mesh.SetMaterial(&material);
  EXPECT_EQ(mesh.GetMaterial(), &material);
  // SetIndices replaces the whole index list, here reversing the order given at construction.
  mesh.SetIndices({2, 1, 0});
  EXPECT_EQ(mesh.GetData().indices, (std::vector<std::uint16_t>{2, 1, 0}));
}

// A chain root (no mesh) -> a -> b, plus c beside a, built by hand: world
// transforms compose with the node's own transform first, and the pairs come
// depth-first, a node before its children.
TEST(ModelTest, WorldTransformsComposeOwnFirstAndPairsComeDepthFirst) {
  MeshData data;
  data.vertices.resize(1);
  Mesh mesh_a(data), mesh_b(data), mesh_c(data);
  Model::ModelNode root, a, b, c;
  root.transform = Mat44(DirectX::XMMatrixTranslation(10, 0, 0));
  a.transform = Mat44(DirectX::XMMatrixRotationY(DirectX::XM_PIDIV2));
  b.transform = Mat44(DirectX::XMMatrixTranslation(0, 0, 5));
  c.transform = Mat44(DirectX::XMMatrixScaling(2, 2, 2));
  a.parent = &root;
  b.parent = &a;
  c.parent = &root;
  root.children = {&a, &c};
  a.children = {&b};
  a.mesh = &mesh_a;
  b.mesh = &mesh_b;
  c.mesh = &mesh_c;

  Model model;
  model.SetRootNode(&root);
  // The root has no mesh, so only three pairs come back: a, then its child b, then c.
  const auto pairs = model.GetMeshes();
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].first, &mesh_a);
  EXPECT_EQ(pairs[1].first, &mesh_b);
  EXPECT_EQ(pairs[2].first, &mesh_c);

  // b's origin: moved to (0, 0, 5), turned by a about y to (5, 0, 0), then
  // moved by the root to (15, 0, 0).
  const brisnel::Vector3 b_origin = pairs[1].second * brisnel::Vector3(0, 0, 0);
  EXPECT_NEAR(b_origin.GetX().ToFloat(), 15.0f, 1e-5);
  EXPECT_NEAR(b_origin.GetZ().ToFloat(), 0.0f, 1e-5);
  // Beyond the single origin, the whole matrix must equal b's transform times a's times the
  // root's, element by element within 1e-6.
  const Mat44 expected = b.transform * a.transform * root.transform;
  DirectX::XMFLOAT4X4 got, want;
  DirectX::XMStoreFloat4x4(&got, pairs[1].second.GetXMMATRIX());
  DirectX::XMStoreFloat4x4(&want, expected.GetXMMATRIX());
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) EXPECT_NEAR(got.m[row][col], want.m[row][col], 1e-6);
  }
  // c scales (1, 0, 0) to (2, 0, 0) and the root moves it on to (12, 0, 0); a's turn plays no part
  // because c is a's sibling.
  const brisnel::Vector3 c_point = pairs[2].second * brisnel::Vector3(1, 0, 0);
  EXPECT_NEAR(c_point.GetX().ToFloat(), 12.0f, 1e-5);
  // Leaves the model without a pointer to the stack-built tree before both go out of scope.
  model.SetRootNode(nullptr);
}

}  // namespace
