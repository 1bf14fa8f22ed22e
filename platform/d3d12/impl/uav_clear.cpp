// Unordered-access clears. The values are encoded into texels of the view's
// format here and copied into the view's range, so a clear honours the view's
// format, subresource and rectangles; what cannot be encoded is refused with
// a report rather than cleared wrongly.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d12/impl/debug_report.h"
#include "platform/d3d12/impl/objects.h"

namespace d3d12_impl {
namespace {

// The API name given to RecordAt and CheckResourceState, and used as the prefix of every refusal
// report.
const char* const USE = "ClearUnorderedAccessView";

// How a float clear value becomes channel bits. The UINT and SINT kinds accept only raw integer
// clears.
enum class Numeric { FLOAT, UNORM, SNORM, UINT, SINT };

// A texel made of `channels` equally wide channels stored in order, each little-endian. `bgra`
// stores blue, green, red, alpha, so the first stored channel takes the third clear value.
struct TexelLayout {
  int channels = 0;  // 0: a format the clears do not encode
  int bits = 0;      // per channel
  Numeric numeric = Numeric::FLOAT;
  bool bgra = false;
};

// Only the formats listed here can be encoded. Any other format returns channels 0, which both
// clear paths refuse as unsupported. B8G8R8A8_UNORM is the one swizzled format.
TexelLayout LayoutOf(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R32G32B32A32_SFLOAT:
      return {4, 32, Numeric::FLOAT};
    case VK_FORMAT_R32G32B32A32_UINT:
      return {4, 32, Numeric::UINT};
    case VK_FORMAT_R32G32B32A32_SINT:
      return {4, 32, Numeric::SINT};
    case VK_FORMAT_R32G32B32_SFLOAT:
      return {3, 32, Numeric::FLOAT};
    case VK_FORMAT_R32G32B32_UINT:
      return {3, 32, Numeric::UINT};
    case VK_FORMAT_R32G32B32_SINT:
      return {3, 32, Numeric::SINT};
    case VK_FORMAT_R32G32_SFLOAT:
      return {2, 32, Numeric::FLOAT};
    case VK_FORMAT_R32G32_UINT:
      return {2, 32, Numeric::UINT};
    case VK_FORMAT_R32G32_SINT:
      return {2, 32, Numeric::SINT};
    case VK_FORMAT_R32_SFLOAT:
      return {1, 32, Numeric::FLOAT};
    case VK_FORMAT_R32_UINT:
      return {1, 32, Numeric::UINT};
    case VK_FORMAT_R32_SINT:
      return {1, 32, Numeric::SINT};
    case VK_FORMAT_R16G16B16A16_SFLOAT:
      return {4, 16, Numeric::FLOAT};
    case VK_FORMAT_R16G16B16A16_UNORM:
      return {4, 16, Numeric::UNORM};
    case VK_FORMAT_R16G16B16A16_SNORM:
      return {4, 16, Numeric::SNORM};
    case VK_FORMAT_R16G16B16A16_UINT:
      return {4, 16, Numeric::UINT};
    case VK_FORMAT_R16G16B16A16_SINT:
      return {4, 16, Numeric::SINT};
    case VK_FORMAT_R16G16_SFLOAT:
      return {2, 16, Numeric::FLOAT};
    case VK_FORMAT_R16G16_UNORM:
      return {2, 16, Numeric::UNORM};
    case VK_FORMAT_R16G16_SNORM:
      return {2, 16, Numeric::SNORM};
    case VK_FORMAT_R16G16_UINT:
      return {2, 16, Numeric::UINT};
    case VK_FORMAT_R16G16_SINT:
      return {2, 16, Numeric::SINT};
    case VK_FORMAT_R16_SFLOAT:
      return {1, 16, Numeric::FLOAT};
    case VK_FORMAT_R16_UNORM:
      return {1, 16, Numeric::UNORM};
    case VK_FORMAT_R16_SNORM:
      return {1, 16, Numeric::SNORM};
    case VK_FORMAT_R16_UINT:
      return {1, 16, Numeric::UINT};
    case VK_FORMAT_R16_SINT:
      return {1, 16, Numeric::SINT};
    case VK_FORMAT_R8G8B8A8_UNORM:
      return {4, 8, Numeric::UNORM};
    case VK_FORMAT_R8G8B8A8_SNORM:
      return {4, 8, Numeric::SNORM};
    case VK_FORMAT_R8G8B8A8_UINT:
      return {4, 8, Numeric::UINT};
    case VK_FORMAT_R8G8B8A8_SINT:
      return {4, 8, Numeric::SINT};
    case VK_FORMAT_B8G8R8A8_UNORM:
      return {4, 8, Numeric::UNORM, true};
    case VK_FORMAT_R8G8_UNORM:
      return {2, 8, Numeric::UNORM};
    case VK_FORMAT_R8G8_SNORM:
      return {2, 8, Numeric::SNORM};
    case VK_FORMAT_R8G8_UINT:
      return {2, 8, Numeric::UINT};
    case VK_FORMAT_R8G8_SINT:
      return {2, 8, Numeric::SINT};
    case VK_FORMAT_R8_UNORM:
      return {1, 8, Numeric::UNORM};
    case VK_FORMAT_R8_SNORM:
      return {1, 8, Numeric::SNORM};
    case VK_FORMAT_R8_UINT:
      return {1, 8, Numeric::UINT};
    case VK_FORMAT_R8_SINT:
      return {1, 8, Numeric::SINT};
    default:
      return {};
  }
}

// memcpy reads the float's bit pattern without breaking the aliasing rules that a pointer cast
// would.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Round to nearest even, as GPUs convert; NaN stays NaN.
uint16_t HalfBits(float value) {
  // Bit 31 of the float becomes the half's sign bit 15, and the rest of the value is handled as a
  // magnitude.
  const uint32_t f = FloatBits(value);
  const uint32_t sign = (f >> 16) & 0x8000u;
  const uint32_t abs = f & 0x7FFFFFFFu;
  // An all-ones exponent means infinity or NaN. NaN keeps a nonzero mantissa by setting 0x200, so
  // it does not turn into infinity.
  if (abs >= 0x7F800000u)
    return static_cast<uint16_t>(sign | 0x7C00u | (abs > 0x7F800000u ? 0x200u : 0u));
  // 0x477FF000 is 65520.0, halfway between the largest half, 65504, and 65536.
  // Round-to-nearest-even sends it and every larger value to infinity.
  if (abs >= 0x477FF000u) return static_cast<uint16_t>(sign | 0x7C00u);  // overflows to infinity
  // 0x38800000 is 2^-14, the smallest normal half. Below it, scaling by 2^24 counts units of
  // 2^-24, and nearbyint rounds in the default mode, nearest even. A result of 1024 is 0x400, the
  // smallest normal pattern, so no case is needed for it.
  if (abs < 0x38800000u) {
    // Subnormal or zero.
    const float scaled = std::ldexp(std::fabs(value), 24);
    return static_cast<uint16_t>(sign | static_cast<uint32_t>(std::nearbyint(scaled)));
  }
  // Adding 0xFFF plus the lowest kept bit (bit 13) rounds the 13 dropped bits to nearest even.
  // Subtracting 0x38000000 moves the exponent bias from 127 to 15. Example: 1.0f is 0x3F800000,
  // becomes 0x3F800FFF, minus 0x38000000 is 0x07800FFF, and >>13 gives 0x3C00.
  const uint32_t rounded = abs + 0xFFFu + ((abs >> 13) & 1u);
  return static_cast<uint16_t>(sign | ((rounded - 0x38000000u) >> 13));
}

// One texel of `layout` holding `values` (floats for a float clear, raw
// integers otherwise); false when a float clear cannot convert to it.
bool EncodeTexel(const TexelLayout& layout, const void* values, bool is_float,
                 unsigned char* texel) {
  // Maps each stored channel to the clear value it takes when the layout is BGRA.
  static const int BGRA[4] = {2, 1, 0, 3};
  const auto* floats = static_cast<const float*>(values);
  const auto* uints = static_cast<const uint32_t*>(values);
  // Float values have no defined conversion to integer channels, so the caller reports a refusal
  // instead of writing bits.
  if (is_float && (layout.numeric == Numeric::UINT || layout.numeric == Numeric::SINT)) {
    return false;
  }
  // The arithmetic is in 64 bits, so a 32-bit channel gives 0xFFFFFFFF and 0x7FFFFFFF without the
  // shift overflowing.
  const uint64_t max_unsigned = (uint64_t{1} << layout.bits) - 1;
  const uint64_t max_signed = (uint64_t{1} << (layout.bits - 1)) - 1;
  for (int c = 0; c < layout.channels; ++c) {
    const int source = layout.bgra ? BGRA[c] : c;
    uint64_t bits = 0;
    if (!is_float) {
      // Integer clears are truncated to the channel width, so 0x1FF in an 8-bit channel stores
      // 0xFF. Negative SINT values keep their low two's-complement bits.
      bits = uints[source] & max_unsigned;
    } else {
      const float v = floats[source];
      switch (layout.numeric) {
        case Numeric::FLOAT:
          // Float layouts come only in 32 and 16 bits, so anything that is not 32 bits is encoded
          // as a half.
          bits = layout.bits == 32 ? FloatBits(v) : HalfBits(v);
          break;
        case Numeric::UNORM: {
          // NaN clears to 0, and other values are clamped to [0, 1] before scaling. For 8 bits,
          // 0.5 gives 127.5, which nearbyint rounds to 128.
          const float clamped = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
          bits = static_cast<uint64_t>(std::nearbyint(clamped * static_cast<float>(max_unsigned)));
          break;
        }
        case Numeric::SNORM: {
          // The scale is symmetric at ±max_signed. For 8 bits, -1.0 gives -127, which the mask
          // stores as 0x81.
          const float clamped = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
          const auto scaled =
              static_cast<int64_t>(std::nearbyint(clamped * static_cast<float>(max_signed)));
          bits = static_cast<uint64_t>(scaled) & max_unsigned;
          break;
        }
        default:
          return false;
      }
    }
    // Channel c takes bytes c*bytes onward, lowest byte first. 16 bytes covers the largest layout
    // of four 32-bit channels.
    const int bytes = layout.bits / 8;
    for (int b = 0; b < bytes; ++b)
      texel[c * bytes + b] = static_cast<unsigned char>(bits >> (8 * b));
  }
  return true;
}

}  // namespace

