#include "core/config/config_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/utilities/log.h"

namespace brisnel {

namespace {

using nlohmann::json;

// An index is a JSON integer that fits 64 signed bits, kept to its low 32 bits
// so that -1 and 4294967295 read alike. Any other value takes the fallback.
std::uint32_t ReadIndex(const json& object, const char* key, std::uint32_t fallback) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fallback;
    }
    return static_cast<std::uint32_t>(value);
  }
  if (it->is_number_integer()) return static_cast<std::uint32_t>(it->get<std::int64_t>());
  return fallback;
}

bool ReadFlag(const json& object, const char* key, bool fallback) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

}  // namespace

RuntimeSettings ConfigFile::Read(const std::string& path) {
  RuntimeSettings settings;

  std::string text;
  std::ifstream file(path);
  if (file.is_open()) {
    std::string line;
    while (std::getline(file, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      text += line;
      text += "\n";
    }
  }

  // One value is read and whatever follows it is left alone.
  json document;
  std::istringstream stream(text);
  try {
    stream >> document;
  } catch (const json::exception&) {
    document = json();
  }
  if (!document.is_object()) {
    std::cerr << "Config file corrupted. Using default." << std::endl;
    return settings;
  }

  settings.fullscreen = ReadFlag(document, "fullscreen", false);
  settings.adapter = ReadIndex(document, "adapter", 0);
  settings.free_camera = ReadFlag(document, "free_camera", false);
  settings.frustum_culling = ReadFlag(document, "frustum_culling", false);
  settings.mouse_lock = ReadFlag(document, "mouse_lock", true);
  settings.render_resolution = ReadIndex(document, "render_resolution", 0);
  settings.window_resolution = ReadIndex(document, "window_resolution", 0);
  settings.scene = ReadIndex(document, "scene", 0);
  return settings;
}

void ConfigFile::Write(const std::string& path, const RuntimeSettings& settings) {
  // The object's members are kept sorted by key, which is the file's order.
  json document = json::object();
  document["adapter"] = static_cast<std::uint64_t>(settings.adapter);
  document["window_resolution"] = static_cast<std::uint64_t>(settings.window_resolution);
  document["render_resolution"] = static_cast<std::uint64_t>(settings.render_resolution);
  document["scene"] = static_cast<std::uint64_t>(settings.scene);
  document["mouse_lock"] = settings.mouse_lock;
  document["fullscreen"] = settings.fullscreen;
  document["free_camera"] = settings.free_camera;
  document["frustum_culling"] = settings.frustum_culling;
  std::string text = document.dump(2) + "\n";

  // Written beside the file and renamed over it, so a crash mid-write never
  // leaves half a settings file.
  std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
      Log("Couldn't write settings file " + path + ": " + std::strerror(errno));
      return;
    }
    file << text;
    file.flush();
    if (!file) {
      Log("Couldn't write settings file " + path);
      file.close();
      std::remove(temporary.c_str());
      return;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    Log("Couldn't write settings file " + path + ": " + std::strerror(errno));
    std::remove(temporary.c_str());
  }
}

}  // namespace brisnel
