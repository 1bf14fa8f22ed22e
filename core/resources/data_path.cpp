/*
 * Normalises separators and checks that a relative path from a data file stays inside the data
 * folder, two levels above the working directory. Absolute paths, including ones with drive
 * letters, are refused outright. Everything else is resolved against the working directory and
 * compared component by component with the data root.
 */
#include "core/resources/data_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace brisnel::resources {

std::string ToForwardSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool IsAbsoluteDataPath(const std::string& path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  // "C:" with nothing after it, or "C:x", also counts, because only the first two characters are
  // examined.
  const bool drive_letter =
      path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive_letter;
}

bool IsInsideDataFolder(const std::string& path) {
  namespace fs = std::filesystem;
  // An absolute path is refused before joining, since joining it onto the working directory would
  // discard the working directory.
  if (path.empty() || IsAbsoluteDataPath(path)) return false;
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  if (error) return false;
  // weakly_canonical removes the ".." and "." parts and resolves links as far as the path exists,
  // so a path like "a/../../x" is judged by where it really ends up.
  const fs::path root = fs::weakly_canonical(cwd / ".." / "..", error);
  if (error) return false;
  const fs::path target = fs::weakly_canonical(cwd / fs::path(ToForwardSlashes(path)), error);
  if (error) return false;
  // Whole components only, so that "/data-other" is not taken to be inside "/data".
  std::string prefix = root.string();
  // With root "/game", the prefix is "/game/": "/game/data/x" passes and "/game-other" does not.
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  const std::string inside = target.string();
  // The first test accepts the data root itself, whose string is the prefix without its trailing
  // slash.
  return inside + '/' == prefix || inside.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace brisnel::resources
