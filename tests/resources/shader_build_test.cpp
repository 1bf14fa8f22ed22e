// The shader build itself, run on a small project of its own: it embeds
// each entry shader, rebuilds when an include changes, and stops the build
// when a shader does not compile.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Makes a unique folder by letting mkdtemp replace the six X's. The destructor removes the folder
// recursively and passes an error_code, so cleanup failures are swallowed rather than thrown.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "shader_build_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // Creates parent directories first, so nested names such as "shaders/sub/flat_ps.hlsl" can be
  // written; binary mode keeps the text byte for byte.
  void Write(const std::string& name, const std::string& text) const {
    fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

 private:
  fs::path path_;
};

struct RunResult {
  int status;
  std::string output;
};

// Runs the command through the shell with stderr merged into stdout, so compiler messages land in
// output, and reads until EOF. The status is pclose's wait status, and it stays -1 when popen
// fails.
RunResult RunCommand(const std::string& command) {
  RunResult result{-1, ""};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.output.append(buffer.data(), n);
  result.status = pclose(pipe);
  return result;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Single quotes keep a path containing spaces as one shell argument.
std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

TEST(ShaderBuildRules, EmbedRebuildOnIncludeChangeAndStopOnErrors) {
  // Tests run in build/bin, two levels below the repository root.
  const fs::path rules = fs::absolute("../../cmake/BrisnelShaders.cmake");
  ASSERT_TRUE(fs::exists(rules)) << rules;
  TempFolder project;
  // The project enables no languages, so all the work in the build comes from the included shader
  // rules. Those rules are included after the ALL target brisnel has been declared.
  project.Write("CMakeLists.txt",
                "cmake_minimum_required(VERSION 3.25)\n"
                "project(shader_build_check NONE)\n"
                "add_custom_target(brisnel ALL)\n"
                "include(" +
                    rules.string() + ")\n");
  project.Write("shaders/common.hlsl", "cbuffer Shared : register(b0) { float4 tint; };\n");
  project.Write("shaders/sub/flat_ps.hlsl",
                "#include \"../common.hlsl\"\n"
                "float4 main() : SV_TARGET { return tint; }\n");
  const fs::path build = project.path() / "build";
  // The generated header mirrors the source's subfolder under build/generated/shaders and takes
  // the source's base name with .h.
  const fs::path header = build / "generated/shaders/sub/flat_ps.h";

  RunResult configure =
      RunCommand("cmake -S " + Quote(project.path()) + " -B " + Quote(build) + " -G Ninja");
  ASSERT_EQ(configure.status, 0) << configure.output;
  RunResult first = RunCommand("cmake --build " + Quote(build));
  ASSERT_EQ(first.status, 0) << first.output;
  const std::string embedded = Read(header);
  // The embedded array is named g_ followed by the source's base name, and the search below also
  // requires a fixed word in the header.
  EXPECT_NE(embedded.find("const uint32_t g_flat_ps[]"), std::string::npos) << embedded;
  EXPECT_NE(embedded.find("0x07230203"), std::string::npos);

  // Nothing changed: nothing is compiled.
  RunResult idle = RunCommand("cmake --build " + Quote(build));
  ASSERT_EQ(idle.status, 0) << idle.output;
  // A second build with no changes must compile nothing, which shows that the build tracks its
  // outputs.
  EXPECT_EQ(idle.output.find("Compiling shader"), std::string::npos) << idle.output;

  // An include changes: the shader that includes it is compiled again.
  project.Write("shaders/common.hlsl",
                "cbuffer Shared : register(b0) { float4 offset; float4 tint; };\n");
  RunResult again = RunCommand("cmake --build " + Quote(build));
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("Compiling shader sub/flat_ps.hlsl"), std::string::npos)
      << again.output;
  // The header changes even though flat_ps.hlsl itself was not touched, so the include counts as a
  // dependency.
  EXPECT_NE(Read(header), embedded);

  // A shader with an error stops the build and says where.
  project.Write("shaders/sub/flat_ps.hlsl", "float4 main() : SV_TARGET { return nowhere; }\n");
  RunResult broken = RunCommand("cmake --build " + Quote(build));
  // A failing compile gives a nonzero build status, and the output names the undefined identifier.
  EXPECT_NE(broken.status, 0) << broken.output;
  EXPECT_NE(broken.output.find("ERROR"), std::string::npos) << broken.output;
  EXPECT_NE(broken.output.find("nowhere"), std::string::npos) << broken.output;
}

}  // namespace
