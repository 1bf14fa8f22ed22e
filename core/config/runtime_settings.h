// The player's choices for a run, and the fixed list of selectable resolutions.
#pragma once

#include <array>
#include <cstdint>

namespace brisnel {

struct RuntimeSettings {
  std::uint32_t adapter = 0;
  std::uint32_t window_resolution = 0;
  std::uint32_t render_resolution = 0;
  std::uint32_t scene = 0;
  bool mouse_lock = false;
  bool fullscreen = false;
  bool free_camera = false;
  bool frustum_culling = true;

  bool operator==(const RuntimeSettings&) const = default;
};

struct Resolution {
  std::int32_t width;
  std::int32_t height;
  const char* aspect;
};

// Both resolution lists of the settings window are built from these rows, in
// this order; the settings record stores indices into them.
inline constexpr std::array<Resolution, 15> RESOLUTIONS = {{
    {160, 90, "16:9"},
    {640, 360, "16:9"},
    {1024, 768, "4:3"},
    {1024, 576, "16:9"},
    {1280, 960, "4:3"},
    {1280, 720, "16:9"},
    {1366, 768, "16:9"},
    {1400, 1050, "4:3"},
    {1600, 1200, "4:3"},
    {1600, 900, "16:9"},
    {1920, 1440, "4:3"},
    {1920, 1080, "16:9"},
    {2048, 1536, "4:3"},
    {2560, 1440, "16:9"},
    {3840, 2160, "16:9"},
}};

}  // namespace brisnel
