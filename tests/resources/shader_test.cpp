/*
 * Tests a Shader that compiles HLSL text or files for the vertex, pixel and geometry stages, and
 * check its bytecode by reflecting it as SPIR-V. OutputCapture collects standard output, the
 * debugger channel and a debug-break count while it is in scope. TempFolder gives each test a
 * scratch directory whose files are compiled, rewritten and compiled again. The tests fix several
 * rules: a failed or invalid compile keeps the last good bytecode, Recompile reuses whichever
 * source was given last, and bytecode set from outside is never released by the shader.
 */
#include "core/rendering/shader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/debugapi.h"
#include "tests/support/spirv_reflection.h"

namespace {

namespace fs = std::filesystem;
using brisnel::Shader;
using brisnel::ShaderType;
using brisnel::ShaderTypeGeometry;
using brisnel::ShaderTypeNone;
using brisnel::ShaderTypePixel;
using brisnel::ShaderTypeVertex;
using brisnel::testing::ReflectSpirvBytes;
using brisnel::testing::SpirvReflection;

// In kVertexV1 transform is the first field of Constants, so its offset is 0; in kVertexV2 the
// float4 extra takes 16 bytes before it, so the same field moves to offset 16, which the recompile
// tests check.
constexpr char kVertexV1[] = R"(
cbuffer Constants : register(b0) { float4x4 transform; float3 color; float alpha; };
float4 VS(float3 PosL : POSITION) : SV_POSITION { return mul(float4(PosL, 1.0f), transform); }
)";
// The same stage with a field inserted, so that a recompile shows in the layout.
constexpr char kVertexV2[] = R"(
cbuffer Constants : register(b0) { float4 extra; float4x4 transform; float3 color; float alpha; };
float4 VS(float3 PosL : POSITION) : SV_POSITION { return mul(float4(PosL, 1.0f), transform); }
)";
constexpr char kPixel[] = R"(
float4 PS(float4 p : SV_POSITION) : SV_TARGET { return float4(1, 0, 0, 1); }
)";
constexpr char kGeometry[] = R"(
struct GSOut { float4 pos : SV_POSITION; };
[maxvertexcount(3)]
void GS(triangle float4 input[3] : SV_POSITION, inout TriangleStream<GSOut> stream) {
  for (int i = 0; i < 3; ++i) { GSOut o; o.pos = input[i]; stream.Append(o); }
}
)";
// The undeclared name makes the compile fail, and the compiler's message quotes it, which is the
// text the failure test searches for.
constexpr char kBroken[] = "float4 VS() : SV_POSITION { return missing_value; }\n";
// Compiles, but with a warning: any message counts as a failed compile.
constexpr char kWarning[] = R"(#pragma pack_matrix(sideways)
float4 VS(float3 PosL : POSITION) : SV_POSITION { return float4(PosL, 1.0f); }
)";

// Creates a unique directory under the system temp path when built and removes it with its
// contents when destroyed; Write overwrites a file there and returns its full path.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "shader_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so it needs the string's writable data
    // rather than a copy.
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload reports a failed removal instead of throwing from a destructor.
    fs::remove_all(path_, ec);
  }
  std::string Write(const std::string& name, const std::string& text) const {
    fs::path file = path_ / name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned and compiled.
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }

 private:
  fs::path path_;
};

// Captures what the shader writes to standard output and the debugger
// channel while it lives.
class OutputCapture {
 public:
  OutputCapture() {
    // The sink captures this; Stop clears it, and the destructor calls Stop if the test did not,
    // so the sink is gone before channel_ is destroyed.
    win32::testing::SetDebugOutputSink([this](const std::string& s) { channel_.push_back(s); });
    // Resetting the count means DebugBreakCount afterwards counts only breaks made during this
    // capture.
    win32::testing::ResetDebugBreakCount();
    ::testing::internal::CaptureStdout();
  }
  ~OutputCapture() {
    if (!stopped_) Stop();
  }
  // Sets stopped_ first so the destructor does not end the stdout capture a second time.
  std::string Stop() {
    stopped_ = true;
    win32::testing::SetDebugOutputSink({});
    return ::testing::internal::GetCapturedStdout();
  }
  // Stays readable after Stop, which only detaches the sink.
  const std::vector<std::string>& channel() const { return channel_; }

 private:
  bool stopped_ = false;
  std::vector<std::string> channel_;
};

// The reflection reads whatever bytes the shader holds now, so calling it after a recompile shows
// the new layout.
SpirvReflection Reflect(const Shader& shader) {
  D3D12_SHADER_BYTECODE code = shader.GetBytecode();
  return ReflectSpirvBytes(code.pShaderBytecode, code.BytecodeLength);
}

