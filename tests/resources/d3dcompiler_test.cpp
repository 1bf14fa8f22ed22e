/*
 * Exercises the D3DCompile family as a compiler that returns SPIR-V. HLSL text or files are
 * compiled into blobs, and SpirvReflection reads back entry points, input semantics,
 * constant-buffer offsets, matrix layouts and bindings so the tests can check them. Failures are
 * checked through their HRESULTs and the text of the error blob. TempFolder gives the file-based
 * tests a private tree on disk, BlobHolder releases whatever blob a call fills in, and TestInclude
 * acts as a caller's own include handler.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/d3dcompiler/d3dcompiler.h"
#include "shaders/test/test_triangle_ps.h"
#include "shaders/test/test_triangle_vs.h"
#include "tests/support/spirv_reflection.h"

namespace {

namespace fs = std::filesystem;
using brisnel::testing::ReflectSpirv;
using brisnel::testing::ReflectSpirvBytes;
using brisnel::testing::SpirvReflection;

// A folder of its own under the system's temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "d3dcompiler_XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the buffer with a unique name and creates the
    // folder, so the pattern must be a writable, non-const string.
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path Write(const std::string& name, const std::string& text) const {
    fs::path file = path_ / name;
    // Nested names such as "shaders/common/colour.hlsl" need their folders created first.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  fs::path path_;
};

// Releases whatever blob it holds when it goes out of scope.
struct BlobHolder {
  ID3DBlob* blob = nullptr;
  ~BlobHolder() {
    if (blob) blob->Release();
  }
  // Overloading & lets a holder be passed straight to a parameter that wants an ID3DBlob** output,
  // so the call fills `blob` and the destructor releases it.
  ID3DBlob** operator&() { return &blob; }
  std::string Text() const {
    // Reads the buffer up to its first zero byte; error blobs carry that terminator, as
    // ErrorsComeBackAsTextWithFailure checks.
    return blob ? std::string(static_cast<const char*>(blob->GetBufferPointer())) : std::string();
  }
};

std::wstring Wide(const fs::path& path) { return path.wstring(); }

// The layout the tests expect: the 4x4 float matrix takes bytes 0 to 63, color starts at 64, and
// alpha follows color's three floats at 76.
constexpr char kTriangleVs[] = R"(
cbuffer TestConstants : register(b0) { float4x4 transform; float3 color; float alpha; };
float4 VS(float3 PosL : POSITION) : SV_POSITION { return mul(float4(PosL, 1.0f), transform); }
)";

HRESULT CompileText(const std::string& text, const char* entry, const char* target, UINT flags,
                    BlobHolder& code, BlobHolder& errors, const char* name = nullptr,
                    const D3D_SHADER_MACRO* defines = nullptr,
                    ID3DInclude* include = D3D_COMPILE_STANDARD_FILE_INCLUDE) {
  // The length comes from size(), so the text needs no terminator; `name` is the source name that
  // error messages quote.
  return D3DCompile(text.data(), text.size(), name, defines, include, entry, target, flags, 0,
                    &code, &errors);
}

TEST(D3DCompile, CompilesHlslTextToSpirvWithMainAsEntryPoint) {
  BlobHolder code, errors;
  ASSERT_EQ(
      CompileText(kTriangleVs, "VS", "vs_5_0", D3DCOMPILE_PACK_MATRIX_ROW_MAJOR, code, errors),
      S_OK)
      << errors.Text();
  EXPECT_EQ(errors.blob, nullptr);
  ASSERT_NE(code.blob, nullptr);
  // SPIR-V is a stream of 32-bit words, so a valid blob size is a multiple of 4.
  ASSERT_EQ(code.blob->GetBufferSize() % 4, 0u);
  SpirvReflection spirv =
      ReflectSpirvBytes(code.blob->GetBufferPointer(), code.blob->GetBufferSize());
  ASSERT_TRUE(spirv.valid);
  // The HLSL entry point is VS, yet the output names it main.
  EXPECT_EQ(spirv.entry_points, std::vector<std::string>{"main"});
  EXPECT_EQ(spirv.input_semantics, std::vector<std::string>{"POSITION"});
  EXPECT_EQ(spirv.offsets["TestConstants"]["transform"], 0u);
  EXPECT_EQ(spirv.offsets["TestConstants"]["color"], 64u);
  EXPECT_EQ(spirv.offsets["TestConstants"]["alpha"], 76u);
}

TEST(D3DCompile, MatrixPackingFollowsTheFlag) {
  BlobHolder row, row_errors, column, column_errors;
  ASSERT_EQ(
      CompileText(kTriangleVs, "VS", "vs_5_0", D3DCOMPILE_PACK_MATRIX_ROW_MAJOR, row, row_errors),
      S_OK);
  ASSERT_EQ(CompileText(kTriangleVs, "VS", "vs_5_0", 0, column, column_errors), S_OK);
  SpirvReflection r = ReflectSpirvBytes(row.blob->GetBufferPointer(), row.blob->GetBufferSize());
  SpirvReflection c =
      ReflectSpirvBytes(column.blob->GetBufferPointer(), column.blob->GetBufferSize());
  // glslang models HLSL matrices transposed, so HLSL row-major storage comes
  // out as SPIR-V column-major and the other way round.
  EXPECT_EQ(r.matrix_layouts["TestConstants"]["transform"], "col");
  EXPECT_EQ(c.matrix_layouts["TestConstants"]["transform"], "row");
}

TEST(D3DCompile, RegisterClassesMapToBindingsOfSetZero) {
  constexpr char kSource[] = R"(
cbuffer Three : register(b3) { float4 three; };
Texture2D two : register(t2);
StructuredBuffer<float4> eight : register(t8);
SamplerState one : register(s1);
RWStructuredBuffer<float4> four : register(u4);
float4 PS(float4 p : SV_POSITION) : SV_TARGET {
  four[0] = p;
  return three + two.Sample(one, p.xy) + eight[0];
})";
  BlobHolder code, errors;
  ASSERT_EQ(CompileText(kSource, "PS", "ps_5_0", 0, code, errors), S_OK) << errors.Text();
  SpirvReflection spirv =
      ReflectSpirvBytes(code.blob->GetBufferPointer(), code.blob->GetBufferSize());
  struct Expected {
    const char* name;
    std::uint32_t binding;
  } table[] = {{"Three", 3}, {"two", 18}, {"eight", 24}, {"one", 33}, {"four", 52}};
  for (const Expected& e : table) {
    ASSERT_TRUE(spirv.bindings.count(e.name)) << e.name;
    EXPECT_EQ(spirv.bindings[e.name].set, 0u) << e.name;
    EXPECT_EQ(spirv.bindings[e.name].binding, e.binding) << e.name;
  }
}

TEST(D3DCompile, ErrorsComeBackAsTextWithFailure) {
  BlobHolder code, errors;
  HRESULT hr = CompileText("float4 PS() : SV_TARGET { return undefined_thing; }", "PS", "ps_5_0", 0,
                           code, errors, "broken.hlsl");
  // The message keeps the source name and line, here broken.hlsl:1.
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(code.blob, nullptr);
  EXPECT_NE(errors.Text().find("broken.hlsl:1"), std::string::npos) << errors.Text();
  EXPECT_NE(errors.Text().find("undefined_thing"), std::string::npos) << errors.Text();
  // The message is a C string whose terminator counts in the size.
  EXPECT_EQ(errors.blob->GetBufferSize(), errors.Text().size() + 1);
}

TEST(D3DCompile, RejectsBadArgumentsAndUnknownTargetsAndMissingEntryPoints) {
  BlobHolder code, errors;
  EXPECT_EQ(CompileText(kTriangleVs, "VS", "xx_5_0", 0, code, errors), E_FAIL);
  EXPECT_NE(errors.Text().find("xx_5_0"), std::string::npos);
  BlobHolder code2, errors2;
  EXPECT_EQ(CompileText(kTriangleVs, "Missing", "vs_5_0", 0, code2, errors2), E_FAIL);
  EXPECT_EQ(code2.blob, nullptr);
  EXPECT_FALSE(errors2.Text().empty());
  // sizeof counts the terminator as well; the call is refused because no output pointer for the
  // code is given.
  EXPECT_EQ(D3DCompile(kTriangleVs, sizeof(kTriangleVs), nullptr, nullptr, nullptr, "VS", "vs_5_0",
                       0, 0, nullptr, nullptr),
            E_INVALIDARG);
  BlobHolder code3;
  // A null entry point is refused even when an output pointer is given.
  EXPECT_EQ(D3DCompile(kTriangleVs, sizeof(kTriangleVs), nullptr, nullptr, nullptr, nullptr,
                       "vs_5_0", 0, 0, &code3, nullptr),
            E_INVALIDARG);
}

TEST(D3DCompile, WarningsAreReportedAndFailOnlyWhenAskedTo) {
  // An unknown pack_matrix argument is only a warning: the compile succeeds with the message in
  // the error blob, and it fails once D3DCOMPILE_WARNINGS_ARE_ERRORS is set.
  const std::string source = std::string("#pragma pack_matrix(sideways)\n") + kTriangleVs;
  BlobHolder code, errors;
  EXPECT_EQ(CompileText(source, "VS", "vs_5_0", 0, code, errors), S_OK);
  EXPECT_NE(code.blob, nullptr);
  EXPECT_NE(errors.Text().find("WARNING"), std::string::npos) << errors.Text();
  BlobHolder strict_code, strict_errors;
  EXPECT_EQ(CompileText(source, "VS", "vs_5_0", D3DCOMPILE_WARNINGS_ARE_ERRORS, strict_code,
                        strict_errors),
            E_FAIL);
  EXPECT_EQ(strict_code.blob, nullptr);
  EXPECT_NE(strict_errors.Text().find("sideways"), std::string::npos);
}

TEST(D3DCompile, MacrosAreDefinedBeforeTheSource) {
  // The array ends with a pair of nulls; FLAG, with a null definition, is defined empty, which is
  // enough for #ifndef.
  const D3D_SHADER_MACRO defines[] = {{"SCALE", "2.0f"}, {"FLAG", nullptr}, {nullptr, nullptr}};
  const char* source =
      "#ifndef FLAG\n#error FLAG missing\n#endif\n"
      "float4 PS() : SV_TARGET { return float4(SCALE, 0, 0, 1); }";
  BlobHolder code, errors;
  EXPECT_EQ(CompileText(source, "PS", "ps_5_0", 0, code, errors, nullptr, defines), S_OK)
      << errors.Text();
  BlobHolder code2, errors2;
  // Without the defines the #error fires, and its text reaches the error blob.
  EXPECT_EQ(CompileText(source, "PS", "ps_5_0", 0, code2, errors2), E_FAIL);
  EXPECT_NE(errors2.Text().find("FLAG missing"), std::string::npos) << errors2.Text();
}

class TestInclude : public ID3DInclude {
 public:
  HRESULT Open(D3D_INCLUDE_TYPE, LPCSTR file_name, const void*, const void** data,
               UINT* bytes) override {
    // Only colour.hlsl is served; any other name fails the include.
    if (std::string(file_name) != "colour.hlsl") return E_FAIL;
    ++opened;
    *data = kText;
    *bytes = static_cast<UINT>(std::strlen(kText));
    return S_OK;
  }
  HRESULT Close(const void* data) override {
    // Counting only when kText comes back checks that the compiler closes with the same pointer
    // Open gave it.
    if (data == kText) ++closed;
    return S_OK;
  }
  static constexpr const char* kText = "static const float4 kColour = float4(1, 0, 0, 1);\n";
  int opened = 0;
  int closed = 0;
};

TEST(D3DCompileFromFile, IncludesResolveRelativeToTheIncludingFile) {
  TempFolder folder;
  folder.Write("shaders/common/colour.hlsl", "static const float4 kColour = float4(1, 0, 0, 1);\n");
  // both.hlsl names colour.hlsl relative to its own folder, shaders/common, so the compile
  // succeeds only if includes resolve from the including file rather than from pixel.hlsl.
  folder.Write("shaders/common/both.hlsl", "#include \"colour.hlsl\"\n");
  fs::path file = folder.Write("shaders/pixel.hlsl",
                               "#include \"common/both.hlsl\"\n"
                               "float4 PS() : SV_TARGET { return kColour; }\n");
  BlobHolder code, errors;
  EXPECT_EQ(D3DCompileFromFile(Wide(file).c_str(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, "PS",
                               "ps_5_0", 0, 0, &code, &errors),
            S_OK)
      << errors.Text();
  EXPECT_NE(code.blob, nullptr);

  // Without an include handler every #include fails.
  BlobHolder no_code, no_errors;
  EXPECT_EQ(D3DCompileFromFile(Wide(file).c_str(), nullptr, nullptr, "PS", "ps_5_0", 0, 0, &no_code,
                               &no_errors),
            E_FAIL);
  // The message names the include that could not be opened.
  EXPECT_NE(no_errors.Text().find("both.hlsl"), std::string::npos) << no_errors.Text();

  // A handler of the caller's own is asked and handed its data back.
  TestInclude handler;
  BlobHolder own_code, own_errors;
  EXPECT_EQ(CompileText("#include \"colour.hlsl\"\nfloat4 PS() : SV_TARGET { return kColour; }",
                        "PS", "ps_5_0", 0, own_code, own_errors, nullptr, nullptr, &handler),
            S_OK)
      << own_errors.Text();
  EXPECT_EQ(handler.opened, 1);
  EXPECT_EQ(handler.closed, 1);
}

TEST(D3DCompileFromFile, AFileThatIncludesItselfFailsInsteadOfHanging) {
  TempFolder folder;
  fs::path file = folder.Write("loop.hlsl",
                               "#include \"loop.hlsl\"\n"
                               "float4 PS() : SV_TARGET { return 1; }\n");
  BlobHolder code, errors;
  EXPECT_EQ(D3DCompileFromFile(Wide(file).c_str(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, "PS",
                               "ps_5_0", 0, 0, &code, &errors),
            E_FAIL);
  EXPECT_EQ(code.blob, nullptr);
  // The error names the file that includes itself.
  EXPECT_NE(errors.Text().find("loop.hlsl"), std::string::npos) << errors.Text();
}

TEST(D3DCompileFromFile, UnreadableFilesGiveTheWin32ErrorAndAMessage) {
  TempFolder folder;
  fs::path missing = folder.path() / "missing.hlsl";
  fs::path fifo = folder.path() / "fifo.hlsl";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A missing file maps to ERROR_FILE_NOT_FOUND, while a folder and a FIFO both map to
  // ERROR_ACCESS_DENIED; every message must quote the path.
  struct Case {
    fs::path path;
    HRESULT expected;
  } cases[] = {{missing, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
               {folder.path(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
               // Read, a FIFO would block the compile for good.
               {fifo, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)}};
  for (const Case& c : cases) {
    BlobHolder code, errors;
    EXPECT_EQ(D3DCompileFromFile(Wide(c.path).c_str(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE,
                                 "PS", "ps_5_0", 0, 0, &code, &errors),
              c.expected)
        << c.path;
    EXPECT_EQ(code.blob, nullptr);
    EXPECT_NE(errors.Text().find(c.path.string()), std::string::npos) << errors.Text();
  }
  // HRESULT_FROM_WIN32 sets the failure bit and the Win32 facility, 7, over the code, so
  // ERROR_FILE_NOT_FOUND, 2, gives 0x80070002.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), static_cast<HRESULT>(0x80070002u));
}

TEST(D3DCompileFromFile, MatchesTheShadersCompiledAhead) {
  // The run-time compile of a build shader gives the same layout and
  // bindings as the embedded code.
  // Tests run in build/bin, two levels below the repository root.
  fs::path source = "../../shaders/test/test_triangle_vs.hlsl";
  BlobHolder code, errors;
  ASSERT_EQ(
      D3DCompileFromFile(Wide(source).c_str(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, "main",
                         "vs_5_0", D3DCOMPILE_PACK_MATRIX_ROW_MAJOR, 0, &code, &errors),
      S_OK)
      << errors.Text();
  SpirvReflection runtime =
      ReflectSpirvBytes(code.blob->GetBufferPointer(), code.blob->GetBufferSize());
  SpirvReflection ahead = ReflectSpirv(g_test_triangle_vs, std::size(g_test_triangle_vs));
  ASSERT_TRUE(ahead.valid);
  EXPECT_EQ(runtime.entry_points, ahead.entry_points);
  EXPECT_EQ(runtime.offsets, ahead.offsets);
  EXPECT_EQ(runtime.matrix_layouts, ahead.matrix_layouts);
  EXPECT_EQ(runtime.input_semantics, ahead.input_semantics);
  // Sizes are compared first because operator[] below inserts an empty binding for any name the
  // run-time result lacks.
  EXPECT_EQ(runtime.bindings.size(), ahead.bindings.size());
  for (const auto& [name, binding] : ahead.bindings) {
    EXPECT_EQ(runtime.bindings[name].binding, binding.binding) << name;
  }
}

TEST(D3DCreateBlob, GivesAZeroedBufferThatCountsReferences) {
  ID3DBlob* blob = nullptr;
  ASSERT_EQ(D3DCreateBlob(32, &blob), S_OK);
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->GetBufferSize(), 32u);
  const auto* bytes = static_cast<const unsigned char*>(blob->GetBufferPointer());
  for (int i = 0; i < 32; ++i) EXPECT_EQ(bytes[i], 0) << i;
  void* same = nullptr;
  // QueryInterface for ID3DBlob hands back the same object and adds a reference: 1 after creation,
  // 2 after the query, so AddRef returns 3 and three Releases bring the count to 0.
  EXPECT_EQ(blob->QueryInterface(__uuidof(ID3DBlob), &same), S_OK);
  EXPECT_EQ(same, blob);
  void* other = reinterpret_cast<void*>(1);
  const IID unknown_iid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // An unknown interface fails and clears the output pointer, which was set to 1 beforehand so the
  // clearing shows.
  EXPECT_EQ(blob->QueryInterface(unknown_iid, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(blob->AddRef(), 3u);
  EXPECT_EQ(blob->Release(), 2u);
  EXPECT_EQ(blob->Release(), 1u);
  EXPECT_EQ(blob->Release(), 0u);
  // A null output pointer is refused.
  EXPECT_EQ(D3DCreateBlob(4, nullptr), E_INVALIDARG);
}

TEST(ShaderBuild, EmbedsTheTestTrianglePair) {
  SpirvReflection vs = ReflectSpirv(g_test_triangle_vs, std::size(g_test_triangle_vs));
  SpirvReflection ps = ReflectSpirv(g_test_triangle_ps, std::size(g_test_triangle_ps));
  ASSERT_TRUE(vs.valid);
  ASSERT_TRUE(ps.valid);
  EXPECT_EQ(vs.entry_points, std::vector<std::string>{"main"});
  EXPECT_EQ(ps.entry_points, std::vector<std::string>{"main"});
  EXPECT_EQ(vs.input_semantics, std::vector<std::string>{"POSITION"});
  for (SpirvReflection* r : {&vs, &ps}) {
    EXPECT_EQ(r->bindings["TestConstants"].binding, 0u);
    EXPECT_EQ(r->offsets["TestConstants"]["transform"], 0u);
    EXPECT_EQ(r->offsets["TestConstants"]["color"], 64u);
    EXPECT_EQ(r->offsets["TestConstants"]["alpha"], 76u);
  }
  // "col" here matches what the row-major compile gives in MatrixPackingFollowsTheFlag.
  EXPECT_EQ(vs.matrix_layouts["TestConstants"]["transform"], "col");
}

}  // namespace
