// Reads and writes the settings record as the JSON settings file.
#pragma once

#include <string>

#include "core/config/runtime_settings.h"

namespace brisnel {

class ConfigFile {
 public:
  // Always gives a record: the defaults when the file is missing or is not a
  // JSON object, and a fallback for each key that is missing or mistyped.
  RuntimeSettings Read(const std::string& path);
  // Replaces the file as a whole, so a failed write leaves the old one intact.
  void Write(const std::string& path, const RuntimeSettings& settings);
};

}  // namespace brisnel
