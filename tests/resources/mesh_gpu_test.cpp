/*
 * Checks Mesh::Create on a live GPU engine. Each test builds a MeshData on the CPU, calls Create,
 * and reads the results back through gpu_test helpers: the uploaded buffers, their views, the
 * material's textures and the constant slots. Upload contents are compared byte for byte with the
 * CPU lists through Bytes. The GpuEngine member is constructed before every test body, so the
 * engine exists before any Create.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/resources/material.h"
#include "core/resources/mesh.h"
#include "core/resources/texture.h"
#include "tests/gpu/support/gpu_engine.h"

namespace {

using brisnel::Material;
using brisnel::Mesh;
using brisnel::MeshData;
using brisnel::Texture;
using brisnel::TextureData;
using brisnel::Vertex;

// Copies the raw bytes of a vector, so that a buffer read back can be compared with it directly.
// For example, three uint16 indices give 6 bytes.
template <class T>
std::vector<std::uint8_t> Bytes(const std::vector<T>& values) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// Gives the vertices distinct positions (0,0,3), (1,2,3) and (2,4,3), and gives the indexed
// variant the order 0,2,1, so a misplaced element changes the bytes read back.
MeshData Triangle(bool indexed) {
  MeshData data;
  for (int i = 0; i < 3; ++i) {
    Vertex v{};
    v.position = {float(i), float(i * 2), 3.0f};
    v.normal = {0, 0, -1};
    v.uv = {0.5f * i, 1.0f};
    v.color = {1, 0.5f, 0.25f, 1};
    data.vertices.push_back(v);
  }
  if (indexed) data.indices = {0, 2, 1};
  return data;
}

class MeshGpuTest : public ::testing::Test {
 protected:
  gpu_test::GpuEngine engine_;
};

TEST_F(MeshGpuTest, CreateUploadsTheListsOnceWithTheirViews) {
  Mesh mesh(Triangle(true));
  EXPECT_FALSE(mesh.IsCreated());
  mesh.Create();
  ASSERT_TRUE(mesh.IsCreated());
  ID3D12Resource* vertices = mesh.GetVertexBuffer().GetResource();
  ID3D12Resource* indices = mesh.GetIndexBuffer().GetResource();
  ASSERT_NE(vertices, nullptr);
  ASSERT_NE(indices, nullptr);
  EXPECT_EQ(gpu_test::ReadBuffer(vertices), Bytes(mesh.GetData().vertices));
  EXPECT_EQ(gpu_test::ReadBuffer(indices), Bytes(mesh.GetData().indices));

  const D3D12_VERTEX_BUFFER_VIEW& vbv = mesh.GetVertexBufferView();
  EXPECT_EQ(vbv.BufferLocation, vertices->GetGPUVirtualAddress());
  // Each vertex takes a 72-byte stride, so three vertices take 3 × 72 = 216 bytes.
  EXPECT_EQ(vbv.SizeInBytes, 3u * 72u);
  EXPECT_EQ(vbv.StrideInBytes, 72u);
  const D3D12_INDEX_BUFFER_VIEW& ibv = mesh.GetIndexBufferView();
  EXPECT_EQ(ibv.BufferLocation, indices->GetGPUVirtualAddress());
  // Three 16-bit indices take 3 × 2 = 6 bytes.
  EXPECT_EQ(ibv.SizeInBytes, 6u);
  EXPECT_EQ(ibv.Format, DXGI_FORMAT_R16_UINT);

  // A second Create must keep the same resources instead of uploading again.
  mesh.Create();
  EXPECT_EQ(mesh.GetVertexBuffer().GetResource(), vertices);
  EXPECT_EQ(mesh.GetIndexBuffer().GetResource(), indices);
}

TEST_F(MeshGpuTest, AMeshWithoutIndicesHasNoIndexBuffer) {
  Mesh mesh(Triangle(false));
  mesh.Create();
  ASSERT_TRUE(mesh.IsCreated());
  EXPECT_NE(mesh.GetVertexBuffer().GetResource(), nullptr);
  EXPECT_EQ(mesh.GetIndexBuffer().GetResource(), nullptr);
  EXPECT_EQ(mesh.GetIndexBufferView().SizeInBytes, 0u);

  // A mesh with no vertices still counts as created, but gets no vertex buffer.
  Mesh empty{MeshData()};
  empty.Create();
  EXPECT_TRUE(empty.IsCreated());
  EXPECT_EQ(empty.GetVertexBuffer().GetResource(), nullptr);
}

TEST_F(MeshGpuTest, CreateUploadsTheMaterialsMapsThatAreNotYetOnTheGpu) {
  // One RGBA8 texel with a 4-byte row pitch; it should read back unchanged at 4 bytes per pixel.
  std::uint8_t texel[4] = {1, 2, 3, 4};
  TextureData record;
  record.pixels = texel;
  record.size = 1;
  record.row_pitch = 4;
  record.width = 1;
  record.height = 1;
  record.valid = true;
  Texture diffuse(record);
  Texture normal(record);
  Material material;
  material.diffuse_map = &diffuse;
  material.use_diffuse_map = true;
  material.normal_map = &normal;  // uploaded whatever its use flag says
  Mesh mesh(Triangle(true));
  mesh.SetMaterial(&material);
  mesh.Create();
  EXPECT_TRUE(diffuse.IsLoaded());
  EXPECT_TRUE(normal.IsLoaded());
  EXPECT_EQ(gpu_test::ReadTexture(diffuse.GetResource(), 4),
            (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

}  // namespace
namespace {

// Object slots advance for every mesh created, including the one without a material: first gets 0,
// bare 1, second 2. The material's slot advances only with meshes that upload it: first gives 0,
// second gives 1.
TEST_F(MeshGpuTest, EachUploadTakesTheNextSlots) {
  Material shared;
  Mesh first(Triangle(true)), second(Triangle(true)), bare(Triangle(false));
  first.SetMaterial(&shared);
  second.SetMaterial(&shared);
  first.Create();
  EXPECT_EQ(first.GetObjectIndex(), 0u);
  EXPECT_EQ(shared.constants_index, 0u);
  bare.Create();
  second.Create();
  second.Create();  // no new slot for a mesh already made
  EXPECT_EQ(bare.GetObjectIndex(), 1u);
  EXPECT_EQ(second.GetObjectIndex(), 2u);
  // A material shared by several meshes keeps the slot of the last upload.
  EXPECT_EQ(shared.constants_index, 1u);
}

}  // namespace
