#include "core/rendering/buffer_manager.h"

#include "core/rendering/shader_constants.h"
#include "core/scene_graph/accessors.h"

namespace brisnel {

// Makes the scene's color target (RGBA8) and its 32-bit float depth target at the given size, plus
// the light buffer, which is sized from 64 and the size of LightConstants.
void BufferManager::Create(std::uint32_t width, std::uint32_t height) {
  color_buffers_[ColorBufferTypeScene].Create(L"BufferSceneColor", width, height,
                                              DXGI_FORMAT_R8G8B8A8_UNORM);
  depth_buffers_[DepthBufferTypeScene].Create(L"BufferSceneDepth", width, height,
                                              DXGI_FORMAT_D32_FLOAT);
  structured_buffers_[StructuredBufferTypeLight].Create(L"LightBuffer", 64, sizeof(LightConstants));
}

void BufferManager::Destroy() {
  // Clearing each map destroys every buffer object it holds, including any entries the getters
  // created.
  color_buffers_.clear();
  depth_buffers_.clear();
  byte_address_buffers_.clear();
  typed_buffers_.clear();
  structured_buffers_.clear();
}

ColorBuffer& BufferManager::GetColorBuffer(ColorBufferType type) {
  // Goes through the global buffer manager rather than an instance. operator[] default-constructs
  // and inserts an entry for a type that has none, so these getters never fail.
  return GetBufferManager()->color_buffers_[type];
}

DepthBuffer& BufferManager::GetDepthBuffer(DepthBufferType type) {
  return GetBufferManager()->depth_buffers_[type];
}

ByteAddressBuffer& BufferManager::GetByteAddressBuffer(ByteBufferType type) {
  return GetBufferManager()->byte_address_buffers_[type];
}

TypedBuffer& BufferManager::GetTypedBuffer(TypedBufferType type) {
  return GetBufferManager()->typed_buffers_[type];
}

StructuredBuffer& BufferManager::GetStructuredBuffer(StructuredBufferType type) {
  return GetBufferManager()->structured_buffers_[type];
}

}  // namespace brisnel
