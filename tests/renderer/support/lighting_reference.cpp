/*
 * Recomputes on the CPU the lit colour of one surface point. Each light within reach adds a
 * diffuse-plus-highlight term, scaled by its Lambert factor, to `color`, and each channel is
 * clamped to [0, 1] at the end. Directional lights skip the range test, and point and spot lights
 * share the `point` lambda.
 */
#include "tests/renderer/support/lighting_reference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace renderer_test {

float Dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(Float3 a) { return std::sqrt(Dot(a, a)); }
Float3 Normalize(Float3 a) { return a * (1.0f / Length(a)); }

Float3 ReferenceLighting(Float3 position, Float3 normal, Float3 eye, Float3 diffuse,
                         Float3 specular, const std::vector<RefLight>& lights) {
  const Float3 n = Normalize(normal);
  const Float3 v = Normalize(eye - position);
  Float3 color{0, 0, 0};
  auto blinn_phong = [&](Float3 strength, Float3 l) {
    const Float3 h = Normalize(l + v);
    // The highlight comes from the half vector: Dot(n, h) = 0.9 gives 0.9^10 ≈ 0.35, and a
    // negative dot gives 0.
    const float s = std::pow(std::max(Dot(n, h), 0.0f), 10.0f);
    return (diffuse + specular * s) * strength;
  };
  auto point = [&](const RefLight& light) -> Float3 {
    const float d = Length(position - light.position);
    if (d > light.range) return {0, 0, 0};
    const Float3 l = (light.position - position) * (1.0f / d);
    // Linear falloff: with range 10, distance 4 gives (10 - 4) / 10 = 0.6, and the factor reaches
    // 0 at the range edge.
    const float attenuation = std::clamp((light.range - d) / light.range, 0.0f, 1.0f);
    return blinn_phong(light.color * (std::max(Dot(l, n), 0.0f) * attenuation), l);
  };
  // Only the first 64 lights count; later entries in `lights` are ignored.
  for (std::size_t i = 0; i < lights.size() && i < 64; ++i) {
    const RefLight& light = lights[i];
    if (light.type != brisnel::LightTypeDirectional &&
        Length(light.position - position) > light.range) {
      continue;
    }
    switch (light.type) {
      case brisnel::LightTypeDirectional: {
        const Float3 l = Normalize(light.direction * -1.0f);
        color = color + blinn_phong(light.color * std::max(Dot(l, n), 0.0f), l);
        break;
      }
      case brisnel::LightTypePoint:
        color = color + point(light);
        break;
      case brisnel::LightTypeSpot: {
        // A cone cosine of 0 means a spot lights the point only when the point lies on the side
        // `direction` faces, that is when c >= 0.
        const float c = Dot(Normalize(position - light.position), light.direction);
        if (0.0f <= c) color = color + point(light);
        break;
      }
      default:
        break;
    }
  }
  return {std::clamp(color.x, 0.0f, 1.0f), std::clamp(color.y, 0.0f, 1.0f),
          std::clamp(color.z, 0.0f, 1.0f)};
}

}  // namespace renderer_test
