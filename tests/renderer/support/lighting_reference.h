// The scene shader's lighting written out again on the CPU, for pixel tests
// that compare frames read back from the GPU with it.
#pragma once

#include <vector>

#include "components/rendering/light.h"

namespace renderer_test {

struct Float3 {
  float x, y, z;
};
inline Float3 operator+(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Float3 operator-(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Float3 operator*(Float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Float3 operator*(Float3 a, Float3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
float Dot(Float3 a, Float3 b);
float Length(Float3 a);
Float3 Normalize(Float3 a);

// A light as the reference sees it.
struct RefLight {
  brisnel::LightType type;
  Float3 position;
  Float3 direction;
  Float3 color;
  float range;
};

// One surface point seen from `eye`: Lambert diffuse and a Blinn-Phong
// highlight of exponent 10 per light (at most 64), a linear falloff to a
// point or spot light's range, no ambient or emissive term, saturated per
// channel. Spot lights have the default cone cosine, 0.
Float3 ReferenceLighting(Float3 position, Float3 normal, Float3 eye, Float3 diffuse,
                         Float3 specular, const std::vector<RefLight>& lights);

}  // namespace renderer_test
