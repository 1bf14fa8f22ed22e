/*
 * Exercises ConfigFile, which stores a RuntimeSettings record as JSON text and reads it back. Read
 * returns the whole default record and prints one fixed line to standard error when there is no
 * usable file or the text is not a complete JSON object. Otherwise it takes each known key that
 * has the right type and uses a fallback for each key that doesn't. Write prints the keys sorted,
 * follows links to their target, keeps mode and owner, and rewrites in place when no replacement
 * can be made. It never writes through whatever sits at the ".tmp" name and logs failures to
 * standard output.
 */
#include "core/config/config_file.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/shell/temp_dir.h"
#include "tests/support/named_pipe.h"

namespace {

using brisnel::ConfigFile;
using brisnel::RuntimeSettings;
using brisnel::testing::EndsWithoutWaitingOn;
using brisnel::testing::MakeNamedPipe;
using shell_testing::ReadFile;
using shell_testing::TempDir;
using shell_testing::WriteFile;

// The exact standard error text of a Read that falls back to the whole default record; tests
// compare the full capture to it, so any other output there also fails them.
constexpr char CORRUPT[] = "Config file corrupted. Using default.\n";

// Builds a record with every value spelled out; the argument order is adapter, window resolution,
// render resolution, scene, then mouse_lock, fullscreen, free_camera and frustum_culling, which is
// not the order Write prints them in.
RuntimeSettings Record(std::uint32_t adapter, std::uint32_t window, std::uint32_t render,
                       std::uint32_t scene, bool mouse_lock, bool fullscreen, bool free_camera,
                       bool culling) {
  RuntimeSettings s;
  s.adapter = adapter;
  s.window_resolution = window;
  s.render_resolution = render;
  s.scene = scene;
  s.mouse_lock = mouse_lock;
  s.fullscreen = fullscreen;
  s.free_camera = free_camera;
  s.frustum_culling = culling;
  return s;
}

// Pins the default record, every index 0 and every flag false but frustum_culling, which is what
// Read returns whenever it gives up on a file.
TEST(RuntimeSettings, DefaultsAreZeroExceptFrustumCulling) {
  EXPECT_EQ(RuntimeSettings{}, Record(0, 0, 0, 0, false, false, false, true));
}

// Rows 2 and 3 have heights 768 then 576, so the table is not sorted by size and stored indices
// depend on this exact order; row 11, 1920x1080, is the row other tests pick.
TEST(Resolutions, FifteenRowsInTheirFixedOrder) {
  ASSERT_EQ(brisnel::RESOLUTIONS.size(), 15u);
  EXPECT_EQ(brisnel::RESOLUTIONS[0].width, 160);
  EXPECT_STREQ(brisnel::RESOLUTIONS[2].aspect, "4:3");
  EXPECT_EQ(brisnel::RESOLUTIONS[2].height, 768);
  EXPECT_EQ(brisnel::RESOLUTIONS[3].height, 576);
  EXPECT_EQ(brisnel::RESOLUTIONS[11].width, 1920);
  EXPECT_EQ(brisnel::RESOLUTIONS[11].height, 1080);
  EXPECT_EQ(brisnel::RESOLUTIONS[14].width, 3840);
  EXPECT_STREQ(brisnel::RESOLUTIONS[14].aspect, "16:9");
}

// One Read case: the text put in config.cfg, the record Read must return, and whether standard
// error must hold CORRUPT or stay empty.
struct ReadCase {
  const char* name;
  const char* text;  // null: no file at all
  RuntimeSettings expected;
  bool corrupt_message;
};

TEST(ConfigFileRead, FileTextsGiveTheirRecords) {
  const RuntimeSettings defaults;
  // A JSON object with no usable key reads as this; it differs from the default record in
  // mouse_lock (true) and frustum_culling (false), so the per-key fallbacks are not the
  // RuntimeSettings defaults.
  const RuntimeSettings empty_object = Record(0, 0, 0, 0, true, false, false, false);
  // Integers keep their low 32 bits: -1 and 4294967295 both give 0xFFFFFFFF, and 4294967297 (2^32
  // + 1) gives 1, but 18446744073709551615 does not fit a signed 64-bit integer and takes the
  // fallback. Values such as 1.0, 1e1, strings, null, arrays, and 0 or 1 where a boolean is wanted
  // also fall back, one key at a time. Text after a complete object is ignored.
  const std::vector<ReadCase> cases = {
      {"missing file", nullptr, defaults, true},
      {"empty file", "", defaults, true},
      {"not json", "fullscreen = yes", defaults, true},
      {"array", "[1, 2]", defaults, true},
      {"number", "42", defaults, true},
      {"null", "null", defaults, true},
      {"broken off inside the object", "{\"adapter\": 2, \"scene\":", defaults, true},
      {"empty object", "{}", empty_object, false},
      {"all keys",
       "{\"adapter\": 1, \"window_resolution\": 5, \"render_resolution\": 11, \"scene\": 3,"
       " \"mouse_lock\": false, \"fullscreen\": true, \"free_camera\": true,"
       " \"frustum_culling\": true}",
       Record(1, 5, 11, 3, false, true, true, true), false},
      {"trailing text ignored", "{\"scene\": 2}\n garbage [",
       Record(0, 0, 0, 2, true, false, false, false), false},
      {"windows line ends", "{\r\n  \"adapter\": 3,\r\n  \"fullscreen\": true\r\n}\r\n",
       Record(3, 0, 0, 0, true, true, false, false), false},
      {"minus one is all bits", "{\"adapter\": -1, \"scene\": 4294967295}",
       Record(0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu, true, false, false, false), false},
      {"low 32 bits kept", "{\"window_resolution\": 4294967297}",
       Record(0, 1, 0, 0, true, false, false, false), false},
      {"unknown keys ignored", "{\"volume\": 3, \"scene\": 1}",
       Record(0, 0, 0, 1, true, false, false, false), false},
      {"wrong types fall back per key",
       "{\"adapter\": 1.0, \"window_resolution\": \"2\", \"render_resolution\": null,"
       " \"scene\": 1e1, \"mouse_lock\": 0, \"fullscreen\": 1, \"free_camera\": \"true\","
       " \"frustum_culling\": [true]}",
       empty_object, false},
      {"wrong types beside good keys", "{\"adapter\": true, \"scene\": 2, \"fullscreen\": 7}",
       Record(0, 0, 0, 2, true, false, false, false), false},
      {"index beyond 64 signed bits falls back", "{\"adapter\": 18446744073709551615}",
       empty_object, false},
  };
  // A fresh folder per case means the missing-file case really has no file and no case sees an
  // earlier one's output.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = dir.path() / "config.cfg";
    if (c.text != nullptr) WriteFile(path, c.text);
    ::testing::internal::CaptureStderr();
    RuntimeSettings read = ConfigFile().Read(path.string());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read, c.expected);
    EXPECT_EQ(err, c.corrupt_message ? CORRUPT : "");
  }
}