// The float and uint entry points share one path; is_float tells it how to read the four values.
void CommandListImpl::ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle,
                                                    D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle,
                                                    ID3D12Resource* resource, const FLOAT values[4],
                                                    UINT num_rects, const D3D12_RECT* rects) {
  ClearUnorderedAccess(gpu_handle, cpu_handle, resource, values, true, num_rects, rects);
}

void CommandListImpl::ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle,
                                                   D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle,
                                                   ID3D12Resource* resource, const UINT values[4],
                                                   UINT num_rects, const D3D12_RECT* rects) {
  ClearUnorderedAccess(gpu_handle, cpu_handle, resource, values, false, num_rects, rects);
}

// Clears that are refused record nothing, report the reason, and count an error. A list that is
// not recording ignores the call entirely.
void CommandListImpl::ClearUnorderedAccess(D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle,
                                           D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle,
                                           ID3D12Resource* resource, const void* values,
                                           bool is_float, UINT num_rects, const D3D12_RECT* rects) {
  if (!Recording()) return;
  // The GPU handle must name a descriptor of a shader-visible heap; the CPU
  // handle's descriptor describes the view.
  DescriptorRecord* gpu = RecordAt(gpu_handle, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, USE);
  DescriptorRecord* record = RecordAt(cpu_handle, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, USE);
  ResourceImpl* target = resource ? dynamic_cast<ResourceImpl*>(resource) : nullptr;
  std::string refused;
  // A handle that RecordAt cannot resolve only bumps the error count; this function adds no report
  // of its own.
  if (gpu == nullptr || record == nullptr) {
    ++errors_;
    return;
  }
  // The checks run in order, and only the first failing one is reported.
  if (record->kind != d3d12::testing::DescriptorKind::UnorderedAccess) {
    refused = "the descriptor holds no unordered-access view";
  } else if (target == nullptr || values == nullptr) {
    refused = "no resource or no values";
  } else if (record->resource != target->serial()) {
    refused = "the view is not a view of resource '" + target->name() + "'";
  } else if (num_rects > 0 && rects == nullptr) {
    refused = "rectangles are missing";
  } else {
    // A state mismatch is only checked here; the clear still goes ahead.
    CheckResourceState(target, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, USE);
    // A descriptor without a description gives a null view. The buffer path refuses that, and the
    // texture path falls back to the resource's own format and mip 0.
    const D3D12_UNORDERED_ACCESS_VIEW_DESC* view = record->has_desc ? &record->uav : nullptr;
    refused = target->is_buffer()
                  ? ClearBufferView(target, view, values, is_float, num_rects)
                  : ClearTextureView(target, view, values, is_float, num_rects, rects);
  }
  if (!refused.empty()) {
    ReportError(std::string(USE) + ": " + refused + "; nothing is cleared");
    ++errors_;
  }
}

