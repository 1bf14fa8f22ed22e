#include "core/config/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/shell/temp_dir.h"

namespace {

using brisnel::ConfigFile;
using brisnel::RuntimeSettings;
using shell_testing::ReadFile;
using shell_testing::TempDir;
using shell_testing::WriteFile;

constexpr char CORRUPT[] = "Config file corrupted. Using default.\n";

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

TEST(RuntimeSettings, DefaultsAreZeroExceptFrustumCulling) {
  EXPECT_EQ(RuntimeSettings{}, Record(0, 0, 0, 0, false, false, false, true));
}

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

struct ReadCase {
  const char* name;
  const char* text;  // null: no file at all
  RuntimeSettings expected;
  bool corrupt_message;
};

TEST(ConfigFileRead, FileTextsGiveTheirRecords) {
  const RuntimeSettings defaults;
  const RuntimeSettings empty_object = Record(0, 0, 0, 0, true, false, false, false);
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
  ConfigFile().Write(path.string(), records[0]);
  std::string text = ReadFile(path);
  EXPECT_NE(text.find("  \"adapter\": 4294967295,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"scene\": 4294967295,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"window_resolution\": 11\n}\n"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST(ConfigFileWrite, FailedWriteKeepsTheOldFileAndLogs) {
  TempDir dir;
  auto path = dir.path() / "config.cfg";
  WriteFile(path, "{\"scene\": 3}");
  // A folder where the temporary file would go makes the write fail.
  std::filesystem::create_directory(path.string() + ".tmp");
  ::testing::internal::CaptureStdout();
  ConfigFile().Write(path.string(), RuntimeSettings{});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ReadFile(path), "{\"scene\": 3}");
  EXPECT_NE(out.find("DEBUG LOG: Couldn't write settings file"), std::string::npos) << out;
}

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
