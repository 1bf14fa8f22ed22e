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
// The texels of the largest such texture: 1 GiB of RGBA.
constexpr std::uint64_t MAX_TEXTURE_BYTES =
    static_cast<std::uint64_t>(MAX_TEXTURE_DIMENSION) * MAX_TEXTURE_DIMENSION * 4;
// The most RGBA texel bytes that one byte of an image file can describe:
// PNG's deflate packs at most 1,032 bytes into one, and a byte of a one-bit
// image holds eight texels (33,024 texel bytes); the other formats that
// stb_image reads pack fewer. A header that declares more texels than this
// describes texels its file does not hold (a GIF canvas that no frame
// covers, a truncated file), and the decoder would still reserve and clear
// memory for all of them.
constexpr std::uint64_t MAX_TEXEL_BYTES_PER_FILE_BYTE = 1ull << 16;

struct TextureData {
  std::uint8_t* pixels = nullptr;  // width x height texels of (r, g, b, a), rows packed
  std::uint32_t size = 0;          // width x height, in texels
  std::uint32_t row_pitch = 0;     // bytes per row: width x 4
  std::int32_t width = 0;
  std::int32_t height = 0;
  DXGI_FORMAT format = TEXTURE_FORMAT_RGBA8;
  bool valid = false;  // only a valid record is uploaded
};

// One opaque magenta texel: what a texture that cannot be used shows. The
// texel lives as long as the program, so an upload may read it at any time.
TextureData ReplacementTextureData();

// The texels of one image file as 8-bit RGBA, held for one upload. A file that
// cannot be used (missing, not a regular file, outside the game's data folder,
// undecodable, or too large: more than a device takes, or more than the file
// can hold) gives the one opaque magenta texel instead, and one warning is
// logged that says which. A size is refused from the file's header, before
// its texels are decoded.
class TextureFile {
 public:
  explicit TextureFile(const std::string& path);
  // The same, but the warning is kept in Warning() for the caller to log:
  // a file decoded on another thread has it logged when its texture is made.
  TextureFile(const std::string& path, bool keep_warning);
  ~TextureFile();

  TextureFile(const TextureFile&) = delete;
  TextureFile& operator=(const TextureFile&) = delete;

  const TextureData& GetData() const { return data_; }
  bool IsReplacement() const { return decoded_ == nullptr; }
  // Why the file could not be used (logged already unless kept back);
  // empty when it could.
  const std::string& Warning() const { return warning_; }

 private:
  // `why` finishes the warning's sentence.
  void UseReplacement(const std::string& path, const std::string& why);

  TextureData data_;
  std::uint8_t* decoded_ = nullptr;  // stb_image's block, released through stb_image
  bool keep_warning_ = false;
  std::string warning_;
};

class Texture : public GpuResource {
 public:
  // Decodes the file and uploads it at once.
  explicit Texture(const std::string& path);
  // Uploads the file `path` decoded already, logging its warning if it kept
  // one; the texels stay the file's.
  Texture(const std::string& path, const TextureFile& file);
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
  // texel. With no slot left in the view heap nothing is made and the
  // texture stays unloaded, with one warning.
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
  bool heap_full_reported_ = false;
};

}  // namespace brisnel