std::string CommandListImpl::ClearBufferView(ResourceImpl* target,
                                             const D3D12_UNORDERED_ACCESS_VIEW_DESC* view,
                                             const void* values, bool is_float, UINT num_rects) {
  if (view == nullptr || view->ViewDimension != D3D12_UAV_DIMENSION_BUFFER) {
    return "a buffer is cleared through a buffer view only";
  }
  if (num_rects > 0) return "rectangles on a buffer view are not supported";
  const D3D12_BUFFER_UAV& b = view->Buffer;
  unsigned char texel[16] = {};
  UINT64 element = 0;
  // In a raw view an element is one 4-byte word; in a structured view it is the stride. Only the
  // first value's four bytes are set in the texel, and the remaining bytes stay zero.
  if ((b.Flags & D3D12_BUFFER_UAV_FLAG_RAW) || b.StructureByteStride > 0) {
    // Raw and structured views take the first value into every 32-bit word.
    if (is_float) return "a float clear of a raw or structured view is invalid";
    element = (b.Flags & D3D12_BUFFER_UAV_FLAG_RAW) ? 4 : b.StructureByteStride;
    if (element % 4 != 0) return "the structure stride is not a multiple of 4";
    std::memcpy(texel, values, 4);
  } else {
    // Typed views encode a full texel in the view format. The element size is the texel size, for
    // example 8 bytes for R16G16B16A16_FLOAT.
    const TexelLayout layout = LayoutOf(GetFormatInfo(view->Format).vk);
    if (layout.channels == 0) {
      return "views of format " + std::to_string(view->Format) + " are not supported";
    }
    if (!EncodeTexel(layout, values, is_float, texel)) {
      return "a float clear of an integer format is invalid";
    }
    element = static_cast<UINT64>(layout.channels) * layout.bits / 8;
  }
  // FirstElement and NumElements count elements, so the byte range is derived from them. Example:
  // a buffer 256 wide, 16-byte elements, FirstElement 10 and NumElements 8 give offset 160 and
  // size 128. Since 128 > 96 the clear is refused, and an empty view is refused too.
  const UINT64 offset = b.FirstElement * element;
  const UINT64 size = UINT64{b.NumElements} * element;
  const UINT64 width = target->GetDesc().Width;
  if (size == 0 || b.FirstElement > width || offset > width || size > width - offset) {
    return "the view's elements lie outside the buffer";
  }
  // vkCmdFillBuffer writes one repeated 32-bit word at a 4-aligned offset. It is used when the
  // element is one word, when the view is raw or structured, or when every word of the texel
  // equals the first, for example a uint clear of {7,7,7,7}.
  const UINT64 pattern = (element % 4 == 0 && offset % 4 == 0) ? 4 : element;
  bool same_words = true;
  for (UINT64 i = 4; i < element && i < 16; ++i) same_words &= texel[i] == texel[i % 4];
  if (pattern == 4 && (element == 4 || (b.Flags & D3D12_BUFFER_UAV_FLAG_RAW) ||
                       b.StructureByteStride > 0 || same_words)) {
    uint32_t word = 0;
    std::memcpy(&word, texel, 4);
    // Transfer commands cannot be recorded inside a render pass, so any open rendering is ended
    // first.
    EndRendering();
    vkCmdFillBuffer(command_buffer_, target->buffer(), offset, size, word);
    TransferWritesBarrier();
    return {};
  }
  // Other texels are repeated through a chunk of scratch memory.
  const VkDeviceSize chunk = std::min<VkDeviceSize>(size, 65536 / element * element);
  VkBuffer scratch = VK_NULL_HANDLE;
  VkDeviceSize scratch_offset = 0;
  void* mapped = nullptr;
  if (!allocator_->scratch().Allocate(device_.get(), chunk, &scratch, &scratch_offset, &mapped)) {
    return "no memory for the clear";
  }
  for (VkDeviceSize at = 0; at < chunk; at += element) {
    std::memcpy(static_cast<unsigned char*>(mapped) + at, texel, element);
  }
  std::vector<VkBufferCopy> regions;
  // Every region reads from the start of the same scratch chunk. Example: size 100000 with chunk
  // 65532 gives regions of 65532 and 34468 bytes.
  for (UINT64 at = 0; at < size; at += chunk) {
    regions.push_back({scratch_offset, offset + at, std::min<UINT64>(chunk, size - at)});
  }
  EndRendering();
  vkCmdCopyBuffer(command_buffer_, scratch, target->buffer(), static_cast<uint32_t>(regions.size()),
                  regions.data());
  TransferWritesBarrier();
  return {};
}

