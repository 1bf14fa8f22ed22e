// One compiled shader stage for building pipeline states: bytecode carried
// by the program, or compiled at run time from an HLSL file or text and
// recompiled from whichever was used last.
#pragma once

#include <cstdint>
#include <string>

#include "platform/d3d12/d3d12_shader_bytecode.h"
#include "platform/d3d12/d3dcommon.h"

namespace brisnel {

enum ShaderType : std::int32_t {
  ShaderTypeVertex = 0,
  ShaderTypePixel = 1,
  ShaderTypeGeometry = 2,
  ShaderTypeNone = 3,
};

class Shader {
 public:
  Shader();
  ~Shader();
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

  // The bytes are not copied: they must outlive the shader's use.
  void SetBytecode(const void* bytecode, SIZE_T size);
  D3D12_SHADER_BYTECODE GetBytecode() const;

  // A failed compile (errors or warnings) is logged and keeps the last good
  // code.
  void CompileFromFile(const std::string& path, ShaderType type);
  void CompileFromSource(const std::string& source, ShaderType type);
  void Recompile();

 private:
  void Adopt(ID3DBlob* code);

  std::string path_;
  std::string source_;
  ShaderType type_ = ShaderTypeNone;
  D3D12_SHADER_BYTECODE bytecode_ = {nullptr, 0};
  ID3DBlob* code_ = nullptr;
  ID3DBlob* errors_ = nullptr;
};

}  // namespace brisnel
