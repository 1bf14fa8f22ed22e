/*
 * Compiles one HLSL stage (vertex, pixel or geometry, with fixed entry points "VS", "PS" and "GS"
 * at shader model 5.0), or wraps bytecode the caller already holds, and hands it out as a
 * D3D12_SHADER_BYTECODE. A successful compile goes through Adopt, which releases the previous blob
 * and points bytecode_ at the new one. A failed compile only logs and releases its own blobs, so
 * the last good bytecode stays in use. Each compile records its input and clears the other kind,
 * so Recompile repeats exactly the last attempted compile, even if that attempt failed.
 */
#include "core/rendering/shader.h"

#include <cstring>
#include <iostream>

#include "core/utilities/log.h"
#include "platform/d3dcompiler/d3dcompiler.h"
#include "platform/win32/debugapi.h"

namespace brisnel {

namespace {

struct StageNames {
  const char* entry_point;
  const char* target;
};

// Maps a stage to its entry point and target profile; ShaderTypeNone and any other value give
// false, and both compile calls then log and leave every field untouched.
bool NamesOf(ShaderType type, StageNames* names) {
  switch (type) {
    case ShaderTypeVertex:
      *names = {"VS", "vs_5_0"};
      return true;
    case ShaderTypePixel:
      *names = {"PS", "ps_5_0"};
      return true;
    case ShaderTypeGeometry:
      *names = {"GS", "gs_5_0"};
      return true;
    default:
      return false;
  }
}

// Widens a UTF-8 path for the compiler, which narrows it back the same way;
// widening byte by byte would garble every non-ASCII name.
std::wstring WidenPath(const std::string& path) {
  std::wstring wide;
  std::size_t i = 0;
  while (i < path.size()) {
    const auto lead = static_cast<unsigned char>(path[i]);
    int extra = -1;
    std::uint32_t code = 0;
    // The lead byte fixes how many continuation bytes follow and which of its low bits start the
    // code point; bytes 0x80 to 0xBF and 0xF8 and above leave extra at -1 and fall through as raw
    // bytes.
    if (lead < 0x80) {
      extra = 0;
      code = lead;
    } else if (lead >= 0xC0 && lead < 0xE0) {
      extra = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      extra = 2;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF8) {
      extra = 3;
      code = lead & 0x07;
    }
    // The sequence must fit inside the string, and each continuation byte must have the form
    // 10xxxxxx. For "é" (0xC3 0xA9), code starts as 0x03, then becomes (0x03 << 6) | 0x29 = 0xE9.
    bool valid = extra >= 0 && i + extra < path.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(path[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      // Not UTF-8: the byte stands for itself.
      wide += static_cast<wchar_t>(lead);
      ++i;
      continue;
    }
    wide += static_cast<wchar_t>(code);
    i += extra + 1;
  }
  return wide;
}

// The compiler's message blob need not end in a zero byte, so strnlen stops at the blob's size
// instead of reading past it.
void LogCompileFailure(const char* heading, ID3DBlob* errors) {
  Log(heading);
  if (errors != nullptr && errors->GetBufferPointer() != nullptr) {
    const auto* text = static_cast<const char*>(errors->GetBufferPointer());
    Log(std::string(text, strnlen(text, errors->GetBufferSize())));
  }
}

// Takes the pointer by reference so that it is nulled as well as released; calling it again, or on
// an empty slot, does nothing.
void ReleaseBlob(ID3DBlob*& blob) {
  if (blob != nullptr) blob->Release();
  blob = nullptr;
}

}  // namespace

Shader::Shader() = default;

Shader::~Shader() {
  if (code_ != nullptr) {
    ReleaseBlob(code_);
  } else if (bytecode_.pShaderBytecode == nullptr) {
    // Bytecode given from outside belongs to its giver; only a shader that
    // never held any code has nothing to release.
    std::cout << "Couldn't guarantee release of object" << std::endl;
    OutputDebugStringA("Couldn't guarantee release of object\n");
    DebugBreak();
  }
  ReleaseBlob(errors_);
}

void Shader::SetBytecode(const void* bytecode, SIZE_T size) { bytecode_ = {bytecode, size}; }

D3D12_SHADER_BYTECODE Shader::GetBytecode() const { return bytecode_; }

void Shader::CompileFromFile(const std::string& path, ShaderType type) {
  StageNames names;
  if (!NamesOf(type, &names)) {
    Log("Invalid shader type given, not compiling..");
    return;
  }
  // Everything is recorded before compiling, so even a failed compile sets what Recompile retries
  // next.
  std::string file = path;  // path may be path_ itself
  source_.clear();
  path_ = file;
  type_ = type;
  const std::wstring wide = WidenPath(file);
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  // File builds are optimised at level 3 under strict rules. Row-major packing matches the
  // matrices in shader_constants.h, which are stored untransposed.
  HRESULT hr = D3DCompileFromFile(wide.c_str(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE,
                                  names.entry_point, names.target,
                                  D3DCOMPILE_PACK_MATRIX_ROW_MAJOR | D3DCOMPILE_ENABLE_STRICTNESS |
                                      D3DCOMPILE_OPTIMIZATION_LEVEL3,
                                  0, &code, &errors);
  // Any error blob fails the compile, warnings included, even when code came back.
  if (hr != S_OK || errors != nullptr || code == nullptr) {
    LogCompileFailure("Shader compile failed: ", errors);
    ReleaseBlob(code);
    ReleaseBlob(errors);
    return;
  }
  Adopt(code);
}

void Shader::CompileFromSource(const std::string& source, ShaderType type) {
  StageNames names;
  if (!NamesOf(type, &names)) {
    Log("Invalid shader type given, not compiling..");
    return;
  }
  // Clearing or reassigning source_ would alter source if it refers to source_, which is exactly
  // what Recompile passes in; the copy keeps the text intact.
  std::string text = source;  // source may be source_ itself
  path_.clear();
  source_ = text;
  type_ = type;
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  // Text builds carry debug information and skip optimisation, unlike file builds.
  HRESULT hr =
      D3DCompile(source_.data(), source_.size(), nullptr, nullptr,
                 D3D_COMPILE_STANDARD_FILE_INCLUDE, names.entry_point, names.target,
                 D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_OPTIMIZATION | D3DCOMPILE_PACK_MATRIX_ROW_MAJOR,
                 0, &code, &errors);
  if (hr != S_OK || errors != nullptr || code == nullptr) {
    LogCompileFailure("Shader compile failed:", errors);
    ReleaseBlob(code);
    ReleaseBlob(errors);
    return;
  }
  Adopt(code);
}

// Only one of path_ and source_ can be non-empty, because each compile clears the other, so at
// most one branch runs; with neither set, nothing happens.
void Shader::Recompile() {
  if (!path_.empty()) CompileFromFile(path_, type_);
  if (!source_.empty()) CompileFromSource(source_, type_);
}

// Replaces any earlier compiled blob and error blob, then points bytecode_ into the new blob,
// which the shader now owns until the next adoption or its destruction.
void Shader::Adopt(ID3DBlob* code) {
  ReleaseBlob(code_);
  ReleaseBlob(errors_);
  code_ = code;
  bytecode_ = {code_->GetBufferPointer(), code_->GetBufferSize()};
}

}  // namespace brisnel
