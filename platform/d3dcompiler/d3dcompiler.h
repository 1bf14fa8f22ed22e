// The run-time shader compiler: HLSL of shader model 5.0 to SPIR-V through
// glslang, with the settings of the build's own shader compile (register
// bindings in set 0: b n -> n, t n -> 16 + n, s n -> 32 + n, u n -> 48 + n;
// HLSL constant-buffer packing; semantic names kept in the module). The
// entry point given is renamed "main" in the compiled module, as in the
// shaders compiled ahead.
#pragma once

#include <cstdint>

#include "platform/d3d12/d3dcommon.h"
#include "platform/win32/win_types.h"
#include "platform/win32/winerror.h"

struct D3D_SHADER_MACRO {
  LPCSTR Name;
  LPCSTR Definition;
};

enum D3D_INCLUDE_TYPE { D3D_INCLUDE_LOCAL = 0, D3D_INCLUDE_SYSTEM = 1 };

// An include handler of the caller's own: hands out the text of an included
// file and gets it back when the compiler is done with it.
class ID3DInclude {
 public:
  virtual HRESULT Open(D3D_INCLUDE_TYPE include_type, LPCSTR file_name, const void* parent_data,
                       const void** data, UINT* bytes) = 0;
  virtual HRESULT Close(const void* data) = 0;

 protected:
  ~ID3DInclude() = default;
};

constexpr UINT D3DCOMPILE_DEBUG = 1u << 0;
constexpr UINT D3DCOMPILE_SKIP_OPTIMIZATION = 1u << 2;
constexpr UINT D3DCOMPILE_PACK_MATRIX_ROW_MAJOR = 1u << 3;
constexpr UINT D3DCOMPILE_NO_PRESHADER = 1u << 8;
constexpr UINT D3DCOMPILE_ENABLE_STRICTNESS = 1u << 11;
constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL3 = 1u << 15;
constexpr UINT D3DCOMPILE_WARNINGS_ARE_ERRORS = 1u << 18;

// Resolves #include relative to the including file, as the compiler's own
// handler does.
#define D3D_COMPILE_STANDARD_FILE_INCLUDE \
  (reinterpret_cast<ID3DInclude*>(static_cast<std::uintptr_t>(1)))

// Compiles HLSL text. On success *code holds the SPIR-V words and the
// result is S_OK; messages (warnings included) come back in *error_messages
// when that is given. A compile error gives E_FAIL with its messages.
HRESULT D3DCompile(LPCVOID src_data, SIZE_T src_data_size, LPCSTR source_name,
                   const D3D_SHADER_MACRO* defines, ID3DInclude* include, LPCSTR entrypoint,
                   LPCSTR target, UINT flags1, UINT flags2, ID3DBlob** code,
                   ID3DBlob** error_messages);

// Compiles an HLSL file. A file that cannot be read gives the Win32 error
// as a result (HRESULT_FROM_WIN32) and a message naming the file.
HRESULT D3DCompileFromFile(LPCWSTR file_name, const D3D_SHADER_MACRO* defines, ID3DInclude* include,
                           LPCSTR entrypoint, LPCSTR target, UINT flags1, UINT flags2,
                           ID3DBlob** code, ID3DBlob** error_messages);

// A zero-filled blob of the given size, with one reference.
HRESULT D3DCreateBlob(SIZE_T size, ID3DBlob** blob);
