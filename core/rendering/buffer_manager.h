// The renderer's named scene buffers, one map per kind of buffer, each keyed
// by an enumeration of that kind. Getters make an empty entry for a key
// that has none.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/rendering/color_buffer.h"
#include "core/rendering/depth_buffer.h"
#include "core/rendering/gpu_buffer.h"

namespace brisnel {

enum ColorBufferType : std::uint32_t { ColorBufferTypeScene = 1 };
enum DepthBufferType : std::uint32_t { DepthBufferTypeScene = 1 };
enum StructuredBufferType : std::uint32_t { StructuredBufferTypeLight = 1 };
enum ByteBufferType : std::uint32_t {};
enum TypedBufferType : std::uint32_t {};

class BufferManager {
 public:
  BufferManager() = default;
  BufferManager(const BufferManager&) = delete;
  BufferManager& operator=(const BufferManager&) = delete;

  void Create(std::uint32_t width, std::uint32_t height);
  void Destroy();

  static ColorBuffer& GetColorBuffer(ColorBufferType type);
  static DepthBuffer& GetDepthBuffer(DepthBufferType type);
  static ByteAddressBuffer& GetByteAddressBuffer(ByteBufferType type);
  static TypedBuffer& GetTypedBuffer(TypedBufferType type);
  static StructuredBuffer& GetStructuredBuffer(StructuredBufferType type);

  std::size_t GetColorBufferCount() const { return color_buffers_.size(); }

 private:
  std::unordered_map<ColorBufferType, ColorBuffer> color_buffers_;
  std::unordered_map<DepthBufferType, DepthBuffer> depth_buffers_;
  std::unordered_map<ByteBufferType, ByteAddressBuffer> byte_address_buffers_;
  std::unordered_map<TypedBufferType, TypedBuffer> typed_buffers_;
  std::unordered_map<StructuredBufferType, StructuredBuffer> structured_buffers_;
};

}  // namespace brisnel
