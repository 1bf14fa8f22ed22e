// The compiled code of one shader stage as pipeline-state descriptions take
// it: a pointer to the bytes and their length. One of the Direct3D 12
// declarations, kept in a header of its own so that the shader class needs
// nothing else of the device layer.
#pragma once

#include "platform/win32/win_types.h"

struct D3D12_SHADER_BYTECODE {
  const void* pShaderBytecode;
  SIZE_T BytecodeLength;
};