// Ten lines: the two braces plus one line per field. Keys are in alphabetical order with a
// two-space indent, there is no comma after the last key, and a newline follows the closing brace.
TEST(ConfigFileWrite, DefaultRecordGivesTheExactTenLines) {
  TempDir dir;
  auto path = dir.path() / "config.cfg";
  ConfigFile().Write(path.string(), RuntimeSettings{});
  EXPECT_EQ(ReadFile(path),
            "{\n"
            "  \"adapter\": 0,\n"
            "  \"free_camera\": false,\n"
            "  \"frustum_culling\": true,\n"
            "  \"fullscreen\": false,\n"
            "  \"mouse_lock\": false,\n"
            "  \"render_resolution\": 0,\n"
            "  \"scene\": 0,\n"
            "  \"window_resolution\": 0\n"
            "}\n");
}

// Each record must come back equal, with nothing on standard error; records[0] holds all-bits
// indices to show they survive the trip.
TEST(ConfigFileWrite, IndicesAreWrittenUnsignedAndRecordsRoundTrip) {
  TempDir dir;
  auto path = dir.path() / "config.cfg";
  const std::vector<RuntimeSettings> records = {
      Record(0xFFFFFFFFu, 11, 5, 0xFFFFFFFFu, true, true, true, false),
      Record(2, 14, 0, 7, false, false, true, true),
      Record(0, 0, 0, 0, true, false, false, false),
  };
  for (const RuntimeSettings& record : records) {
    ConfigFile().Write(path.string(), record);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ConfigFile().Read(path.string()), record);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  // Written again because the loop left records[2] in the file. The text checks need the all-bits
  // record, whose indices appear as 4294967295 rather than -1, and window_resolution, being last,
  // has no comma.
  ConfigFile().Write(path.string(), records[0]);
  std::string text = ReadFile(path);
  EXPECT_NE(text.find("  \"adapter\": 4294967295,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"scene\": 4294967295,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"window_resolution\": 11\n}\n"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

// What a default record writes, byte for byte.
std::string DefaultText() {
  // Made in its own folder, so the reference bytes never depend on what a test left at its own
  // path.
  TempDir dir;
  ConfigFile().Write((dir.path() / "config.cfg").string(), RuntimeSettings{});
  return ReadFile(dir.path() / "config.cfg");
}

// Write reports failures on standard output, so an empty result means it logged nothing.
std::string WriteLogged(const std::filesystem::path& path, const RuntimeSettings& settings) {
  ::testing::internal::CaptureStdout();
  ConfigFile().Write(path.string(), settings);
  return ::testing::internal::GetCapturedStdout();
}

// Each case puts something at config.cfg.tmp before Write runs: a link to a file in another
// folder, a link to nothing, a folder, a named pipe, or a plain file. Write must still leave
// config.cfg a regular file with the default text and log nothing. The outside file and the link's
// missing target must stay untouched, and an object of the same type must remain at the stale
// name.
TEST(ConfigFileWrite, AStaleTemporaryNameIsNeverWrittenThrough) {
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    std::function<void(const fs::path& tmp, const fs::path& outside)> make;
    fs::file_type type;
  } cases[] = {
      {"link to a file outside",
       [](const fs::path& tmp, const fs::path& outside) { fs::create_symlink(outside, tmp); },
       fs::file_type::symlink},
      {"dangling link",
       [](const fs::path& tmp, const fs::path& outside) {
         fs::create_symlink(outside.string() + ".none", tmp);
       },
       fs::file_type::symlink},
      {"folder", [](const fs::path& tmp, const fs::path&) { fs::create_directory(tmp); },
       fs::file_type::directory},
      {"named pipe",
       [](const fs::path& tmp, const fs::path&) { ASSERT_TRUE(MakeNamedPipe(tmp.string())); },
       fs::file_type::fifo},
      {"file", [](const fs::path& tmp, const fs::path&) { WriteFile(tmp, "stale"); },
       fs::file_type::regular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir elsewhere;
    const fs::path path = dir.path() / "config.cfg";
    const fs::path tmp = dir.path() / "config.cfg.tmp";
    const fs::path outside = elsewhere.path() / "precious.txt";
    WriteFile(path, "{\"scene\": 3}");
    WriteFile(outside, "not the game's");
    c.make(tmp, outside);
    std::string out;
    // Opening a named pipe for writing blocks until a reader appears, so the pipe case would hang
    // a Write that opened the stale name.
    EXPECT_TRUE(
        EndsWithoutWaitingOn(tmp.string(), [&] { out = WriteLogged(path, RuntimeSettings{}); }));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(ReadFile(path), DefaultText());
    EXPECT_EQ(ReadFile(outside), "not the game's");
    EXPECT_FALSE(fs::exists(outside.string() + ".none"));
    EXPECT_EQ(fs::symlink_status(tmp).type(), c.type);
    // Nothing else is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  }
}

// config.cfg points to middle.cfg, which points to saved/settings.json, each relative to its
// link's own folder. Write must keep both links, put the new text in the final file, and keep its
// owner-read, owner-write, group-read mode.
TEST(ConfigFileWrite, ALinkedFileUpdatesItsTargetAndKeepsItsMode) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path real = dir.path() / "saved" / "settings.json";
  WriteFile(real, "{\"scene\": 3}");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A relative link to a relative link.
  fs::create_symlink("saved/settings.json", dir.path() / "middle.cfg");
  fs::create_symlink("middle.cfg", dir.path() / "config.cfg");
  const RuntimeSettings settings = Record(1, 2, 3, 4, true, false, true, false);
  EXPECT_EQ(WriteLogged(dir.path() / "config.cfg", settings), "");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "config.cfg"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "middle.cfg"));
  EXPECT_EQ(ConfigFile().Read((dir.path() / "config.cfg").string()), settings);
  EXPECT_EQ(ConfigFile().Read(real.string()), settings);
  EXPECT_EQ(fs::status(real).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // One entry: Write leaves nothing beside the target in saved.
  EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), fs::directory_iterator()), 1);

  // A link that leads round in a circle is logged, not followed for ever.
  fs::create_symlink("loop.b", dir.path() / "loop.a");
  fs::create_symlink("loop.a", dir.path() / "loop.b");
  EXPECT_NE(WriteLogged(dir.path() / "loop.a", settings).find("Couldn't write settings file"),
            std::string::npos);
}

