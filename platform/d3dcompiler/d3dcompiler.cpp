/*
 * Compiles HLSL to SPIR-V through glslang behind the two D3DCompile entry points. Each entry point
 * first checks its arguments through ValidArguments, which also clears the out-blobs. It then
 * gathers the source text and a base folder for includes and hands them to Compile. Compile picks
 * the stage from the target and prepends row-major packing and the caller's macros as a preamble.
 * It then parses, links and maps registers with the binding shifts below, converts the result to
 * SPIR-V and packs the words or the log into blobs. Includes go through IncludeBridge, which reads
 * files itself or forwards to a caller's handler, and takes the text back in releaseInclude.
 */
#include "platform/d3dcompiler/d3dcompiler.h"

// Debian builds glslang with its HLSL front end; its headers declare the HLSL
// settings only under this switch.
#ifndef ENABLE_HLSL
#define ENABLE_HLSL 1
#endif
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3dcompiler/blob.h"

namespace {

namespace fs = std::filesystem;

// The register classes of HLSL land in one descriptor set, each class at its
// own base so that b2, t2 and s2 do not share a binding.
constexpr unsigned kTextureBindingBase = 16;
// The bases are 16 apart, so the classes stay apart only for registers 0 to 15: t17 would take
// binding 16 + 17 = 33, the binding of s1.
constexpr unsigned kSamplerBindingBase = 32;
constexpr unsigned kUavBindingBase = 48;

// A file that includes itself without a guard would otherwise be read
// without end.
constexpr size_t kMaxIncludeDepth = 64;

// glslang needs InitializeProcess once before any shader is made; call_once makes concurrent first
// compiles wait for it instead of racing.
void InitializeGlslangOnce() {
  static std::once_flag once;
  std::call_once(once, [] { glslang::InitializeProcess(); });
}

// Only the two letters before the underscore at index 2 pick the stage, and the model after it is
// not checked, so "ps_5_0" and "ps_x" both give a fragment shader; a shorter target or an unknown
// prefix is refused.
std::optional<EShLanguage> StageOfTarget(const std::string& target) {
  if (target.size() < 3 || target[2] != '_') return std::nullopt;
  std::string kind = target.substr(0, 2);
  if (kind == "vs") return EShLangVertex;
  if (kind == "ps") return EShLangFragment;
  if (kind == "gs") return EShLangGeometry;
  if (kind == "hs") return EShLangTessControl;
  if (kind == "ds") return EShLangTessEvaluation;
  if (kind == "cs") return EShLangCompute;
  return std::nullopt;
}

// Reads a regular file whole; anything else (a folder, a FIFO, a device)
// is refused rather than read, so that a compile can never hang on it.
std::optional<std::string> ReadRegularFile(const fs::path& path, DWORD* error) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  // A failing status lookup and a missing path both report ERROR_FILE_NOT_FOUND.
  if (ec || !fs::exists(status)) {
    if (error) *error = ERROR_FILE_NOT_FOUND;
    return std::nullopt;
  }
  // Checked before opening, since opening a FIFO for reading blocks until a writer appears.
  if (!fs::is_regular_file(status)) {
    if (error) *error = ERROR_ACCESS_DENIED;
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  // A regular file can still fail to open, for want of permission for one, and that too reads as
  // ERROR_ACCESS_DENIED.
  if (!in) {
    if (error) *error = ERROR_ACCESS_DENIED;
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Encodes each wide character on its own as 1 to 4 UTF-8 bytes, chosen by its value: L'é' (0xE9)
// is below 0x800 and becomes 0xC3 0xA9.
std::string NarrowPath(LPCWSTR wide) {
  std::string out;
  for (; *wide != L'\0'; ++wide) {
    auto c = static_cast<std::uint32_t>(*wide);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Owns the included text for as long as glslang holds the IncludeResult that points into it;
// releaseInclude frees it.
struct IncludedText {
  std::string text;
  const void* handler_data = nullptr;  // what a caller's handler must be handed back
};

// Bridges glslang's include requests to the compiler's include handlers:
// none (every #include fails), the standard file handler (relative to the
// including file, then to the top-level file's folder), or the caller's own.
class IncludeBridge : public glslang::TShader::Includer {
 public:
  IncludeBridge(ID3DInclude* handler, fs::path base_folder)
      : handler_(handler), base_folder_(std::move(base_folder)) {}

  // depth counts nested includes; past kMaxIncludeDepth the include fails as if the file were
  // missing, which stops a file that includes itself.
  IncludeResult* includeLocal(const char* header, const char* includer, size_t depth) override {
    if (depth > kMaxIncludeDepth) return nullptr;
    return Include(D3D_INCLUDE_LOCAL, header, includer);
  }
  IncludeResult* includeSystem(const char* header, const char* includer, size_t depth) override {
    if (depth > kMaxIncludeDepth) return nullptr;
    return Include(D3D_INCLUDE_SYSTEM, header, includer);
  }
  // A caller's handler gets its own pointer back through Close before the copy is freed; text the
  // standard handler read has no handler data, so only the copy goes.
  void releaseInclude(IncludeResult* result) override {
    if (result == nullptr) return;
    auto* included = static_cast<IncludedText*>(result->userData);
    if (included != nullptr && included->handler_data != nullptr && !IsStandard()) {
      handler_->Close(included->handler_data);
    }
    delete included;
    delete result;
  }

 private:
  bool IsStandard() const { return handler_ == D3D_COMPILE_STANDARD_FILE_INCLUDE; }

  IncludeResult* Include(D3D_INCLUDE_TYPE type, const char* header, const char* includer) {
    if (handler_ == nullptr) return nullptr;
    if (!IsStandard()) {
      const void* data = nullptr;
      UINT bytes = 0;
      if (FAILED(handler_->Open(type, header, nullptr, &data, &bytes)) || data == nullptr) {
        return nullptr;
      }
      // The handler's bytes are copied with the length it reported, and its pointer is kept so
      // that releaseInclude can hand it back to Close.
      auto* included = new IncludedText{std::string(static_cast<const char*>(data), bytes), data};
      return new IncludeResult(header, included->text.data(), included->text.size(), included);
    }
    // An absolute name is tried as is; otherwise the including file's folder comes first, then
    // base_folder_, and the first regular file read wins. For "a.h" included from "/s/x.hlsl" with
    // base "/b", it tries /s/a.h and then /b/a.h.
    std::vector<fs::path> candidates;
    fs::path name(header);
    if (name.is_absolute()) {
      candidates.push_back(name);
    } else {
      if (includer != nullptr && *includer != '\0') {
        candidates.push_back(fs::path(includer).parent_path() / name);
      }
      candidates.push_back(base_folder_ / name);
    }
    for (const fs::path& candidate : candidates) {
      std::optional<std::string> text = ReadRegularFile(candidate, nullptr);
      if (!text) continue;
      auto* included = new IncludedText{std::move(*text), nullptr};
      // The normalised path names the include, and that name is the includer that relative
      // includes nested in this file are resolved against.
      return new IncludeResult(candidate.lexically_normal().string(), included->text.data(),
                               included->text.size(), included);
    }
    return nullptr;
  }

  ID3DInclude* handler_;
  fs::path base_folder_;
};

// Leaves nothing written when out is null; a failed allocation stores null.
void SetBlob(ID3DBlob** out, const void* data, SIZE_T size) {
  if (out == nullptr) return;
  *out = d3dcompiler_internal::CreateBlob(data, size);
}

void SetMessageBlob(ID3DBlob** out, const std::string& text) {
  // Messages are a C string; the terminator counts in the size, as the
  // engine prints the buffer as text.
  SetBlob(out, text.c_str(), text.size() + 1);
}

// Returns E_FAIL with the log in error_messages when any step fails, and otherwise S_OK with the
// SPIR-V words in *code; a non-empty log comes back on success too. The caller's entry point is
// compiled under the name "main".
HRESULT Compile(const std::string& source, const std::string& source_name,
                const fs::path& base_folder, const D3D_SHADER_MACRO* defines, ID3DInclude* include,
                LPCSTR entrypoint, LPCSTR target, UINT flags1, ID3DBlob** code,
                ID3DBlob** error_messages) {
  std::optional<EShLanguage> stage = StageOfTarget(target);
  if (!stage) {
    SetMessageBlob(error_messages, std::string("error: unsupported target '") + target + "'\n");
    return E_FAIL;
  }
  InitializeGlslangOnce();

  std::string preamble;
  if (flags1 & D3DCOMPILE_PACK_MATRIX_ROW_MAJOR) preamble += "#pragma pack_matrix(row_major)\n";
  for (const D3D_SHADER_MACRO* macro = defines; macro != nullptr && macro->Name != nullptr;
       ++macro) {
    preamble += std::string("#define ") + macro->Name + " " +
                (macro->Definition != nullptr ? macro->Definition : "") + "\n";
  }

  glslang::TShader shader(*stage);
  const char* text = source.data();
  const int length = static_cast<int>(source.size());
  const char* name = source_name.c_str();
  shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
  shader.setPreamble(preamble.c_str());
  shader.setEntryPoint("main");
  shader.setSourceEntryPoint(entrypoint);
  shader.setEnvInput(glslang::EShSourceHlsl, *stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setEnvTargetHlslFunctionality1();
  // With IO mapping on, the shifts below give each register class its base: b3 stays at 3, t3 goes
  // to 19, s3 to 35 and u3 to 51.
  shader.setHlslIoMapping(true);
  shader.setShiftBinding(glslang::EResUbo, 0);
  shader.setShiftBinding(glslang::EResTexture, kTextureBindingBase);
  shader.setShiftBinding(glslang::EResSampler, kSamplerBindingBase);
  shader.setShiftBinding(glslang::EResUav, kUavBindingBase);

  const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules |
                                                 EShMsgReadHlsl | EShMsgHlslOffsets);
  IncludeBridge includer(include, base_folder);
  std::string log;
  // Parse, then link with mapIO, then conversion: each step runs only if the one before succeeded,
  // and each appends its log, so the messages cover every step reached.
  bool ok = shader.parse(GetDefaultResources(), 100, false, messages, includer);
  log += shader.getInfoLog();
  glslang::TProgram program;
  if (ok) {
    program.addShader(&shader);
    ok = program.link(messages) && program.mapIO();
    log += program.getInfoLog();
  }
  std::vector<unsigned int> spirv;
  if (ok) {
    spv::SpvBuildLogger logger;
    glslang::SpvOptions options;
    options.generateDebugInfo = (flags1 & D3DCOMPILE_DEBUG) != 0;
    // HLSL needs SPIRV-Tools' legalisation passes (structured buffers passed
    // to functions, for one), so the optimiser runs whatever the flags say.
    options.disableOptimizer = false;
    glslang::GlslangToSpv(*program.getIntermediate(*stage), spirv, &logger, &options);
    log += logger.getAllMessages();
    // The conversion is judged only by whether any words came out.
    ok = !spirv.empty();
  }
  const bool has_warnings = !log.empty();
  // Any log text counts as a warning, so with D3DCOMPILE_WARNINGS_ARE_ERRORS a compile that
  // printed anything fails with that text.
  if (ok && has_warnings && (flags1 & D3DCOMPILE_WARNINGS_ARE_ERRORS)) ok = false;
  if (!ok) {
    // A failure always hands back some text.
    if (log.empty()) log = "error: compilation failed\n";
    SetMessageBlob(error_messages, log);
    return E_FAIL;
  }
  if (has_warnings) SetMessageBlob(error_messages, log);
  SetBlob(code, spirv.data(), spirv.size() * sizeof(unsigned int));
  // Both entry points refuse a null code, so a null *code here means the blob allocation failed.
  if (code != nullptr && *code == nullptr) return E_OUTOFMEMORY;
  return S_OK;
}

bool ValidArguments(LPCSTR entrypoint, LPCSTR target, ID3DBlob** code, ID3DBlob** error_messages) {
  // The out-blobs are cleared before the checks, so a caller refused for its arguments finds both
  // null.
  if (code != nullptr) *code = nullptr;
  if (error_messages != nullptr) *error_messages = nullptr;
  return entrypoint != nullptr && target != nullptr && code != nullptr;
}

}  // namespace

HRESULT D3DCompile(LPCVOID src_data, SIZE_T src_data_size, LPCSTR source_name,
                   const D3D_SHADER_MACRO* defines, ID3DInclude* include, LPCSTR entrypoint,
                   LPCSTR target, UINT flags1, UINT flags2, ID3DBlob** code,
                   ID3DBlob** error_messages) {
  if (!ValidArguments(entrypoint, target, code, error_messages)) return E_INVALIDARG;
  if (src_data == nullptr && src_data_size != 0) return E_INVALIDARG;
  std::string source(static_cast<const char*>(src_data), src_data_size);
  std::string name = source_name != nullptr ? source_name : "";
  // Includes resolve against the folder of source_name when it has one, else against the current
  // folder; a failing current_path leaves the base empty.
  std::error_code ec;
  fs::path base = fs::current_path(ec);
  if (!name.empty()) base = fs::path(name).has_parent_path() ? fs::path(name).parent_path() : base;
  return Compile(source, name, base, defines, include, entrypoint, target, flags1, code,
                 error_messages);
}

HRESULT D3DCompileFromFile(LPCWSTR file_name, const D3D_SHADER_MACRO* defines, ID3DInclude* include,
                           LPCSTR entrypoint, LPCSTR target, UINT flags1, UINT flags2,
                           ID3DBlob** code, ID3DBlob** error_messages) {
  if (!ValidArguments(entrypoint, target, code, error_messages) || file_name == nullptr) {
    return E_INVALIDARG;
  }
  // The wide name becomes a UTF-8 path, which is then read, names the source in messages and gives
  // the folder for includes.
  const std::string path = NarrowPath(file_name);
  DWORD error = 0;
  std::optional<std::string> source = ReadRegularFile(path, &error);
  if (!source) {
    SetMessageBlob(error_messages, path + ": cannot open the file\n");
    // The Win32 code from ReadRegularFile becomes the result: ERROR_FILE_NOT_FOUND for a missing
    // path, ERROR_ACCESS_DENIED for a folder, a device or a file that will not open.
    return HRESULT_FROM_WIN32(error);
  }
  fs::path base = fs::path(path).parent_path();
  return Compile(*source, path, base, defines, include, entrypoint, target, flags1, code,
                 error_messages);
}
