// Paths to game data that come from data files (a model's texture paths, a
// scene's model paths) are not trusted: these checks keep them inside the
// game's data folder, "../../" from the working directory.
#pragma once

#include <string>

namespace brisnel::resources {

// The path with every backslash turned into a slash.
std::string ToForwardSlashes(std::string path);

// True for a path that names a place from the file system's root or a drive
// ("/x", "C:/x", "C:x"), with either separator.
bool IsAbsoluteDataPath(const std::string& path);

// True when the path, relative to the working directory and with either
// separator, names a place inside the game's data folder (symbolic links
// resolved as far as they exist).
bool IsInsideDataFolder(const std::string& path);

}  // namespace brisnel::resources
