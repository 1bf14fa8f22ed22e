// The game reads its data, and writes its settings, at "../../" from the
// working folder. From a shell that is wherever the player stands, which
// would leave the game without its scenes and put config.cfg two folders
// above that place. So where the working folder has no data there and the
// program's own folder has, the game works from its own folder, as ./play
// starts it; where neither has, it ends before writing anything.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brisnel {

// Whether "../../" from `folder` holds any of the game's data folders
// (models/, textures/, font/, audio/); a data root may lack some of them.
bool HasGameDataAbove(const std::filesystem::path& folder);

// The folder to work from: `working` where it has data, else `program` (the
// program's own folder) where that has; none, with `error` naming both
// places looked in, where neither has. An empty path is a folder that could
// not be read.
std::optional<std::filesystem::path> ChooseWorkingFolder(const std::filesystem::path& working,
                                                         const std::filesystem::path& program,
                                                         std::string* error);

// Moves into the program's own folder where ChooseWorkingFolder says so;
// false, with its message on standard error, where the game has no data.
// Call it before anything reads or writes a data path.
bool EnterDataFolder();

}  // namespace brisnel
