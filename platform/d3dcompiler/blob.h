// The compiler's blob: a reference-counted copy of some bytes.
#pragma once

#include "platform/d3d12/d3dcommon.h"

namespace d3dcompiler_internal {

// Created with one reference; null when memory runs out.
ID3DBlob* CreateBlob(const void* data, SIZE_T size);

}  // namespace d3dcompiler_internal
