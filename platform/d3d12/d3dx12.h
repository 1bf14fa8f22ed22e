// Helpers that sit on top of Direct3D 12: description builders and the
// texture upload through an intermediate buffer.
#pragma once

#include <cstring>
#include <memory>

#include "platform/d3d12/d3d12.h"

// Fills only the heap type; the CPU page property and memory pool stay unknown, as the non-custom
// heap types take them, and both node masks default to 1 for a single-adapter machine.
struct CD3DX12_HEAP_PROPERTIES : public D3D12_HEAP_PROPERTIES {
  explicit CD3DX12_HEAP_PROPERTIES(D3D12_HEAP_TYPE type, UINT creation_node_mask = 1,
                                   UINT visible_node_mask = 1)
      : D3D12_HEAP_PROPERTIES{type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN,
                              creation_node_mask, visible_node_mask} {}
};

struct CD3DX12_RESOURCE_DESC : public D3D12_RESOURCE_DESC {
  explicit CD3DX12_RESOURCE_DESC(const D3D12_RESOURCE_DESC& o) : D3D12_RESOURCE_DESC(o) {}
  static CD3DX12_RESOURCE_DESC Buffer(UINT64 width,
                                      D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE) {
    // Buffers are one-dimensional with height, depth and mip count 1, no format, one sample and
    // the row-major layout; alignment 0 lets the device choose.
    return CD3DX12_RESOURCE_DESC(D3D12_RESOURCE_DESC{D3D12_RESOURCE_DIMENSION_BUFFER,
                                                     0,
                                                     width,
                                                     1,
                                                     1,
                                                     1,
                                                     DXGI_FORMAT_UNKNOWN,
                                                     {1, 0},
                                                     D3D12_TEXTURE_LAYOUT_ROW_MAJOR,
                                                     flags});
  }
  // mip_levels defaults to 0, which Direct3D 12 reads as the full mip chain down to 1x1; the
  // unknown layout leaves the texel arrangement to the driver.
  static CD3DX12_RESOURCE_DESC Tex2D(DXGI_FORMAT format, UINT64 width, UINT height,
                                     UINT16 array_size = 1, UINT16 mip_levels = 0,
                                     D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE) {
    return CD3DX12_RESOURCE_DESC(D3D12_RESOURCE_DESC{D3D12_RESOURCE_DIMENSION_TEXTURE2D,
                                                     0,
                                                     width,
                                                     height,
                                                     array_size,
                                                     mip_levels,
                                                     format,
                                                     {1, 0},
                                                     D3D12_TEXTURE_LAYOUT_UNKNOWN,
                                                     flags});
  }
};

struct CD3DX12_RESOURCE_BARRIER : public D3D12_RESOURCE_BARRIER {
  static CD3DX12_RESOURCE_BARRIER Transition(
      ID3D12Resource* resource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after,
      UINT subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES,
      D3D12_RESOURCE_BARRIER_FLAGS flags = D3D12_RESOURCE_BARRIER_FLAG_NONE) {
    // Value-initialising zeroes every field and the unused union members, so only the chosen
    // barrier kind needs setting; the base reference reaches the plain struct's members, since the
    // derived type adds none.
    CD3DX12_RESOURCE_BARRIER b{};
    D3D12_RESOURCE_BARRIER& base = b;
    base.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    base.Flags = flags;
    // The braced list follows the transition struct's field order (resource, subresource, state
    // before, state after), not the parameter order, so swapping entries would silently swap
    // meaning.
    base.Transition = {resource, subresource, before, after};
    return b;
  }
  static CD3DX12_RESOURCE_BARRIER UAV(ID3D12Resource* resource) {
    // Flags stay zero, so a UAV barrier built here is never split.
    CD3DX12_RESOURCE_BARRIER b{};
    D3D12_RESOURCE_BARRIER& base = b;
    base.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    base.UAV.pResource = resource;
    return b;
  }
};

struct CD3DX12_RANGE : public D3D12_RANGE {
  // End is one past the last byte, so begin equal to end names an empty range.
  CD3DX12_RANGE(SIZE_T begin, SIZE_T end) : D3D12_RANGE{begin, end} {}
};

// Bytes an intermediate buffer needs for the subresources.
inline UINT64 GetRequiredIntermediateSize(ID3D12Resource* destination, UINT first_subresource,
                                          UINT num_subresources) {
  D3D12_RESOURCE_DESC desc = destination->GetDesc();
  ID3D12Device* device = nullptr;
  // GetDevice adds a reference, which the Release below drops; if the device cannot be obtained
  // the size is reported as 0.
  if (FAILED(destination->GetDevice(IID_PPV_ARGS(&device)))) return 0;
  UINT64 total = 0;
  device->GetCopyableFootprints(&desc, first_subresource, num_subresources, 0, nullptr, nullptr,
                                nullptr, &total);
  device->Release();
  return total;
}

