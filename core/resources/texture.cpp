#include "core/resources/texture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/rendering/command_context.h"
#include "core/rendering/descriptor_heap.h"
#include "core/rendering/failed_result.h"
#include "core/rendering/graphics_device.h"
#include "core/resources/data_path.h"
#include "core/scene_graph/accessors.h"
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

std::uint8_t g_replacement_texel[4] = {255, 0, 255, 255};

bool FitsDevice(int width, int height) {
  return width > 0 && height > 0 && width <= MAX_TEXTURE_DIMENSION &&
         height <= MAX_TEXTURE_DIMENSION &&
         static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 <=
             MAX_TEXTURE_BYTES;
}

std::string Size(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height) + " texels";
}

// Why an image of this size is refused, or nothing.
std::string TooLarge(int width, int height, std::uint64_t file_bytes) {
  if (!FitsDevice(width, height)) {
    return "it is too large: " + Size(width, height) + ", more than the " +
           std::to_string(MAX_TEXTURE_DIMENSION) + " on a side that a device takes";
  }
  const std::uint64_t texel_bytes =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  if ((texel_bytes + MAX_TEXEL_BYTES_PER_FILE_BYTE - 1) / MAX_TEXEL_BYTES_PER_FILE_BYTE >
      file_bytes) {
    return "it is too large: its header declares " + Size(width, height) + ", more than its " +
           std::to_string(file_bytes) + " bytes can hold";
  }
  return std::string();
}

// A byte as stb_image reads it: 0 past the end of the file.
int Get8(std::FILE* file) {
  const int c = std::getc(file);
  return c == EOF ? 0 : c;
}

// Whether a line ends before the end of the file, and whether it was empty.
bool SkipLine(std::FILE* file, bool* empty) {
  *empty = true;
  for (int c = std::getc(file); c != '\n'; c = std::getc(file)) {
    if (c == EOF) return false;
    *empty = false;
  }
  return true;
}

// The run-length-encoded scanlines of a Radiance HDR file, walked as the
// decoder walks them. The decoder loops for ever on a run of zero length, and
// a file cut short gives one, for past its end every byte reads as 0: false
// when such a run comes before anything else ends the decoding. The file is
// read from its start.
bool HdrRunsEnd(std::FILE* file, int width, int height) {
  // Flat scanlines are read texel by texel, whatever the bytes hold.
  if (width < 8 || width >= 32768) return true;
  // The signature line, the header up to its empty line, the size line.
  bool empty = false;
  if (!SkipLine(file, &empty)) return true;
  do {
    if (!SkipLine(file, &empty)) return true;
  } while (!empty);
  if (!SkipLine(file, &empty)) return true;

  for (int row = 0; row < height; ++row) {
    const int c1 = Get8(file);
    const int c2 = Get8(file);
    int length = Get8(file);
    // Not encoded: the rest is read flat.
    if (c1 != 2 || c2 != 2 || (length & 0x80) != 0) return true;
    length = (length << 8) | Get8(file);
    if (length != width) return true;
    for (int channel = 0; channel < 4; ++channel) {
      for (int done = 0; done < width;) {
        // A run of one byte, or a count of bytes as they are.
        int count = Get8(file);
        const bool run = count > 128;
        if (run) count -= 128;
        if (count == 0) return false;
        // Longer than the scanline: the decoder stops with an error.
        if (count > width - done) return true;
        if (run) {
          Get8(file);
        } else if (std::fseek(file, count, SEEK_CUR) != 0) {
          return true;
        }
        done += count;
      }
    }
  }
  return true;
}

// Whether the decoder reads the file without fault, as far as its header and
// runs tell; the file is back at its start afterwards.
bool DecoderHandles(std::FILE* file, int width, int height) {
  bool handles = true;
  char signature[2] = {};
  const bool pnm = std::fread(signature, 1, 2, file) == 2 && signature[0] == 'P' &&
                   (signature[1] == '5' || signature[1] == '6');
  std::rewind(file);
  if (pnm) {
    // 16-bit samples are converted as if they were 8-bit ones: the texels
    // come out wrong and the conversion writes past its buffer.
    handles = stbi_is_16_bit_from_file(file) == 0;
  } else if (stbi_is_hdr_from_file(file) != 0) {
    handles = HdrRunsEnd(file, width, height);
  }
  std::rewind(file);
  return handles;
}

// Decodes a regular file inside the data folder; null when the file cannot be
// used, with `too_large` saying why when its size is the reason. The file is
// opened without blocking and checked on the open descriptor, so a FIFO or a
// device put in place of an image never stalls the loader.
std::uint8_t* DecodeDataFile(const std::string& path, int* width, int* height,
                             std::string* too_large) {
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
  // A few header bytes can declare gigabytes of texels: such a size is
  // refused before the decoder reserves memory for it.
  if (stbi_info_from_file(file, width, height, &channels) != 0) {
    *too_large = TooLarge(*width, *height, static_cast<std::uint64_t>(status.st_size));
    if (!too_large->empty() || !DecoderHandles(file, *width, *height)) {
      std::fclose(file);
      return nullptr;
    }
  }
  std::uint8_t* pixels = stbi_load_from_file(file, width, height, &channels, 4);
  std::fclose(file);
  if (pixels != nullptr && !FitsDevice(*width, *height)) {
    *too_large = TooLarge(*width, *height, static_cast<std::uint64_t>(status.st_size));
    stbi_image_free(pixels);
    return nullptr;
  }
  return pixels;
}

}  // namespace