TEST(Shader, StartsEmptyAndTakesGivenBytecodeWithoutCopying) {
  // Static storage keeps the words alive after the shader is destroyed, and the pointer comparison
  // below shows SetBytecode stores this address rather than a copy.
  static const std::uint32_t kWords[] = {0x07230203, 0x00010000, 0, 1, 0};
  OutputCapture capture;
  {
    Shader shader;
    EXPECT_EQ(shader.GetBytecode().pShaderBytecode, nullptr);
    EXPECT_EQ(shader.GetBytecode().BytecodeLength, 0u);
    shader.SetBytecode(kWords, sizeof(kWords));
    EXPECT_EQ(shader.GetBytecode().pShaderBytecode, kWords);
    EXPECT_EQ(shader.GetBytecode().BytecodeLength, sizeof(kWords));
    // Nothing was compiled, so there is nothing to recompile.
    shader.Recompile();
    EXPECT_EQ(shader.GetBytecode().pShaderBytecode, kWords);
  }
  // Bytecode given from outside is its giver's: destroying the shader
  // releases nothing and warns of nothing.
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(win32::testing::DebugBreakCount(), 0);
}

// A shader destroyed without ever holding code prints one warning, sends the same text to the
// debugger channel and breaks exactly once.
TEST(Shader, DestroyingAShaderThatNeverHeldCodeWarnsAndBreaks) {
  OutputCapture capture;
  { Shader shader; }
  EXPECT_EQ(capture.Stop(), "Couldn't guarantee release of object\n");
  EXPECT_EQ(capture.channel(), std::vector<std::string>{"Couldn't guarantee release of object\n"});
  EXPECT_EQ(win32::testing::DebugBreakCount(), 1);
}

// Each stage is compiled once from text and once from a file of the same text; both must reflect
// as valid with the single execution model given for that case.
TEST(Shader, CompilesEachStageFromTextAndFile) {
  TempFolder folder;
  struct Case {
    ShaderType type;
    const char* text;
    std::uint32_t execution_model;
  } cases[] = {{ShaderTypeVertex, kVertexV1, 0},
               {ShaderTypePixel, kPixel, 4},
               {ShaderTypeGeometry, kGeometry, 3}};
  OutputCapture capture;
  for (const Case& c : cases) {
    Shader from_text;
    from_text.CompileFromSource(c.text, c.type);
    SpirvReflection text_spirv = Reflect(from_text);
    // ASSERT ends the test so no later check reads an invalid reflection; the stage is printed to
    // show which case failed.
    ASSERT_TRUE(text_spirv.valid) << c.type;
    EXPECT_EQ(text_spirv.execution_models, std::vector<std::uint32_t>{c.execution_model});

    Shader from_file;
    // The same file name is rewritten for each stage, and the compile reads it at once.
    from_file.CompileFromFile(folder.Write("stage.hlsl", c.text), c.type);
    SpirvReflection file_spirv = Reflect(from_file);
    ASSERT_TRUE(file_spirv.valid) << c.type;
    EXPECT_EQ(file_spirv.execution_models, std::vector<std::uint32_t>{c.execution_model});
  }
  // A clean compile logs nothing, and compiled shaders release their code
  // quietly.
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(win32::testing::DebugBreakCount(), 0);
}

// After the file changes on disk, Recompile reads it again: the offset of transform goes from 0 to
// 16.
TEST(Shader, RecompileReadsTheFileAgain) {
  TempFolder folder;
  const std::string path = folder.Write("vertex.hlsl", kVertexV1);
  Shader shader;
  shader.CompileFromFile(path, ShaderTypeVertex);
  EXPECT_EQ(Reflect(shader).offsets["Constants"]["transform"], 0u);
  folder.Write("vertex.hlsl", kVertexV2);
  shader.Recompile();
  EXPECT_EQ(Reflect(shader).offsets["Constants"]["transform"], 16u);
}

TEST(Shader, CompilingFromTextForgetsTheFile) {
  TempFolder folder;
  const std::string path = folder.Write("vertex.hlsl", kVertexV1);
  Shader shader;
  shader.CompileFromFile(path, ShaderTypeVertex);
  // Compiling from text after a file makes the text the source that Recompile uses.
  shader.CompileFromSource(kVertexV2, ShaderTypeVertex);
  // A broken file is not read again: the recompile uses the text.
  folder.Write("vertex.hlsl", kBroken);
  OutputCapture capture;
  shader.Recompile();
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(Reflect(shader).offsets["Constants"]["transform"], 16u);
}