// Clears one mip of array layer 0 of a 2D texture by copying a row of encoded texels into each row
// of each clear rectangle.
std::string CommandListImpl::ClearTextureView(ResourceImpl* target,
                                              const D3D12_UNORDERED_ACCESS_VIEW_DESC* view,
                                              const void* values, bool is_float, UINT num_rects,
                                              const D3D12_RECT* rects) {
  const D3D12_RESOURCE_DESC desc = target->GetDesc();
  if (desc.Dimension != D3D12_RESOURCE_DIMENSION_TEXTURE2D) {
    return "only 2D textures are cleared";
  }
  DXGI_FORMAT format = desc.Format;
  UINT mip = 0;
  if (view != nullptr) {
    if (view->ViewDimension != D3D12_UAV_DIMENSION_TEXTURE2D) {
      return "only 2D texture views are supported";
    }
    if (view->Texture2D.PlaneSlice != 0) return "the view's plane does not exist";
    format = view->Format;
    mip = view->Texture2D.MipSlice;
  }
  if (mip >= desc.MipLevels) return "the view's mip does not exist";
  const FormatInfo info = GetFormatInfo(format);
  if (info.typeless || info.vk == VK_FORMAT_UNDEFINED) return "the view has no typed format";
  // The view format may differ from the resource format only if its texels have the same byte
  // size, because the copy writes bytes in the view's encoding.
  if (info.bytes != GetFormatInfo(desc.Format).bytes) {
    return "the view's format does not fit the resource's texels";
  }
  const TexelLayout layout = LayoutOf(info.vk);
  if (layout.channels == 0) {
    return "views of format " + std::to_string(format) + " are not supported";
  }
  unsigned char texel[16] = {};
  if (!EncodeTexel(layout, values, is_float, texel)) {
    return "a float clear of an integer format is invalid";
  }
  const UINT bytes = static_cast<UINT>(layout.channels * layout.bits / 8);
  // Mip sizes are halved per level and never drop below 1. A width of 100 gives 12 at mip 3 and 1
  // at mip 7.
  const int32_t width = static_cast<int32_t>(std::max<UINT64>(1, desc.Width >> mip));
  const int32_t height = static_cast<int32_t>(std::max<UINT>(1, desc.Height >> mip));
  std::vector<VkRect2D> areas;
  if (num_rects == 0) {
    areas.push_back({{0, 0}, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}});
  }
  // Rectangles are clipped to the mip, and any left empty are skipped. For example, {-5, 0, 10, 4}
  // becomes x 0, width 10.
  for (UINT i = 0; i < num_rects; ++i) {
    const int32_t left = std::max<int32_t>(0, rects[i].left);
    const int32_t top = std::max<int32_t>(0, rects[i].top);
    const int32_t right = std::min<int32_t>(width, rects[i].right);
    const int32_t bottom = std::min<int32_t>(height, rects[i].bottom);
    if (right <= left || bottom <= top) continue;
    areas.push_back(
        {{left, top}, {static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top)}});
  }
  // If nothing remains after clipping, the clear succeeds without recording any command.
  if (areas.empty()) return {};
  uint32_t widest = 0;
  for (const VkRect2D& area : areas) widest = std::max(widest, area.extent.width);
  // One row of texels, copied into every row of every rectangle.
  VkBuffer scratch = VK_NULL_HANDLE;
  VkDeviceSize scratch_offset = 0;
  void* mapped = nullptr;
  // The scratch buffer holds one row as wide as the widest rectangle. Each row copy reads only its
  // own width from the start of that row.
  if (!allocator_->scratch().Allocate(device_.get(), VkDeviceSize{widest} * bytes, &scratch,
                                      &scratch_offset, &mapped)) {
    return "no memory for the clear";
  }
  for (uint32_t x = 0; x < widest; ++x) {
    std::memcpy(static_cast<unsigned char*>(mapped) + x * bytes, texel, bytes);
  }
  std::vector<VkBufferImageCopy> regions;
  for (const VkRect2D& area : areas) {
    // One copy region per row, so a tall rectangle adds many regions to a single
    // vkCmdCopyBufferToImage.
    for (uint32_t row = 0; row < area.extent.height; ++row) {
      VkBufferImageCopy region{};
      region.bufferOffset = scratch_offset;
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip, 0, 1};
      region.imageOffset = {area.offset.x, area.offset.y + static_cast<int32_t>(row), 0};
      region.imageExtent = {area.extent.width, 1, 1};
      regions.push_back(region);
    }
  }
  EndRendering();
  // The copy is recorded with the image in VK_IMAGE_LAYOUT_GENERAL.
  vkCmdCopyBufferToImage(command_buffer_, scratch, target->image(), VK_IMAGE_LAYOUT_GENERAL,
                         static_cast<uint32_t>(regions.size()), regions.data());
  TransferWritesBarrier();
  return {};
}

// A global barrier from transfer writes to all later reads and writes, so commands recorded after
// the clear see the cleared data.
void CommandListImpl::TransferWritesBarrier() {
  RecordMemoryBarrier(command_buffer_, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                      VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                      VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
}

}  // namespace d3d12_impl
