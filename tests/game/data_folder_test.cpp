// Where the game works from: the working folder where its "../../" has any of
// the data folders, else the program's own folder where that has, else
// nowhere, with a message naming both places looked in.
#include "game/data_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/resources/model_import_process.h"

namespace {

namespace fs = std::filesystem;

// A unique folder from mkdtemp that is removed with everything in it when the object goes.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "marrowfeld-data-XXXXXX").string();
    // Resolved to its canonical path so that string comparisons with folders the code under test
    // returns are not thrown off by a symlinked temporary directory.
    path_ = fs::canonical(mkdtemp(pattern.data()));
  }
  ~TempFolder() {
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Replaces every occurrence of from and resumes after the inserted text, so a replacement
// containing from is not scanned again; for example, "{W}/{W}" with "{W}"→"a" gives "a/a".
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// Which candidate folder a case expects: the working one, the program's, or neither.
enum class Chosen { kWorking, kProgram, kNone };

struct Case {
  const char* name;
  // What the data roots hold: folders, and a file where the name ends in '='.
  std::vector<std::string> working_root;
  std::vector<std::string> program_root;
  Chosen chosen;
  // For none: the message, with {W} and {P} for the two data roots.
  const char* error = "";
  // The program in the working folder itself.
  bool same_folder = false;
  // The working folder as one that cannot be read.
  bool working_unreadable = false;
};

// Each case builds temp/w and temp/p, each with x/y inside, so each data root is two folders up
// from its x/y.
TEST(DataFolder, TheWorkingFolderWithDataElseTheProgramsElseNone) {
  const std::vector<std::string> all = {"models", "textures", "font", "audio"};
  const std::string neither =
      "The game's data (models/, textures/, font/, audio/) is neither in {W} (two folders up "
      "from the working folder) nor in {P} (two folders up from the program's folder); the game "
      "cannot start";
  const std::vector<Case> cases = {
      {"a whole data root where it stands", all, {}, Chosen::kWorking},
      {"a root without models, beside a program with all", {"font"}, all, Chosen::kWorking},
      {"each data folder alone is data: models", {"models"}, {}, Chosen::kWorking},
      {"each data folder alone is data: textures", {"textures"}, {}, Chosen::kWorking},
      {"each data folder alone is data: audio", {"audio"}, {}, Chosen::kWorking},
      {"no data where it stands, the program's own has", {}, all, Chosen::kProgram},
      {"only other folders where it stands", {"bin", "x"}, {"audio"}, Chosen::kProgram},
      {"a file named as a data folder is no data",
       {"models=", "font="},
       {"textures"},
       Chosen::kProgram},
      {"neither has data", {"bin"}, {"models="}, Chosen::kNone, neither.c_str()},
      {"neither, both one folder",
       {},
       {},
       Chosen::kNone,
       "The game's data (models/, textures/, font/, audio/) is not in {W} (two folders up from "
       "both the working folder and the program's); the game cannot start",
       true},
      {"neither, the working folder unreadable",
       all,
       {},
       Chosen::kNone,
       "The game's data (models/, textures/, font/, audio/) is neither two folders up from the "
       "working folder (which cannot be read) nor in {P} (two folders up from the program's "
       "folder); the game cannot start",
       false,
       true},
      {"the working folder unreadable, the program's own has data",
       {},
       all,
       Chosen::kProgram,
       "",
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path working_root = temp.path() / "w";
    const fs::path program_root = temp.path() / "p";
    for (const auto& [root, names] :
         {std::pair{working_root, c.working_root}, std::pair{program_root, c.program_root}}) {
      fs::create_directories(root / "x" / "y");
      for (const std::string& name : names) {
        // A name such as "models=" creates a plain file called "models" rather than a folder.
        if (name.back() == '=') {
          std::ofstream(root / name.substr(0, name.size() - 1)) << "not a folder\n";
        } else {
          fs::create_directories(root / name);
        }
      }
    }
    // An empty path stands for a working folder that cannot be read.
    const fs::path working = c.working_unreadable ? fs::path() : working_root / "x" / "y";
    // As the program's path gives it: with a slash at the end.
    const fs::path program =
        ((c.same_folder ? working_root : program_root) / "x" / "y").string() + "/";

    // A sentinel showing that a successful choice leaves the error string unwritten.
    std::string error = "untouched";
    const std::optional<fs::path> folder = brisnel::ChooseWorkingFolder(working, program, &error);
    switch (c.chosen) {
      case Chosen::kWorking:
        // value_or turns a missing result into a readable failure instead of an exception.
        EXPECT_EQ(folder.value_or("none").string(), working.string());
        EXPECT_EQ(error, "untouched");
        break;
      case Chosen::kProgram:
        EXPECT_EQ(folder.value_or("none").string(), program.string());
        EXPECT_EQ(error, "untouched");
        break;
      case Chosen::kNone:
        // The streamed message is evaluated only when the check fails, which is exactly when
        // folder holds a value.
        EXPECT_FALSE(folder.has_value()) << folder->string();
        // The placeholders become the two roots, not the x/y folders passed in.
        EXPECT_EQ(error, Replaced(Replaced(c.error, "{W}", working_root.string()), "{P}",
                                  program_root.string()));
        break;
    }
  }
}

// The real move, with this test program as the game: its folder in the
// build tree has the repository's data two folders up.
class EnterDataFolder : public testing::Test {
 protected:
  // Requires the build tree to have real game data two folders above this test program.
  void SetUp() override {
    const fs::path own = brisnel::ProgramBesideExecutable("");
    ASSERT_FALSE(own.empty());
    own_folder_ = fs::canonical(own);
    ASSERT_TRUE(brisnel::HasGameDataAbove(own_folder_));
  }
  // Moves back to where the test started, so later tests and the removal of temp_ are not affected
  // by the folder change.
  void TearDown() override { fs::current_path(previous_); }

  // Captured when the fixture is constructed, before SetUp or the test changes folder.
  const fs::path previous_ = fs::current_path();
  fs::path own_folder_;
  TempFolder temp_;
};

TEST_F(EnterDataFolder, FromAFolderWithoutDataItMovesIntoTheProgramsOwn) {
  // temp has no data folders, so the working folder is rejected and the program's own folder is
  // chosen.
  const fs::path standing = temp_.path() / "a" / "b";
  fs::create_directories(standing);
  fs::current_path(standing);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(brisnel::EnterDataFolder());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fs::current_path().string(), own_folder_.string());
}

TEST_F(EnterDataFolder, FromAFolderWithDataItStaysThere) {
  const fs::path standing = temp_.path() / "x" / "y";
  fs::create_directories(standing);
  // An audio folder makes temp a data root two folders above standing, which is enough to stay.
  fs::create_directories(temp_.path() / "audio");
  fs::current_path(standing);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(brisnel::EnterDataFolder());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fs::current_path().string(), standing.string());
}

}  // namespace
