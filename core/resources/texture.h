// A two-dimensional texture of 8-bit RGBA texels with one shader-resource view
// in the renderer's CBV/SRV/UAV heap. Made from an image file (decoded and
// uploaded at once; a file that cannot be used becomes one magenta texel) or
// from a record that its owner fills and uploads later.
#pragma once

#include <cstdint>
#include <string>

#include "core/rendering/gpu_resource.h"
#include "platform/d3d12/dxgiformat.h"

namespace brisnel {

// The format of every texture of the engine.
constexpr DXGI_FORMAT TEXTURE_FORMAT_RGBA8 = DXGI_FORMAT_R8G8B8A8_UNORM;
// The largest width or height of a 2D texture that a Direct3D 12 device takes.
constexpr std::int32_t MAX_TEXTURE_DIMENSION = 16384;
// The largest resource every Direct3D 12 device must take (larger ones depend
// on its memory): 128 MiB, so 8192 x 4096 RGBA texels.
constexpr std::uint64_t MAX_TEXTURE_BYTES = 128ull << 20;

struct TextureData {
  std::uint8_t* pixels = nullptr;  // width x height texels of (r, g, b, a), rows packed
  std::uint32_t size = 0;          // width x height, in texels
  std::uint32_t row_pitch = 0;     // bytes per row: width x 4
  std::int32_t width = 0;
  std::int32_t height = 0;
  DXGI_FORMAT format = TEXTURE_FORMAT_RGBA8;
  bool valid = false;  // only a valid record is uploaded
};

// The texels of one image file as 8-bit RGBA, held for one upload. A file that
// cannot be used (missing, not a regular file, outside the game's data folder,
// undecodable or larger than a device allows) gives the one opaque magenta
// texel instead, and the warning is logged once. A file whose header already
// declares a size no device allows is refused before its texels are decoded.
class TextureFile {
 public:
  explicit TextureFile(const std::string& path);
  ~TextureFile();

  TextureFile(const TextureFile&) = delete;
  TextureFile& operator=(const TextureFile&) = delete;

  const TextureData& GetData() const { return data_; }
  bool IsReplacement() const { return decoded_ == nullptr; }

 private:
  void UseReplacement(const std::string& path);

  TextureData data_;
  std::uint8_t* decoded_ = nullptr;  // stb_image's block, released through stb_image
  std::uint8_t replacement_texel_[4] = {255, 0, 255, 255};
};

class Texture : public GpuResource {
 public:
  // Decodes the file and uploads it at once.
  explicit Texture(const std::string& path);
  // Keeps the record; nothing is uploaded until Create.
  explicit Texture(const TextureData& data);
  ~Texture() override;

  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  void SetData(const TextureData& data);
  void LoadFromFile(const std::string& path);
  // The GPU texture, its upload (blocking) and its shader-resource view, made
  // from the current record; nothing for an invalid record or without a
  // renderer. A record the device cannot take is replaced by one magenta
  // texel.
  void Create();

  // Forgets the record's texels, which the GPU texture now holds, so that
  // their owner may free them; sizes and format stay.
  void ForgetTexels() { data_.pixels = nullptr; }

  bool IsLoaded() const { return loaded_; }
  std::int32_t GetDescriptorIndex() const { return descriptor_index_; }
  const std::string& GetPath() const { return path_; }
  const TextureData& GetData() const { return data_; }

 private:
  bool CreateResource(const TextureData& data);

  std::string path_;
  TextureData data_;
  std::int32_t descriptor_index_ = -1;
  bool loaded_ = false;
};

}  // namespace brisnel
