/*
 * Decides which folder the game works from by looking for data folders two levels above a
 * candidate, trying the current folder first and then the program's folder. ChooseWorkingFolder
 * only queries the filesystem and builds a message naming where it looked. EnterDataFolder passes
 * it the current path and the program's folder, prints that message on failure, and calls chdir
 * only when the chosen folder is not the current one.
 */
#include "game/data_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/resources/model_import_process.h"

namespace brisnel {

namespace fs = std::filesystem;

namespace {

// The folder that "../../" names from `folder`, as the system resolves it.
fs::path DataRoot(const fs::path& folder) {
  const fs::path above = folder / ".." / "..";
  std::error_code error;
  // Resolves links and ".." as far as the path exists, so the message shows the real place; on
  // error the dots are removed by text alone.
  fs::path root = fs::weakly_canonical(above, error);
  return error ? above.lexically_normal() : root;
}

// Where the data was looked for, for the player to read.
std::string Place(const fs::path& folder, const std::string& whose) {
  // An empty folder is one that could not be read.
  if (folder.empty()) return "two folders up from " + whose + " (which cannot be read)";
  return "in " + DataRoot(folder).string() + " (two folders up from " + whose + ")";
}

}  // namespace

bool HasGameDataAbove(const fs::path& folder) {
  if (folder.empty()) return false;
  for (const char* data : {"models", "textures", "font", "audio"}) {
    std::error_code error;
    // The error_code form makes an unreadable entry count as absent instead of throwing.
    if (fs::is_directory(folder / ".." / ".." / data, error)) return true;
  }
  return false;
}

std::optional<fs::path> ChooseWorkingFolder(const fs::path& working, const fs::path& program,
                                            std::string* error) {
  if (HasGameDataAbove(working)) return working;
  if (HasGameDataAbove(program)) return program;
  const std::string data = "The game's data (models/, textures/, font/, audio/) is ";
  const std::string end = "; the game cannot start";
  // When both candidates lead to the same data root, that place is named once.
  if (!working.empty() && !program.empty() && DataRoot(working) == DataRoot(program)) {
    *error = data + "not " + Place(working, "both the working folder and the program's") + end;
  } else {
    *error = data + "neither " + Place(working, "the working folder") + " nor " +
             Place(program, "the program's folder") + end;
  }
  return std::nullopt;
}

bool EnterDataFolder() {
  std::error_code unreadable;
  fs::path working = fs::current_path(unreadable);
  // An empty path is the "could not be read" marker that HasGameDataAbove and Place expect.
  if (unreadable) working.clear();
  std::string error;
  const std::optional<fs::path> folder =
      ChooseWorkingFolder(working, ProgramBesideExecutable(""), &error);
  if (!folder) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  // A working folder that already has data needs no chdir.
  if (*folder == working) return true;
  if (chdir(folder->c_str()) != 0) {
    std::fprintf(stderr, "The game cannot enter its own folder %s (%s); the game cannot start\n",
                 folder->c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace brisnel