// Four cases cross file against text with an error against a warning; the file heading has a space
// before its newline and the text heading does not.
TEST(Shader, AFailedCompileLogsTheMessagesAndKeepsTheLastGoodCode) {
  TempFolder folder;
  struct Case {
    bool from_file;
    const char* text;
    const char* heading;
    const char* message_part;
  } cases[] = {{true, kBroken, "DEBUG LOG: Shader compile failed: \n", "missing_value"},
               {false, kBroken, "DEBUG LOG: Shader compile failed:\n", "missing_value"},
               {true, kWarning, "DEBUG LOG: Shader compile failed: \n", "sideways"},
               {false, kWarning, "DEBUG LOG: Shader compile failed:\n", "sideways"}};
  for (const Case& c : cases) {
    Shader shader;
    shader.CompileFromSource(kVertexV1, ShaderTypeVertex);
    // The good pointer and length are saved before the failing compile so they can be compared
    // afterwards.
    const D3D12_SHADER_BYTECODE good = shader.GetBytecode();
    ASSERT_NE(good.pShaderBytecode, nullptr);

    OutputCapture capture;
    if (c.from_file) {
      shader.CompileFromFile(folder.Write("bad.hlsl", c.text), ShaderTypeVertex);
    } else {
      shader.CompileFromSource(c.text, ShaderTypeVertex);
    }
    const std::string out = capture.Stop();
    // The heading, then the compiler's text as a second log line.
    ASSERT_EQ(out.rfind(c.heading, 0), 0u) << out;
    // What follows the heading must be a second log line carrying the compiler's message.
    const std::string second = out.substr(std::string(c.heading).size());
    EXPECT_EQ(second.rfind("DEBUG LOG: ", 0), 0u) << out;
    EXPECT_NE(second.find(c.message_part), std::string::npos) << out;
    // The debugger channel gets exactly two entries, the first being the heading with a leading
    // newline.
    ASSERT_EQ(capture.channel().size(), 2u);
    EXPECT_EQ(capture.channel()[0], "\n" + std::string(c.heading));
    EXPECT_EQ(shader.GetBytecode().pShaderBytecode, good.pShaderBytecode);
    EXPECT_EQ(shader.GetBytecode().BytecodeLength, good.BytecodeLength);
  }
}

// Compiling a missing file fails like a bad source: the usual two log lines, the path in the
// message, and the previous code kept.
TEST(Shader, AMissingFileIsAFailedCompile) {
  TempFolder folder;
  Shader shader;
  shader.CompileFromSource(kVertexV1, ShaderTypeVertex);
  OutputCapture capture;
  // Appending to a path that exists names a file that does not, inside a folder that does.
  shader.CompileFromFile(folder.Write("x", "") + "-missing.hlsl", ShaderTypeVertex);
  const std::string out = capture.Stop();
  EXPECT_EQ(out.rfind("DEBUG LOG: Shader compile failed: \nDEBUG LOG: ", 0), 0u) << out;
  EXPECT_NE(out.find("-missing.hlsl"), std::string::npos) << out;
  EXPECT_TRUE(Reflect(shader).valid);
}

TEST(Shader, NonAsciiPathsReachTheCompiler) {
  TempFolder folder;
  Shader shader;
  OutputCapture capture;
  // The non-ASCII bytes are followed by a separate literal because the hex escape would otherwise
  // absorb the hex digits d and e of der.
  shader.CompileFromFile(folder.Write("sch\xC3\xA4"
                                      "der.hlsl",
                                      kPixel),
                         ShaderTypePixel);
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_TRUE(Reflect(shader).valid);
}

// With ShaderTypeNone both compile calls print the invalid-type line and return without touching
// bytecode, path, text or type.
TEST(Shader, AnInvalidTypeChangesNothing) {
  TempFolder folder;
  const std::string path = folder.Write("vertex.hlsl", kVertexV1);
  Shader shader;
  shader.CompileFromFile(path, ShaderTypeVertex);
  const D3D12_SHADER_BYTECODE good = shader.GetBytecode();
  OutputCapture capture;
  shader.CompileFromSource(kPixel, ShaderTypeNone);
  shader.CompileFromFile("elsewhere.hlsl", ShaderTypeNone);
  EXPECT_EQ(capture.Stop(),
            "DEBUG LOG: Invalid shader type given, not compiling..\n"
            "DEBUG LOG: Invalid shader type given, not compiling..\n");
  EXPECT_EQ(shader.GetBytecode().pShaderBytecode, good.pShaderBytecode);
  // Path, text and type are unchanged: a recompile reads the same file as
  // a vertex shader again.
  folder.Write("vertex.hlsl", kVertexV2);
  shader.Recompile();
  EXPECT_EQ(Reflect(shader).offsets["Constants"]["transform"], 16u);
}

}  // namespace
