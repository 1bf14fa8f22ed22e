// The vertex the scene shaders read, and the CPU description of a mesh. The
// layout is fixed by the scene pipeline's input layout: 72 bytes, no padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/directxmath/directx_math.h"

namespace brisnel {

struct Vertex {
  DirectX::XMFLOAT3 position;   // "POSITION"
  DirectX::XMFLOAT3 normal;     // "NORMAL"
  DirectX::XMFLOAT3 tangent;    // "TANGENT"
  DirectX::XMFLOAT3 bitangent;  // "BITANGENT"
  DirectX::XMFLOAT2 uv;         // "UV"
  DirectX::XMFLOAT4 color;      // "COLOR", (r, g, b, a)
};

static_assert(sizeof(Vertex) == 72);
static_assert(offsetof(Vertex, position) == 0);
static_assert(offsetof(Vertex, normal) == 12);
static_assert(offsetof(Vertex, tangent) == 24);
static_assert(offsetof(Vertex, bitangent) == 36);
static_assert(offsetof(Vertex, uv) == 48);
static_assert(offsetof(Vertex, color) == 56);

// Direct3D's triangle-list topology, the one the model loader uses.
constexpr std::int32_t PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4;

struct MeshData {
  std::vector<Vertex> vertices;
  std::vector<std::uint16_t> indices;
  std::int32_t topology = PRIMITIVE_TOPOLOGY_TRIANGLELIST;
};

}  // namespace brisnel