// Copies the subresources' rows into the intermediate buffer at its
// footprints, then records the copies into the destination. Returns the bytes
// used of the intermediate buffer, or 0 when it is unusable.
inline UINT64 UpdateSubresources(ID3D12GraphicsCommandList* list, ID3D12Resource* destination,
                                 ID3D12Resource* intermediate, UINT64 intermediate_offset,
                                 UINT first_subresource, UINT num_subresources,
                                 const D3D12_SUBRESOURCE_DATA* src_data) {
  // Zero subresources returns before anything is allocated or recorded.
  if (num_subresources == 0) return 0;
  auto layouts = std::make_unique<D3D12_PLACED_SUBRESOURCE_FOOTPRINT[]>(num_subresources);
  auto num_rows = std::make_unique<UINT[]>(num_subresources);
  auto row_sizes = std::make_unique<UINT64[]>(num_subresources);
  D3D12_RESOURCE_DESC dest_desc = destination->GetDesc();
  ID3D12Device* device = nullptr;
  if (FAILED(destination->GetDevice(IID_PPV_ARGS(&device)))) return 0;
  UINT64 required = 0;
  // Passing intermediate_offset makes each layouts[i].Offset absolute within the intermediate
  // buffer, while required counts bytes only from the first layout's offset.
  device->GetCopyableFootprints(&dest_desc, first_subresource, num_subresources,
                                intermediate_offset, layouts.get(), num_rows.get(), row_sizes.get(),
                                &required);
  device->Release();

  D3D12_RESOURCE_DESC intermediate_desc = intermediate->GetDesc();
  // Rejects a non-buffer intermediate, one narrower than the offset plus the bytes needed, a
  // required size of UINT64_MAX, which the footprint query yields for a description it cannot lay
  // out, and buffer destinations given anything but subresource 0 alone.
  if (intermediate_desc.Dimension != D3D12_RESOURCE_DIMENSION_BUFFER ||
      intermediate_desc.Width < required + layouts[0].Offset || required == UINT64_MAX ||
      (dest_desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER &&
       (first_subresource != 0 || num_subresources != 1))) {
    return 0;
  }
  BYTE* data = nullptr;
  // A null range maps the whole buffer; if mapping fails, no copies are recorded and 0 is
  // returned.
  if (FAILED(intermediate->Map(0, nullptr, reinterpret_cast<void**>(&data)))) return 0;
  for (UINT i = 0; i < num_subresources; ++i) {
    const auto& footprint = layouts[i].Footprint;
    for (UINT z = 0; z < footprint.Depth; ++z) {
      // Destination slices are RowPitch times the row count apart, source slices SlicePitch apart;
      // with a 256-byte pitch and 4 rows, slice 2 starts 2048 bytes past the layout offset.
      BYTE* dest_slice =
          data + layouts[i].Offset + static_cast<SIZE_T>(footprint.RowPitch) * num_rows[i] * z;
      const BYTE* src_slice =
          static_cast<const BYTE*>(src_data[i].pData) + src_data[i].SlicePitch * z;
      for (UINT y = 0; y < num_rows[i]; ++y) {
        // Each row copies row_sizes[i] bytes, the unpadded row, into a stride of RowPitch, so a
        // 100-byte row leaves padding up to the next 256-byte pitch untouched.
        std::memcpy(dest_slice + static_cast<SIZE_T>(footprint.RowPitch) * y,
                    src_slice + src_data[i].RowPitch * y, row_sizes[i]);
      }
    }
  }
  // The copies below only run when the list executes, so the intermediate buffer must outlive that
  // execution.
  intermediate->Unmap(0, nullptr);

  if (dest_desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
    // For a buffer, the footprint width is its byte count, copied from the layout offset to the
    // destination's start.
    list->CopyBufferRegion(destination, 0, intermediate, layouts[0].Offset,
                           layouts[0].Footprint.Width);
  } else {
    for (UINT i = 0; i < num_subresources; ++i) {
      D3D12_TEXTURE_COPY_LOCATION dst{};
      dst.pResource = destination;
      dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
      dst.SubresourceIndex = first_subresource + i;
      D3D12_TEXTURE_COPY_LOCATION src{};
      src.pResource = intermediate;
      src.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
      src.PlacedFootprint = layouts[i];
      // A null box copies each whole placed footprint to texel 0,0,0 of subresource
      // first_subresource + i.
      list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    }
  }
  return required;
}
