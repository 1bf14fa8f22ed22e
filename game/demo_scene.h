// The demo: which scene model the settings choose, and the scene built in
// code around it (ground plane with the shot sound, the player or a free
// camera, the swinging light).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisnel {

struct RuntimeSettings;

// The scene at `index`; an index outside the list gives the first scene (with
// a log line), and an empty list gives none (with a log line saying why).
std::optional<std::string> ChooseScene(const std::vector<std::string>& scenes, std::uint32_t index);

// Builds the demo under the scene root of the running engine.
void BuildDemoScene(const RuntimeSettings& settings, const std::string& scene);

}  // namespace brisnel