// With only read bits set, Write keeps the old text and logs the path with the reason "it is
// read-only"; the single entry shows no temporary file is left.
TEST(ConfigFileWrite, AReadOnlyFileIsLeftAloneWithALogLine) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path path = dir.path() / "config.cfg";
  WriteFile(path, "{\"scene\": 3}");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
  const std::string out = WriteLogged(path, RuntimeSettings{});
  EXPECT_EQ(ReadFile(path), "{\"scene\": 3}");
  EXPECT_NE(
      out.find("DEBUG LOG: Couldn't write settings file " + path.string() + ": it is read-only"),
      std::string::npos)
      << out;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ConfigFileWrite, WhereNoTemporaryFileCanBeMadeTheFileIsRewrittenInPlace) {
  namespace fs = std::filesystem;
  // A name so long that the temporary name would pass the file system's
  // limit (this holds for every user, root included).
  TempDir dir;
  // 248 characters plus ".cfg" make a 252-character name. Adding ".tmp" would give 256, one past
  // the usual 255-byte name limit, so only rewriting the file itself can work.
  const fs::path long_name = dir.path() / (std::string(248, 'c') + ".cfg");
  WriteFile(long_name, "{\"scene\": 3}");
  struct stat before, after;
  ASSERT_EQ(stat(long_name.c_str(), &before), 0);
  EXPECT_EQ(WriteLogged(long_name, RuntimeSettings{}), "");
  EXPECT_EQ(ReadFile(long_name), DefaultText());
  ASSERT_EQ(stat(long_name.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, not a new one renamed over it
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A folder the player may not write to, around a file they may (root may
  // write anywhere, so this half needs another user).
  if (geteuid() != 0) {
    TempDir locked;
    const fs::path path = locked.path() / "config.cfg";
    WriteFile(path, "{\"scene\": 3}");
    // Owner read and execute only: the file stays writable but no new entry can be made in the
    // folder, so Write must rewrite the file itself without a log line.
    fs::permissions(locked.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(WriteLogged(path, RuntimeSettings{}), "");
    EXPECT_EQ(ReadFile(path), DefaultText());
    fs::permissions(locked.path(), fs::perms::owner_all);
  }
}

TEST(ConfigFileWrite, AFileThatCannotBeReplacedIsRewrittenInPlace) {
  namespace fs = std::filesystem;
  // A file bind-mounted over the settings file cannot be renamed over (the
  // system says EBUSY), though it can be written. The mount is made in a
  // child's own mount namespace, so it never outlives the test.
  TempDir dir;
  TempDir elsewhere;
  const fs::path path = dir.path() / "config.cfg";
  const fs::path mounted = elsewhere.path() / "settings.json";
  WriteFile(path, "under the mount");
  WriteFile(mounted, "{\"scene\": 3}");
  const RuntimeSettings settings = Record(1, 2, 3, 4, true, false, true, false);
  // The child does the mount and the Write, so the parent's mounts never change and its checks run
  // after the child's namespace is gone.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Mounts are made private in the new namespace before the bind so the bind cannot spread to
    // the parent's; any failing step exits with 77, which the parent turns into a skip.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(mounted.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      _exit(77);
    }
    ConfigFile().Write(path.string(), settings);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this machine gives no mount namespace";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The settings reached the file mounted over config.cfg, while the file hidden beneath the mount
  // kept its own text.
  EXPECT_EQ(ConfigFile().Read(mounted.string()), settings);
  EXPECT_EQ(ReadFile(path), "under the mount");
  // The temporary file is gone again.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Needs root to give the file to owner 4321 and group 8765; after Write the same ids must remain,
// not those of the user running it.
TEST(ConfigFileWrite, TheFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempDir dir;
  const std::filesystem::path path = dir.path() / "config.cfg";
  WriteFile(path, "{\"scene\": 3}");
  // As a run under sudo finds the player's file.
  ASSERT_EQ(chown(path.c_str(), 4321, 8765), 0);
  EXPECT_EQ(WriteLogged(path, RuntimeSettings{}), "");
  EXPECT_EQ(ReadFile(path), DefaultText());
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, 4321u);
  EXPECT_EQ(after.st_gid, 8765u);
}

// With a named pipe at the settings path, Read returns the default record with the CORRUPT line.
// Write logs "it is not a regular file". Neither call may wait on the pipe, and the pipe stays the
// only entry.
TEST(ConfigFile, ANamedPipeInPlaceOfTheFileIsNeitherReadNorWritten) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path path = dir.path() / "config.cfg";
  ASSERT_TRUE(MakeNamedPipe(path.string()));
  // Starts from a record unlike the defaults, so the check proves Read's result was assigned.
  RuntimeSettings read = Record(9, 9, 9, 9, true, true, true, false);
  std::string err;
  EXPECT_TRUE(EndsWithoutWaitingOn(path.string(), [&] {
    ::testing::internal::CaptureStderr();
    read = ConfigFile().Read(path.string());
    err = ::testing::internal::GetCapturedStderr();
  }));
  EXPECT_EQ(read, RuntimeSettings{});
  EXPECT_EQ(err, CORRUPT);

  std::string out;
  EXPECT_TRUE(
      EndsWithoutWaitingOn(path.string(), [&] { out = WriteLogged(path, RuntimeSettings{}); }));
  EXPECT_NE(out.find("it is not a regular file"), std::string::npos) << out;
  EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::fifo);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A folder reads as no file at all.
  const fs::path folder = dir.path() / "folder.cfg";
  fs::create_directory(folder);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ConfigFile().Read(folder.string()), RuntimeSettings{});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), CORRUPT);
}

// A path whose folders do not exist gets no file; Write only logs the failure and returns.
TEST(ConfigFileWrite, MissingFolderIsLoggedNotFatal) {
  TempDir dir;
  auto path = dir.path() / "no" / "such" / "config.cfg";
  ::testing::internal::CaptureStdout();
  ConfigFile().Write(path.string(), RuntimeSettings{});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_NE(out.find("Couldn't write settings file"), std::string::npos);
}

}  // namespace
