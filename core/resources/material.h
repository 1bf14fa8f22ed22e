// How a mesh is shaded: per kind of map a use flag, a colour or value, and the
// map itself (owned by the model). The colours are never read from a model
// file; every material starts from the defaults below.
#pragma once

#include <cstdint>

#include "platform/directxmath/directx_math.h"

namespace brisnel {

class Texture;

struct Material {
  bool use_emissive_map = false;
  DirectX::XMFLOAT3 emissive_color{0.0f, 0.2f, 0.0f};
  Texture* emissive_map = nullptr;

  bool use_diffuse_map = false;
  DirectX::XMFLOAT3 diffuse_color{0.2f, 0.2f, 0.2f};
  Texture* diffuse_map = nullptr;

  bool use_specular_map = false;
  DirectX::XMFLOAT3 specular_color{0.2f, 0.2f, 0.2f};
  Texture* specular_map = nullptr;

  bool use_normal_map = false;
  Texture* normal_map = nullptr;

  bool use_shininess_map = false;
  float shininess = 200.0f;
  Texture* shininess_map = nullptr;

  bool use_ambient_map = false;
  DirectX::XMFLOAT3 ambient_reflectance{0.1f, 0.1f, 0.1f};
  Texture* ambient_map = nullptr;

  // Element of the renderer's material constant buffer; reassigned whenever a
  // mesh that uses this material is uploaded.
  std::uint32_t constants_index = 0;
};

}  // namespace brisnel
