#include "core/resources/texture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/resources/data_path.h"
#include "core/utilities/log.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace brisnel {
namespace {

TextureData MakeRecord(std::uint8_t* pixels, int width, int height) {
  TextureData data;
  data.pixels = pixels;
  data.size = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height);
  data.row_pitch = static_cast<std::uint32_t>(width) * 32 / 8;
  data.width = width;
  data.height = height;
  data.format = TEXTURE_FORMAT_RGBA8;
  data.valid = true;
  return data;
}

bool FitsDevice(int width, int height) {
  return width > 0 && height > 0 && width <= MAX_TEXTURE_DIMENSION &&
         height <= MAX_TEXTURE_DIMENSION;
}

// Decodes a regular file inside the data folder. The file is opened without
// blocking and checked on the open descriptor, so a FIFO or a device put in
// place of an image never stalls the loader.
std::uint8_t* DecodeDataFile(const std::string& path, int* width, int* height) {
  const std::string file_path = resources::ToForwardSlashes(path);
  if (!resources::IsInsideDataFolder(file_path)) return nullptr;
  const int fd = open(file_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return nullptr;
  }
  int channels = 0;
  std::uint8_t* pixels = stbi_load_from_file(file, width, height, &channels, 4);
  std::fclose(file);
  if (pixels != nullptr && !FitsDevice(*width, *height)) {
    stbi_image_free(pixels);
    return nullptr;
  }
  return pixels;
}

}  // namespace

TextureFile::TextureFile(const std::string& path) {
  int width = 0;
  int height = 0;
  decoded_ = DecodeDataFile(path, &width, &height);
  if (decoded_ == nullptr) {
    UseReplacement(path);
    return;
  }
  data_ = MakeRecord(decoded_, width, height);
}

TextureFile::~TextureFile() {
  if (decoded_ != nullptr) stbi_image_free(decoded_);
}

void TextureFile::UseReplacement(const std::string& path) {
  Log("Warning: Tried to load a texture (" + path +
      ") but couldn't find that file or failed to parse it. Using a default replacement "
      "texture instead.");
  data_ = MakeRecord(replacement_texel_, 1, 1);
}

Texture::Texture(const std::string& path) : path_(path) { LoadFromFile(path); }

Texture::Texture(const TextureData& data) { SetData(data); }

Texture::~Texture() = default;

void Texture::SetData(const TextureData& data) {
  data_ = data;
  loaded_ = false;
}

void Texture::LoadFromFile(const std::string& path) {
  {
    TextureFile file(path);
    data_ = file.GetData();
    Create();
  }
  // The texels went with the file; only the sizes stay meaningful.
  data_.pixels = nullptr;
}

void Texture::Create() {
  if (!data_.valid) return;
  std::uint8_t replacement_texel[4] = {255, 0, 255, 255};
  TextureData upload = data_;
  if (upload.pixels == nullptr || !FitsDevice(upload.width, upload.height)) {
    Log("Warning: A texture of " + std::to_string(upload.width) + "x" +
        std::to_string(upload.height) +
        " texels cannot be made on the device. Using a default replacement texture instead.");
    upload = MakeRecord(replacement_texel, 1, 1);
  }
  (void)upload;
  // The GPU resource, its upload and its shader-resource view come with the
  // device layer's buffers and descriptor heaps.
}

}  // namespace brisnel