TextureData ReplacementTextureData() { return MakeRecord(g_replacement_texel, 1, 1); }

TextureFile::TextureFile(const std::string& path) : TextureFile(path, false) {}

TextureFile::TextureFile(const std::string& path, bool keep_warning)
    : keep_warning_(keep_warning) {
  int width = 0;
  int height = 0;
  std::string too_large;
  decoded_ = DecodeDataFile(path, &width, &height, &too_large);
  if (decoded_ == nullptr) {
    UseReplacement(path,
                   too_large.empty() ? "couldn't find that file or failed to parse it" : too_large);
    return;
  }
  data_ = MakeRecord(decoded_, width, height);
}

TextureFile::~TextureFile() {
  if (decoded_ != nullptr) stbi_image_free(decoded_);
}

void TextureFile::UseReplacement(const std::string& path, const std::string& why) {
  warning_ = "Warning: Tried to load a texture (" + path + ") but " + why +
             ". Using a default replacement texture instead.";
  if (!keep_warning_) Log(warning_);
  data_ = ReplacementTextureData();
}

Texture::Texture(const std::string& path) : path_(path) { LoadFromFile(path); }

Texture::Texture(const std::string& path, const TextureFile& file) : path_(path) {
  if (!file.Warning().empty()) Log(file.Warning());
  data_ = file.GetData();
  Create();
  // The texels stay with the file; only the sizes stay meaningful.
  data_.pixels = nullptr;
}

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
  if (!data_.valid || data_.pixels == nullptr) return;
  // A headless engine has no device to upload to.
  if (GetGameManager() == nullptr || GetRenderer() == nullptr) return;
  if (GetGraphicsDevice()->GetDevice() == nullptr) return;
  // A texture without a view could never be drawn, and its index would lie
  // outside the heap: with no slot left nothing is made and it stays
  // unloaded, so that every user skips it.
  DescriptorHeap* heap = GetCbvSrvUavHeap();
  if (heap->GetFreeCount() == 0) {
    if (!heap_full_reported_) {
      Log("Warning: A texture of " + Size(data_.width, data_.height) + " (" + path_ +
          ") is not made: the view heap is full.");
      heap_full_reported_ = true;
    }
    return;
  }

  TextureData upload = data_;
  const bool fits = FitsDevice(upload.width, upload.height);
  if (!fits || !CreateResource(upload)) {
    Log("Warning: A texture of " + Size(upload.width, upload.height) + " (" + path_ + ") " +
        (fits ? "" : "is too large: it ") +
        "cannot be made on the device. Using a default replacement texture instead.");
    upload = ReplacementTextureData();
    if (!CreateResource(upload)) return;
  }

  resource_->SetName(L"Texture");
  D3D12_SUBRESOURCE_DATA subresource;
  subresource.pData = upload.pixels;
  subresource.RowPitch = upload.row_pitch;
  subresource.SlicePitch = static_cast<LONG_PTR>(upload.row_pitch) * upload.height;
  CommandContext::InitializeTexture(*this, 1, &subresource);

  D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
  view.Format = upload.format;
  view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  view.Texture2D.MostDetailedMip = 0;
  view.Texture2D.MipLevels = 1;
  view.Texture2D.PlaneSlice = 0;
  view.Texture2D.ResourceMinLODClamp = 0.0f;
  descriptor_index_ = static_cast<std::int32_t>(heap->CreateShaderResourceView(resource_, &view));
  loaded_ = true;
}

bool Texture::CreateResource(const TextureData& data) {
  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Alignment = 0;
  desc.Width = static_cast<UINT64>(data.width);
  desc.Height = static_cast<UINT>(data.height);
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = data.format;
  desc.SampleDesc.Count = 1;
  desc.SampleDesc.Quality = 0;
  desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  desc.Flags = D3D12_RESOURCE_FLAG_NONE;

  D3D12_HEAP_PROPERTIES heap = {};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  heap.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_UNKNOWN;
  heap.MemoryPoolPreference = D3D12_MEMORY_POOL_UNKNOWN;
  heap.CreationNodeMask = 1;
  heap.VisibleNodeMask = 1;

  Destroy();
  ID3D12Resource* resource = nullptr;
  const HRESULT hr = GetGraphicsDevice()->GetDevice()->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
      IID_PPV_ARGS(&resource));
  if (ReportIfFailed(hr) || resource == nullptr) return false;
  resource_ = resource;
  usage_state_ = D3D12_RESOURCE_STATE_COPY_DEST;
  transitioning_state_ = static_cast<D3D12_RESOURCE_STATES>(-1);
  gpu_virtual_address_ = 0;
  return true;
}

}  // namespace brisnel
