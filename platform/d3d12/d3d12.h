// The Direct3D 12 subset the engine calls, implemented over Vulkan 1.3:
// devices, command queues, fences, allocators and command lists, committed
// resources with their GPU virtual addresses, descriptor heaps and views,
// root signatures, pipeline states and drawing.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/d3d12/d3d12_shader_bytecode.h"
#include "platform/d3d12/d3dcommon.h"
#include "platform/d3d12/dxgi.h"
#include "platform/win32/win_types.h"

// Bit operators for the flag enumerations, as Windows' headers provide them.
#define PLATFORM_D3D12_FLAG_OPERATORS(E)                                   \
  constexpr E operator|(E a, E b) {                                        \
    return E(std::underlying_type_t<E>(a) | std::underlying_type_t<E>(b)); \
  }                                                                        \
  constexpr E operator&(E a, E b) {                                        \
    return E(std::underlying_type_t<E>(a) & std::underlying_type_t<E>(b)); \
  }                                                                        \
  constexpr E operator~(E a) { return E(~std::underlying_type_t<E>(a)); }  \
  constexpr E& operator|=(E& a, E b) { return a = a | b; }                 \
  constexpr E& operator&=(E& a, E b) { return a = a & b; }

using D3D12_GPU_VIRTUAL_ADDRESS = UINT64;

// Put this in a transition barrier's Subresource to move every subresource of the resource at
// once, rather than a single mip or slice.
#define D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES 0xffffffffu
// The row pitch of texture data in a buffer is a multiple of this. A 100-pixel row of 4-byte
// texels needs 400 bytes, so it takes a 512-byte pitch.
#define D3D12_TEXTURE_DATA_PITCH_ALIGNMENT 256
// Each subresource's offset in a buffer is a multiple of this. For a 100 by 50 texture of 4-byte
// texels, level 0 spans at most 50 rows at a 512-byte pitch, so level 1 starts at 25600, the end
// of level 0 rounded up to a multiple of 512.
#define D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT 512
// Constant buffer views start at, and span, multiples of this. A 200-byte block of constants takes
// 256 bytes, and the next block starts 256 bytes later.
#define D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT 256
#define D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT 65536
// The value for Shader4ComponentMapping in a shader-resource view description that asks for the
// default mapping.
#define D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING 0x1688
// Matches the largest texture side: 16384 is 2 to the 14th, so halving it down to 1 gives 14
// smaller levels plus the full one, 15 in all.
#define D3D12_REQ_MIP_LEVELS 15
#define D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION 16384
// The most slices a 2D texture array may have; it fits in the UINT16 DepthOrArraySize of
// D3D12_RESOURCE_DESC.
#define D3D12_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION 2048

// Result codes of Direct3D 12 itself.
#define D3D12_ERROR_ADAPTER_NOT_FOUND ((HRESULT)0x887E0001L)
// Both Direct3D 12 codes have texts in _com_error's table, so ErrorMessage names them instead of
// printing the hexadecimal value.
#define D3D12_ERROR_DRIVER_VERSION_MISMATCH ((HRESULT)0x887E0002L)

// ---- Queues, allocators, fences ----

enum D3D12_COMMAND_LIST_TYPE : int {
  // Direct lists may draw, compute and copy, and the other types narrow that. An allocator, a list
  // and the queue that runs it are created with the same type.
  D3D12_COMMAND_LIST_TYPE_DIRECT = 0,
  D3D12_COMMAND_LIST_TYPE_BUNDLE = 1,
  D3D12_COMMAND_LIST_TYPE_COMPUTE = 2,
  D3D12_COMMAND_LIST_TYPE_COPY = 3
};

enum D3D12_COMMAND_QUEUE_FLAGS : int {
  D3D12_COMMAND_QUEUE_FLAG_NONE = 0,
  D3D12_COMMAND_QUEUE_FLAG_DISABLE_GPU_TIMEOUT = 1
};
// Gives this enumeration |, &, ~, |= and &=, so flags combine without casts. The result may be a
// value no enumerator names, which the fixed int underlying type allows.
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_COMMAND_QUEUE_FLAGS)

enum D3D12_COMMAND_QUEUE_PRIORITY : int {
  D3D12_COMMAND_QUEUE_PRIORITY_NORMAL = 0,
  D3D12_COMMAND_QUEUE_PRIORITY_HIGH = 100
};

struct D3D12_COMMAND_QUEUE_DESC {
  D3D12_COMMAND_LIST_TYPE Type;
  // This is an INT rather than D3D12_COMMAND_QUEUE_PRIORITY, so NORMAL (0) or HIGH (100) is stored
  // as a plain number.
  INT Priority;
  D3D12_COMMAND_QUEUE_FLAGS Flags;
  UINT NodeMask;
};

enum D3D12_FENCE_FLAGS : int { D3D12_FENCE_FLAG_NONE = 0, D3D12_FENCE_FLAG_SHARED = 1 };
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_FENCE_FLAGS)

// ---- Descriptor heaps ----

enum D3D12_DESCRIPTOR_HEAP_TYPE : int {
  // Each heap holds one kind of descriptor. CBV_SRV_UAV and SAMPLER heaps may be shader-visible,
  // while RTV and DSV heaps only feed the output-merger and clear calls through CPU handles.
  D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV = 0,
  D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER = 1,
  D3D12_DESCRIPTOR_HEAP_TYPE_RTV = 2,
  D3D12_DESCRIPTOR_HEAP_TYPE_DSV = 3,
  // Not a heap type but the count of the four types above, suitable for sizing a table indexed by
  // type.
  D3D12_DESCRIPTOR_HEAP_TYPE_NUM_TYPES = 4
};

enum D3D12_DESCRIPTOR_HEAP_FLAGS : int {
  D3D12_DESCRIPTOR_HEAP_FLAG_NONE = 0,
  D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE = 1
};
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_DESCRIPTOR_HEAP_FLAGS)

struct D3D12_DESCRIPTOR_HEAP_DESC {
  D3D12_DESCRIPTOR_HEAP_TYPE Type;
  // Fixed at creation; a handle at index NumDescriptors or beyond lies outside the heap.
  UINT NumDescriptors;
  D3D12_DESCRIPTOR_HEAP_FLAGS Flags;
  UINT NodeMask;
};

struct D3D12_CPU_DESCRIPTOR_HANDLE {
  // The handle for descriptor i is the heap start's ptr plus i times
  // GetDescriptorHandleIncrementSize for the heap's type. With an increment of 32, descriptor 3
  // lies at start + 96.
  SIZE_T ptr;
};

struct D3D12_GPU_DESCRIPTOR_HANDLE {
  // Steps by the same increment as the CPU handle, so descriptor i of a shader-visible heap has
  // matching CPU and GPU handles at the same index.
  UINT64 ptr;
};

// ---- Heaps and resources ----

enum D3D12_HEAP_TYPE : int {
  // Numbering starts at 1, so a zeroed D3D12_HEAP_PROPERTIES names no heap type and must have Type
  // set. The CPU writes upload heaps and reads readback heaps through ID3D12Resource::Map.
  D3D12_HEAP_TYPE_DEFAULT = 1,
  D3D12_HEAP_TYPE_UPLOAD = 2,
  D3D12_HEAP_TYPE_READBACK = 3,
  // CUSTOM is the only type for which CPUPageProperty and MemoryPoolPreference matter; the other
  // types leave them UNKNOWN.
  D3D12_HEAP_TYPE_CUSTOM = 4
};

enum D3D12_CPU_PAGE_PROPERTY : int {
  D3D12_CPU_PAGE_PROPERTY_UNKNOWN = 0,
  D3D12_CPU_PAGE_PROPERTY_NOT_AVAILABLE = 1,
  D3D12_CPU_PAGE_PROPERTY_WRITE_COMBINE = 2,
  D3D12_CPU_PAGE_PROPERTY_WRITE_BACK = 3
};

enum D3D12_MEMORY_POOL : int {
  D3D12_MEMORY_POOL_UNKNOWN = 0,
  D3D12_MEMORY_POOL_L0 = 1,
  D3D12_MEMORY_POOL_L1 = 2
};

struct D3D12_HEAP_PROPERTIES {
  D3D12_HEAP_TYPE Type;
  D3D12_CPU_PAGE_PROPERTY CPUPageProperty;
  D3D12_MEMORY_POOL MemoryPoolPreference;
  UINT CreationNodeMask;
  UINT VisibleNodeMask;
};

enum D3D12_HEAP_FLAGS : int { D3D12_HEAP_FLAG_NONE = 0 };
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_HEAP_FLAGS)

enum D3D12_RESOURCE_DIMENSION : int {
  D3D12_RESOURCE_DIMENSION_UNKNOWN = 0,
  // Buffers use Width as their size in bytes, with Height, DepthOrArraySize and MipLevels at 1 and
  // an unknown format; textures use all the fields.
  D3D12_RESOURCE_DIMENSION_BUFFER = 1,
  D3D12_RESOURCE_DIMENSION_TEXTURE1D = 2,
  D3D12_RESOURCE_DIMENSION_TEXTURE2D = 3,
  D3D12_RESOURCE_DIMENSION_TEXTURE3D = 4
};

// ROW_MAJOR is the layout of buffers; textures leave UNKNOWN so the driver can use its own layout.
enum D3D12_TEXTURE_LAYOUT : int { D3D12_TEXTURE_LAYOUT_UNKNOWN = 0, D3D12_TEXTURE_LAYOUT_ROW_MAJOR = 1 };

enum D3D12_RESOURCE_FLAGS : int {
  D3D12_RESOURCE_FLAG_NONE = 0,
  // These bits may be or-ed together: a texture that is both drawn to and written by compute
  // shaders carries 0x1 | 0x4 = 0x5.
  D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET = 0x1,
  D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL = 0x2,
  D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS = 0x4,
  D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE = 0x8,
  D3D12_RESOURCE_FLAG_ALLOW_CROSS_ADAPTER = 0x10,
  D3D12_RESOURCE_FLAG_ALLOW_SIMULTANEOUS_ACCESS = 0x20
};
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_RESOURCE_FLAGS)

struct D3D12_RESOURCE_DESC {
  D3D12_RESOURCE_DIMENSION Dimension;
  UINT64 Alignment;
  // UINT64 so that buffers can exceed 4 GiB, while Height is a UINT and the depth or array size a
  // UINT16, at most 65535.
  UINT64 Width;
  UINT Height;
  UINT16 DepthOrArraySize;
  UINT16 MipLevels;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D12_TEXTURE_LAYOUT Layout;
  D3D12_RESOURCE_FLAGS Flags;
};

struct D3D12_DEPTH_STENCIL_VALUE {
  FLOAT Depth;
  UINT8 Stencil;
};

struct D3D12_CLEAR_VALUE {
  DXGI_FORMAT Format;
  // Format decides which member is read: Color for a colour format and DepthStencil for a depth
  // format, matching the clear the resource will mostly receive.
  union {
    FLOAT Color[4];
    D3D12_DEPTH_STENCIL_VALUE DepthStencil;
  };
};

struct D3D12_RANGE {
  // A byte range from Begin up to but not including End. Map and Unmap take it to say which bytes
  // the CPU reads or wrote.
  SIZE_T Begin;
  SIZE_T End;
};

enum D3D12_RESOURCE_STATES : int {
  // States are bits, so a resource may be in several read states at once, but a writable state
  // such as RENDER_TARGET or COPY_DEST stands alone.
  D3D12_RESOURCE_STATE_COMMON = 0,
  D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER = 0x1,
  D3D12_RESOURCE_STATE_INDEX_BUFFER = 0x2,
  D3D12_RESOURCE_STATE_RENDER_TARGET = 0x4,
  D3D12_RESOURCE_STATE_UNORDERED_ACCESS = 0x8,
  D3D12_RESOURCE_STATE_DEPTH_WRITE = 0x10,
  D3D12_RESOURCE_STATE_DEPTH_READ = 0x20,
  D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE = 0x40,
  D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE = 0x80,
  D3D12_RESOURCE_STATE_STREAM_OUT = 0x100,
  D3D12_RESOURCE_STATE_INDIRECT_ARGUMENT = 0x200,
  D3D12_RESOURCE_STATE_COPY_DEST = 0x400,
  D3D12_RESOURCE_STATE_COPY_SOURCE = 0x800,
  D3D12_RESOURCE_STATE_RESOLVE_DEST = 0x1000,
  D3D12_RESOURCE_STATE_RESOLVE_SOURCE = 0x2000,
  // The or of the read states, which a buffer on an upload heap is in: 0x1 + 0x2 + 0x40 + 0x80 +
  // 0x200 + 0x800 = 0xAC3.
  D3D12_RESOURCE_STATE_GENERIC_READ = 0x1 | 0x2 | 0x40 | 0x80 | 0x200 | 0x800,
  // PRESENT shares 0 with COMMON, and PREDICATION shares 0x200 with INDIRECT_ARGUMENT, so a switch
  // over these states cannot list both names of a pair as cases.
  D3D12_RESOURCE_STATE_PRESENT = 0,
  D3D12_RESOURCE_STATE_PREDICATION = 0x200
};
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_RESOURCE_STATES)

// ---- Barriers ----

enum D3D12_RESOURCE_BARRIER_TYPE : int {
  // Type selects which union member of D3D12_RESOURCE_BARRIER is read: Transition, Aliasing or
  // UAV.
  D3D12_RESOURCE_BARRIER_TYPE_TRANSITION = 0,
  D3D12_RESOURCE_BARRIER_TYPE_ALIASING = 1,
  D3D12_RESOURCE_BARRIER_TYPE_UAV = 2
};

enum D3D12_RESOURCE_BARRIER_FLAGS : int {
  D3D12_RESOURCE_BARRIER_FLAG_NONE = 0,
  // BEGIN_ONLY and END_ONLY split one transition into two barriers so other work can run between
  // them; NONE performs it in one step.
  D3D12_RESOURCE_BARRIER_FLAG_BEGIN_ONLY = 1,
  D3D12_RESOURCE_BARRIER_FLAG_END_ONLY = 2
};
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_RESOURCE_BARRIER_FLAGS)

struct ID3D12Resource;

struct D3D12_RESOURCE_TRANSITION_BARRIER {
  ID3D12Resource* pResource;
  UINT Subresource;
  // StateBefore has to be the state the resource is in when the barrier runs, and StateAfter
  // becomes its state afterwards.
  D3D12_RESOURCE_STATES StateBefore;
  D3D12_RESOURCE_STATES StateAfter;
};

struct D3D12_RESOURCE_ALIASING_BARRIER {
  ID3D12Resource* pResourceBefore;
  ID3D12Resource* pResourceAfter;
};

struct D3D12_RESOURCE_UAV_BARRIER {
  // Orders unordered-access writes before later accesses of the same resource, without changing
  // its state.
  ID3D12Resource* pResource;
};

struct D3D12_RESOURCE_BARRIER {
  D3D12_RESOURCE_BARRIER_TYPE Type;
  D3D12_RESOURCE_BARRIER_FLAGS Flags;
  union {
    D3D12_RESOURCE_TRANSITION_BARRIER Transition;
    D3D12_RESOURCE_ALIASING_BARRIER Aliasing;
    D3D12_RESOURCE_UAV_BARRIER UAV;
  };
};

// ---- Copies ----

struct D3D12_SUBRESOURCE_DATA {
  // Source rows and slices for a texture upload. The pitches here are signed, unlike those of
  // D3D12_MEMCPY_DEST.
  const void* pData;
  LONG_PTR RowPitch;
  LONG_PTR SlicePitch;
};

struct D3D12_MEMCPY_DEST {
  void* pData;
  SIZE_T RowPitch;
  SIZE_T SlicePitch;
};

struct D3D12_SUBRESOURCE_FOOTPRINT {
  DXGI_FORMAT Format;
  UINT Width;
  UINT Height;
  UINT Depth;
  // A multiple of D3D12_TEXTURE_DATA_PITCH_ALIGNMENT, and at least Width times the format's texel
  // size.
  UINT RowPitch;
};

struct D3D12_PLACED_SUBRESOURCE_FOOTPRINT {
  // Measured from the start of the buffer, and a multiple of
  // D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT.
  UINT64 Offset;
  D3D12_SUBRESOURCE_FOOTPRINT Footprint;
};

enum D3D12_TEXTURE_COPY_TYPE : int {
  // A texture side names a subresource by index, while a buffer side gives its layout as a placed
  // footprint, the one GetCopyableFootprints computes.
  D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX = 0,
  D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT = 1
};

struct D3D12_TEXTURE_COPY_LOCATION {
  // Type chooses which union member is read, so it must agree with the kind of resource pResource
  // is.
  ID3D12Resource* pResource;
  D3D12_TEXTURE_COPY_TYPE Type;
  union {
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT PlacedFootprint;
    UINT SubresourceIndex;
  };
};

struct D3D12_BOX {
  // Left, top and front are inclusive, while right, bottom and back are exclusive. The box {0, 0,
  // 0, 4, 4, 1} covers a 4 by 4 texel square one slice deep.
  UINT left;
  UINT top;
  UINT front;
  UINT right;
  UINT bottom;
  UINT back;
};

// ---- Views ----

struct D3D12_CONSTANT_BUFFER_VIEW_DESC {
  // Both the address and SizeInBytes follow D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT.
  D3D12_GPU_VIRTUAL_ADDRESS BufferLocation;
  UINT SizeInBytes;
};

enum D3D12_SRV_DIMENSION : int {
  // ViewDimension chooses the union member of D3D12_SHADER_RESOURCE_VIEW_DESC. That union has
  // members only for buffers, 2D textures and 2D texture arrays.
  D3D12_SRV_DIMENSION_UNKNOWN = 0,
  D3D12_SRV_DIMENSION_BUFFER = 1,
  D3D12_SRV_DIMENSION_TEXTURE1D = 2,
  D3D12_SRV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D12_SRV_DIMENSION_TEXTURE2D = 4,
  D3D12_SRV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D12_SRV_DIMENSION_TEXTURE2DMS = 6,
  D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY = 7,
  D3D12_SRV_DIMENSION_TEXTURE3D = 8,
  D3D12_SRV_DIMENSION_TEXTURECUBE = 9,
  D3D12_SRV_DIMENSION_TEXTURECUBEARRAY = 10
};

enum D3D12_BUFFER_SRV_FLAGS : int { D3D12_BUFFER_SRV_FLAG_NONE = 0, D3D12_BUFFER_SRV_FLAG_RAW = 1 };
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_BUFFER_SRV_FLAGS)

struct D3D12_BUFFER_SRV {
  // Counted in elements of StructureByteStride bytes for a structured buffer, so FirstElement 10
  // with a stride of 16 starts the view at byte 160.
  UINT64 FirstElement;
  UINT NumElements;
  UINT StructureByteStride;
  D3D12_BUFFER_SRV_FLAGS Flags;
};

struct D3D12_TEX2D_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
  UINT PlaneSlice;
  FLOAT ResourceMinLODClamp;
};

struct D3D12_TEX2D_ARRAY_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
  UINT FirstArraySlice;
  UINT ArraySize;
  UINT PlaneSlice;
  FLOAT ResourceMinLODClamp;
};

struct D3D12_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D12_SRV_DIMENSION ViewDimension;
  // Usually D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING.
  UINT Shader4ComponentMapping;
  union {
    D3D12_BUFFER_SRV Buffer;
    D3D12_TEX2D_SRV Texture2D;
    D3D12_TEX2D_ARRAY_SRV Texture2DArray;
  };
};

enum D3D12_UAV_DIMENSION : int {
  D3D12_UAV_DIMENSION_UNKNOWN = 0,
  D3D12_UAV_DIMENSION_BUFFER = 1,
  D3D12_UAV_DIMENSION_TEXTURE1D = 2,
  D3D12_UAV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D12_UAV_DIMENSION_TEXTURE2D = 4,
  D3D12_UAV_DIMENSION_TEXTURE2DARRAY = 5,
  // The numbering leaves out 6 and 7, so TEXTURE3D is 8 here, as it is among the SRV dimensions.
  D3D12_UAV_DIMENSION_TEXTURE3D = 8
};

enum D3D12_BUFFER_UAV_FLAGS : int { D3D12_BUFFER_UAV_FLAG_NONE = 0, D3D12_BUFFER_UAV_FLAG_RAW = 1 };
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_BUFFER_UAV_FLAGS)

struct D3D12_BUFFER_UAV {
  UINT64 FirstElement;
  UINT NumElements;
  UINT StructureByteStride;
  // Where the view's counter lives inside the counter resource passed to
  // CreateUnorderedAccessView.
  UINT64 CounterOffsetInBytes;
  D3D12_BUFFER_UAV_FLAGS Flags;
};

struct D3D12_TEX2D_UAV {
  UINT MipSlice;
  UINT PlaneSlice;
};

struct D3D12_UNORDERED_ACCESS_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D12_UAV_DIMENSION ViewDimension;
  union {
    D3D12_BUFFER_UAV Buffer;
    D3D12_TEX2D_UAV Texture2D;
  };
};

enum D3D12_RTV_DIMENSION : int {
  D3D12_RTV_DIMENSION_UNKNOWN = 0,
  D3D12_RTV_DIMENSION_BUFFER = 1,
  D3D12_RTV_DIMENSION_TEXTURE1D = 2,
  D3D12_RTV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D12_RTV_DIMENSION_TEXTURE2D = 4,
  D3D12_RTV_DIMENSION_TEXTURE2DARRAY = 5
};

struct D3D12_TEX2D_RTV {
  UINT MipSlice;
  UINT PlaneSlice;
};

struct D3D12_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D12_RTV_DIMENSION ViewDimension;
  union {
    // The union's only member, so a view of any other dimension has no fields to fill here.
    D3D12_TEX2D_RTV Texture2D;
  };
};

enum D3D12_DSV_DIMENSION : int {
  D3D12_DSV_DIMENSION_UNKNOWN = 0,
  D3D12_DSV_DIMENSION_TEXTURE1D = 1,
  D3D12_DSV_DIMENSION_TEXTURE1DARRAY = 2,
  D3D12_DSV_DIMENSION_TEXTURE2D = 3,
  D3D12_DSV_DIMENSION_TEXTURE2DARRAY = 4
};

enum D3D12_DSV_FLAGS : int {
  D3D12_DSV_FLAG_NONE = 0,
  // A read-only depth or stencil view can stay bound while shaders read the same resource in a
  // depth-read state.
  D3D12_DSV_FLAG_READ_ONLY_DEPTH = 1,
  D3D12_DSV_FLAG_READ_ONLY_STENCIL = 2
};
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_DSV_FLAGS)

struct D3D12_TEX2D_DSV {
  UINT MipSlice;
};

struct D3D12_DEPTH_STENCIL_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D12_DSV_DIMENSION ViewDimension;
  D3D12_DSV_FLAGS Flags;
  union {
    D3D12_TEX2D_DSV Texture2D;
  };
};

enum D3D12_FILTER : int {
  // The values are not consecutive, and each comparison filter is its plain counterpart plus 0x80:
  // 0x0 and 0x80, 0x14 and 0x94, 0x15 and 0x95, 0x55 and 0xd5.
  D3D12_FILTER_MIN_MAG_MIP_POINT = 0,
  D3D12_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x1,
  D3D12_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x4,
  D3D12_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x5,
  D3D12_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
  D3D12_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
  D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
  D3D12_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
  D3D12_FILTER_ANISOTROPIC = 0x55,
  D3D12_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
  D3D12_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT = 0x94,
  D3D12_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
  D3D12_FILTER_COMPARISON_ANISOTROPIC = 0xd5
};

enum D3D12_TEXTURE_ADDRESS_MODE : int {
  // Starts at 1, as do D3D12_COMPARISON_FUNC and D3D12_BLEND, so a zeroed sampler or pipeline
  // description holds values no enumerator names until it is filled in.
  D3D12_TEXTURE_ADDRESS_MODE_WRAP = 1,
  D3D12_TEXTURE_ADDRESS_MODE_MIRROR = 2,
  D3D12_TEXTURE_ADDRESS_MODE_CLAMP = 3,
  D3D12_TEXTURE_ADDRESS_MODE_BORDER = 4,
  D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE = 5
};

enum D3D12_COMPARISON_FUNC : int {
  D3D12_COMPARISON_FUNC_NEVER = 1,
  D3D12_COMPARISON_FUNC_LESS = 2,
  D3D12_COMPARISON_FUNC_EQUAL = 3,
  D3D12_COMPARISON_FUNC_LESS_EQUAL = 4,
  D3D12_COMPARISON_FUNC_GREATER = 5,
  D3D12_COMPARISON_FUNC_NOT_EQUAL = 6,
  D3D12_COMPARISON_FUNC_GREATER_EQUAL = 7,
  D3D12_COMPARISON_FUNC_ALWAYS = 8
};

struct D3D12_SAMPLER_DESC {
  D3D12_FILTER Filter;
  D3D12_TEXTURE_ADDRESS_MODE AddressU;
  D3D12_TEXTURE_ADDRESS_MODE AddressV;
  D3D12_TEXTURE_ADDRESS_MODE AddressW;
  FLOAT MipLODBias;
  UINT MaxAnisotropy;
  D3D12_COMPARISON_FUNC ComparisonFunc;
  // Used with BORDER addressing. A static sampler instead takes one of three fixed colours from
  // D3D12_STATIC_BORDER_COLOR.
  FLOAT BorderColor[4];
  FLOAT MinLOD;
  FLOAT MaxLOD;
};

// ---- Input assembler ----

struct D3D12_VERTEX_BUFFER_VIEW {
  D3D12_GPU_VIRTUAL_ADDRESS BufferLocation;
  // The vertex count follows from the two sizes: 3072 bytes at a 32-byte stride hold 96 vertices.
  UINT SizeInBytes;
  UINT StrideInBytes;
};

struct D3D12_INDEX_BUFFER_VIEW {
  D3D12_GPU_VIRTUAL_ADDRESS BufferLocation;
  UINT SizeInBytes;
  // Picks 16-bit or 32-bit indices; a 600-byte buffer of 16-bit indices holds 300 of them.
  DXGI_FORMAT Format;
};

// ---- Drawing ----

using D3D12_PRIMITIVE_TOPOLOGY = D3D_PRIMITIVE_TOPOLOGY;
using D3D12_RECT = RECT;

struct D3D12_VIEWPORT {
  FLOAT TopLeftX;
  FLOAT TopLeftY;
  FLOAT Width;
  FLOAT Height;
  // The depth range the viewport maps to, with each end between 0 and 1.
  FLOAT MinDepth;
  FLOAT MaxDepth;
};

// Declared without a fixed underlying type, unlike most flag enumerations here. DEPTH | STENCIL is
// 3 and clears both.
enum D3D12_CLEAR_FLAGS { D3D12_CLEAR_FLAG_DEPTH = 0x1, D3D12_CLEAR_FLAG_STENCIL = 0x2 };
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_CLEAR_FLAGS)

// ---- Root signatures ----

#define D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND 0xffffffffu

enum D3D12_ROOT_PARAMETER_TYPE : int {
  // ParameterType chooses the union member of D3D12_ROOT_PARAMETER: DescriptorTable for a table,
  // Constants for 32-bit constants, and Descriptor for the CBV, SRV and UAV types.
  D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE = 0,
  D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS = 1,
  D3D12_ROOT_PARAMETER_TYPE_CBV = 2,
  D3D12_ROOT_PARAMETER_TYPE_SRV = 3,
  D3D12_ROOT_PARAMETER_TYPE_UAV = 4
};

enum D3D12_SHADER_VISIBILITY {
  D3D12_SHADER_VISIBILITY_ALL = 0,
  D3D12_SHADER_VISIBILITY_VERTEX = 1,
  D3D12_SHADER_VISIBILITY_HULL = 2,
  D3D12_SHADER_VISIBILITY_DOMAIN = 3,
  D3D12_SHADER_VISIBILITY_GEOMETRY = 4,
  D3D12_SHADER_VISIBILITY_PIXEL = 5
};

enum D3D12_DESCRIPTOR_RANGE_TYPE {
  D3D12_DESCRIPTOR_RANGE_TYPE_SRV = 0,
  D3D12_DESCRIPTOR_RANGE_TYPE_UAV = 1,
  D3D12_DESCRIPTOR_RANGE_TYPE_CBV = 2,
  D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER = 3
};

struct D3D12_DESCRIPTOR_RANGE {
  D3D12_DESCRIPTOR_RANGE_TYPE RangeType;
  UINT NumDescriptors;
  UINT BaseShaderRegister;
  UINT RegisterSpace;
  // D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND here starts the range right after the one before it, so a
  // first range of 4 descriptors at offset 0 puts an appended second range at 4.
  UINT OffsetInDescriptorsFromTableStart;
};

struct D3D12_ROOT_DESCRIPTOR_TABLE {
  // Points at NumDescriptorRanges entries, which must stay alive until the description is
  // serialised.
  UINT NumDescriptorRanges;
  const D3D12_DESCRIPTOR_RANGE* pDescriptorRanges;
};

struct D3D12_ROOT_CONSTANTS {
  UINT ShaderRegister;
  UINT RegisterSpace;
  // Counts 32-bit values; SetGraphicsRoot32BitConstants writes into them by offset.
  UINT Num32BitValues;
};

struct D3D12_ROOT_DESCRIPTOR {
  UINT ShaderRegister;
  UINT RegisterSpace;
};

struct D3D12_ROOT_PARAMETER {
  D3D12_ROOT_PARAMETER_TYPE ParameterType;
  union {
    D3D12_ROOT_DESCRIPTOR_TABLE DescriptorTable;
    D3D12_ROOT_CONSTANTS Constants;
    D3D12_ROOT_DESCRIPTOR Descriptor;
  };
  D3D12_SHADER_VISIBILITY ShaderVisibility;
};

enum D3D12_STATIC_BORDER_COLOR {
  D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK = 0,
  D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK = 1,
  D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE = 2
};

struct D3D12_STATIC_SAMPLER_DESC {
  D3D12_FILTER Filter;
  D3D12_TEXTURE_ADDRESS_MODE AddressU;
  D3D12_TEXTURE_ADDRESS_MODE AddressV;
  D3D12_TEXTURE_ADDRESS_MODE AddressW;
  FLOAT MipLODBias;
  UINT MaxAnisotropy;
  D3D12_COMPARISON_FUNC ComparisonFunc;
  D3D12_STATIC_BORDER_COLOR BorderColor;
  FLOAT MinLOD;
  FLOAT MaxLOD;
  UINT ShaderRegister;
  UINT RegisterSpace;
  D3D12_SHADER_VISIBILITY ShaderVisibility;
};

enum D3D12_ROOT_SIGNATURE_FLAGS {
  D3D12_ROOT_SIGNATURE_FLAG_NONE = 0,
  // Needed for pipelines whose vertex shader reads an input layout. The DENY bits hide root
  // arguments from the stages they name.
  D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT = 0x1,
  D3D12_ROOT_SIGNATURE_FLAG_DENY_VERTEX_SHADER_ROOT_ACCESS = 0x2,
  D3D12_ROOT_SIGNATURE_FLAG_DENY_HULL_SHADER_ROOT_ACCESS = 0x4,
  D3D12_ROOT_SIGNATURE_FLAG_DENY_DOMAIN_SHADER_ROOT_ACCESS = 0x8,
  D3D12_ROOT_SIGNATURE_FLAG_DENY_GEOMETRY_SHADER_ROOT_ACCESS = 0x10,
  D3D12_ROOT_SIGNATURE_FLAG_DENY_PIXEL_SHADER_ROOT_ACCESS = 0x20
};
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_ROOT_SIGNATURE_FLAGS)

struct D3D12_ROOT_SIGNATURE_DESC {
  // Pointer-and-count pairs, as in the descriptor table. D3D12SerializeRootSignature turns the
  // whole description into a blob for CreateRootSignature.
  UINT NumParameters;
  const D3D12_ROOT_PARAMETER* pParameters;
  UINT NumStaticSamplers;
  const D3D12_STATIC_SAMPLER_DESC* pStaticSamplers;
  D3D12_ROOT_SIGNATURE_FLAGS Flags;
};

// Only version 1 is declared, the one D3D12SerializeRootSignature takes.
enum D3D_ROOT_SIGNATURE_VERSION { D3D_ROOT_SIGNATURE_VERSION_1 = 0x1 };

// ---- Pipeline states ----

#define D3D12_APPEND_ALIGNED_ELEMENT 0xffffffffu
// All bits are set, so every sample is written.
#define D3D12_DEFAULT_SAMPLE_MASK 0xffffffffu
// Matches the eight entries of D3D12_BLEND_DESC::RenderTarget and
// D3D12_GRAPHICS_PIPELINE_STATE_DESC::RTVFormats.
#define D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT 8

enum D3D12_BLEND {
  D3D12_BLEND_ZERO = 1,
  D3D12_BLEND_ONE = 2,
  D3D12_BLEND_SRC_COLOR = 3,
  D3D12_BLEND_INV_SRC_COLOR = 4,
  D3D12_BLEND_SRC_ALPHA = 5,
  D3D12_BLEND_INV_SRC_ALPHA = 6,
  D3D12_BLEND_DEST_ALPHA = 7,
  D3D12_BLEND_INV_DEST_ALPHA = 8,
  D3D12_BLEND_DEST_COLOR = 9,
  D3D12_BLEND_INV_DEST_COLOR = 10,
  D3D12_BLEND_SRC_ALPHA_SAT = 11,
  // The values skip 12 and 13, so a table indexed by blend factor needs gaps there.
  D3D12_BLEND_BLEND_FACTOR = 14,
  D3D12_BLEND_INV_BLEND_FACTOR = 15,
  D3D12_BLEND_SRC1_COLOR = 16,
  D3D12_BLEND_INV_SRC1_COLOR = 17,
  D3D12_BLEND_SRC1_ALPHA = 18,
  D3D12_BLEND_INV_SRC1_ALPHA = 19
};

enum D3D12_BLEND_OP {
  D3D12_BLEND_OP_ADD = 1,
  D3D12_BLEND_OP_SUBTRACT = 2,
  D3D12_BLEND_OP_REV_SUBTRACT = 3,
  D3D12_BLEND_OP_MIN = 4,
  D3D12_BLEND_OP_MAX = 5
};

// Only three logic operations are declared, and NOOP is 4, not 2.
enum D3D12_LOGIC_OP { D3D12_LOGIC_OP_CLEAR = 0, D3D12_LOGIC_OP_SET = 1, D3D12_LOGIC_OP_NOOP = 4 };

enum D3D12_COLOR_WRITE_ENABLE {
  D3D12_COLOR_WRITE_ENABLE_RED = 1,
  D3D12_COLOR_WRITE_ENABLE_GREEN = 2,
  D3D12_COLOR_WRITE_ENABLE_BLUE = 4,
  D3D12_COLOR_WRITE_ENABLE_ALPHA = 8,
  // The or of the four channel bits, 1 + 2 + 4 + 8 = 15, which is the usual RenderTargetWriteMask.
  D3D12_COLOR_WRITE_ENABLE_ALL = 15
};

struct D3D12_RENDER_TARGET_BLEND_DESC {
  BOOL BlendEnable;
  BOOL LogicOpEnable;
  D3D12_BLEND SrcBlend;
  D3D12_BLEND DestBlend;
  D3D12_BLEND_OP BlendOp;
  D3D12_BLEND SrcBlendAlpha;
  D3D12_BLEND DestBlendAlpha;
  D3D12_BLEND_OP BlendOpAlpha;
  D3D12_LOGIC_OP LogicOp;
  UINT8 RenderTargetWriteMask;
};

struct D3D12_BLEND_DESC {
  BOOL AlphaToCoverageEnable;
  // When false, RenderTarget[0] applies to every render target and the other seven entries go
  // unread.
  BOOL IndependentBlendEnable;
  D3D12_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

// Starts at 2, and D3D12_CULL_MODE starts at 1, so zero is neither a fill mode nor a cull mode.
enum D3D12_FILL_MODE { D3D12_FILL_MODE_WIREFRAME = 2, D3D12_FILL_MODE_SOLID = 3 };

enum D3D12_CULL_MODE {
  D3D12_CULL_MODE_NONE = 1,
  D3D12_CULL_MODE_FRONT = 2,
  D3D12_CULL_MODE_BACK = 3
};

enum D3D12_CONSERVATIVE_RASTERIZATION_MODE {
  D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF = 0,
  D3D12_CONSERVATIVE_RASTERIZATION_MODE_ON = 1
};

struct D3D12_RASTERIZER_DESC {
  D3D12_FILL_MODE FillMode;
  D3D12_CULL_MODE CullMode;
  // TRUE makes counter-clockwise triangles the front faces, which CullMode then keeps or drops.
  BOOL FrontCounterClockwise;
  INT DepthBias;
  FLOAT DepthBiasClamp;
  FLOAT SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
  UINT ForcedSampleCount;
  D3D12_CONSERVATIVE_RASTERIZATION_MODE ConservativeRaster;
};

enum D3D12_DEPTH_WRITE_MASK { D3D12_DEPTH_WRITE_MASK_ZERO = 0, D3D12_DEPTH_WRITE_MASK_ALL = 1 };

enum D3D12_STENCIL_OP {
  D3D12_STENCIL_OP_KEEP = 1,
  D3D12_STENCIL_OP_ZERO = 2,
  D3D12_STENCIL_OP_REPLACE = 3,
  D3D12_STENCIL_OP_INCR_SAT = 4,
  D3D12_STENCIL_OP_DECR_SAT = 5,
  D3D12_STENCIL_OP_INVERT = 6,
  D3D12_STENCIL_OP_INCR = 7,
  D3D12_STENCIL_OP_DECR = 8
};

struct D3D12_DEPTH_STENCILOP_DESC {
  D3D12_STENCIL_OP StencilFailOp;
  D3D12_STENCIL_OP StencilDepthFailOp;
  D3D12_STENCIL_OP StencilPassOp;
  D3D12_COMPARISON_FUNC StencilFunc;
};

struct D3D12_DEPTH_STENCIL_DESC {
  BOOL DepthEnable;
  // ZERO keeps the depth test running while writing no depth.
  D3D12_DEPTH_WRITE_MASK DepthWriteMask;
  D3D12_COMPARISON_FUNC DepthFunc;
  BOOL StencilEnable;
  // Masks applied to stencil values on read and on write, for both faces.
  UINT8 StencilReadMask;
  UINT8 StencilWriteMask;
  D3D12_DEPTH_STENCILOP_DESC FrontFace;
  D3D12_DEPTH_STENCILOP_DESC BackFace;
};

enum D3D12_INPUT_CLASSIFICATION {
  D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA = 0,
  D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA = 1
};

struct D3D12_INPUT_ELEMENT_DESC {
  LPCSTR SemanticName;
  UINT SemanticIndex;
  DXGI_FORMAT Format;
  UINT InputSlot;
  // D3D12_APPEND_ALIGNED_ELEMENT places the element right after the previous one in the same slot,
  // so a 12-byte position at 0 puts an appended normal at 12.
  UINT AlignedByteOffset;
  D3D12_INPUT_CLASSIFICATION InputSlotClass;
  // For per-instance data, how many instances share one element; it is 0 for per-vertex data.
  UINT InstanceDataStepRate;
};

struct D3D12_INPUT_LAYOUT_DESC {
  const D3D12_INPUT_ELEMENT_DESC* pInputElementDescs;
  UINT NumElements;
};

struct D3D12_SO_DECLARATION_ENTRY {
  UINT Stream;
  LPCSTR SemanticName;
  UINT SemanticIndex;
  BYTE StartComponent;
  BYTE ComponentCount;
  BYTE OutputSlot;
};

struct D3D12_STREAM_OUTPUT_DESC {
  const D3D12_SO_DECLARATION_ENTRY* pSODeclaration;
  UINT NumEntries;
  const UINT* pBufferStrides;
  UINT NumStrides;
  UINT RasterizedStream;
};

enum D3D12_INDEX_BUFFER_STRIP_CUT_VALUE {
  // Which index value restarts a strip: none, 0xFFFF for 16-bit indices, or 0xFFFFFFFF for 32-bit
  // indices.
  D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED = 0,
  D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF = 1,
  D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFFFFFF = 2
};

enum D3D12_PRIMITIVE_TOPOLOGY_TYPE {
  // The pipeline fixes only the class of primitive. IASetPrimitiveTopology on the list chooses the
  // exact topology, which has to belong to this class.
  D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED = 0,
  D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT = 1,
  D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE = 2,
  D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE = 3,
  D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH = 4
};

struct D3D12_CACHED_PIPELINE_STATE {
  // A blob and its byte size from an earlier pipeline with the same description.
  const void* pCachedBlob;
  SIZE_T CachedBlobSizeInBytes;
};

enum D3D12_PIPELINE_STATE_FLAGS { D3D12_PIPELINE_STATE_FLAG_NONE = 0 };

struct ID3D12RootSignature;

struct D3D12_GRAPHICS_PIPELINE_STATE_DESC {
  // The root signature the shaders were built against; the list must set the same one before
  // drawing with this pipeline.
  ID3D12RootSignature* pRootSignature;
  D3D12_SHADER_BYTECODE VS;
  D3D12_SHADER_BYTECODE PS;
  D3D12_SHADER_BYTECODE DS;
  D3D12_SHADER_BYTECODE HS;
  D3D12_SHADER_BYTECODE GS;
  D3D12_STREAM_OUTPUT_DESC StreamOutput;
  D3D12_BLEND_DESC BlendState;
  UINT SampleMask;
  D3D12_RASTERIZER_DESC RasterizerState;
  D3D12_DEPTH_STENCIL_DESC DepthStencilState;
  D3D12_INPUT_LAYOUT_DESC InputLayout;
  D3D12_INDEX_BUFFER_STRIP_CUT_VALUE IBStripCutValue;
  D3D12_PRIMITIVE_TOPOLOGY_TYPE PrimitiveTopologyType;
  // Only the first NumRenderTargets entries of RTVFormats are read, up to eight.
  UINT NumRenderTargets;
  DXGI_FORMAT RTVFormats[8];
  DXGI_FORMAT DSVFormat;
  // Has to match the sample count of the render targets and the depth buffer drawn with this
  // pipeline.
  DXGI_SAMPLE_DESC SampleDesc;
  UINT NodeMask;
  D3D12_CACHED_PIPELINE_STATE CachedPSO;
  D3D12_PIPELINE_STATE_FLAGS Flags;
};

struct D3D12_COMPUTE_PIPELINE_STATE_DESC {
  ID3D12RootSignature* pRootSignature;
  D3D12_SHADER_BYTECODE CS;
  UINT NodeMask;
  D3D12_CACHED_PIPELINE_STATE CachedPSO;
  D3D12_PIPELINE_STATE_FLAGS Flags;
};

// ---- Queries and predication ----

enum D3D12_QUERY_TYPE : int {
  // Occlusion counts the samples that passed, binary occlusion records only whether any did, and a
  // timestamp records a tick count; each result is a 64-bit value.
  D3D12_QUERY_TYPE_OCCLUSION = 0,
  D3D12_QUERY_TYPE_BINARY_OCCLUSION = 1,
  D3D12_QUERY_TYPE_TIMESTAMP = 2
};

enum D3D12_PREDICATION_OP : int {
  // EQUAL_ZERO skips the predicated commands while the 64-bit value at the offset is zero, and
  // NOT_EQUAL_ZERO skips them while it is not zero.
  D3D12_PREDICATION_OP_EQUAL_ZERO = 0,
  D3D12_PREDICATION_OP_NOT_EQUAL_ZERO = 1
};

// ---- Interfaces ----

struct ID3D12Object : public IUnknown {
  virtual HRESULT SetName(LPCWSTR name) = 0;
};
// The numbers given to PLATFORM_COM_DECLARE_IID in this header are all different: 200 to 212, then
// 220 and 221.
PLATFORM_COM_DECLARE_IID(ID3D12Object, 200);

struct ID3D12DeviceChild : public ID3D12Object {
  // Returns the device that made the object, using the same riid and out-pointer form as the
  // creation calls.
  virtual HRESULT GetDevice(REFIID riid, void** device) = 0;
};
PLATFORM_COM_DECLARE_IID(ID3D12DeviceChild, 201);

struct ID3D12Pageable : public ID3D12DeviceChild {};
PLATFORM_COM_DECLARE_IID(ID3D12Pageable, 202);

struct ID3D12Resource : public ID3D12Pageable {
  // Buffers on the upload and readback heaps only; subresource 0.
  virtual HRESULT Map(UINT subresource, const D3D12_RANGE* read_range, void** data) = 0;
  // Ends a Map of the same subresource; written_range says which bytes the CPU changed.
  virtual void Unmap(UINT subresource, const D3D12_RANGE* written_range) = 0;
  // Returns the description by value.
  virtual D3D12_RESOURCE_DESC GetDesc() = 0;
  // 0 for textures.
  virtual D3D12_GPU_VIRTUAL_ADDRESS GetGPUVirtualAddress() = 0;
};
PLATFORM_COM_DECLARE_IID(ID3D12Resource, 203);

struct ID3D12CommandAllocator : public ID3D12Pageable {
  // Fails while a list records into it or its last submission still runs.
  virtual HRESULT Reset() = 0;
};
PLATFORM_COM_DECLARE_IID(ID3D12CommandAllocator, 204);

struct ID3D12Fence : public ID3D12Pageable {
  // Together these give the usual wait: call queue->Signal(fence, n) after a submission, then,
  // while GetCompletedValue() is below n, SetEventOnCompletion(n, nullptr) blocks until the GPU
  // gets there.
  virtual UINT64 GetCompletedValue() = 0;
  // A null event blocks until the value is reached.
  virtual HRESULT SetEventOnCompletion(UINT64 value, HANDLE event) = 0;
  // Sets the value from the CPU at once, unlike ID3D12CommandQueue::Signal, which sets it only
  // when the queue's earlier work is done.
  virtual HRESULT Signal(UINT64 value) = 0;
};
PLATFORM_COM_DECLARE_IID(ID3D12Fence, 205);

struct ID3D12DescriptorHeap : public ID3D12Pageable {
  virtual D3D12_DESCRIPTOR_HEAP_DESC GetDesc() = 0;
  virtual D3D12_CPU_DESCRIPTOR_HANDLE GetCPUDescriptorHandleForHeapStart() = 0;
  // 0 for a heap that is not shader-visible.
  virtual D3D12_GPU_DESCRIPTOR_HANDLE GetGPUDescriptorHandleForHeapStart() = 0;
};
PLATFORM_COM_DECLARE_IID(ID3D12DescriptorHeap, 206);

struct ID3D12QueryHeap : public ID3D12Pageable {};
PLATFORM_COM_DECLARE_IID(ID3D12QueryHeap, 207);

struct ID3D12RootSignature : public ID3D12DeviceChild {};
PLATFORM_COM_DECLARE_IID(ID3D12RootSignature, 208);

struct ID3D12PipelineState : public ID3D12Pageable {};
PLATFORM_COM_DECLARE_IID(ID3D12PipelineState, 209);

struct ID3D12CommandList : public ID3D12DeviceChild {
  // Returns the type the list was created with.
  virtual D3D12_COMMAND_LIST_TYPE GetType() = 0;
};
PLATFORM_COM_DECLARE_IID(ID3D12CommandList, 210);

struct ID3D12GraphicsCommandList : public ID3D12CommandList {
  // Ends recording. A list goes to ExecuteCommandLists only when closed, and CreateCommandList
  // hands back an open one, so the first use is record, Close and execute, and only after that
  // Reset.
  virtual HRESULT Close() = 0;
  // Starts recording afresh into the allocator; the list must be closed.
  virtual HRESULT Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState* initial_state) = 0;
  // Copies num_bytes from src at src_offset to dst at dst_offset; neither range may run past the
  // end of its buffer.
  virtual void CopyBufferRegion(ID3D12Resource* dst, UINT64 dst_offset, ID3D12Resource* src,
                                UINT64 src_offset, UINT64 num_bytes) = 0;
  // Writes the source region at (dst_x, dst_y, dst_z) in dst. A buffer side is described by a
  // placed footprint and a texture side by a subresource index.
  virtual void CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT dst_x, UINT dst_y,
                                 UINT dst_z, const D3D12_TEXTURE_COPY_LOCATION* src,
                                 const D3D12_BOX* src_box) = 0;
  // Copies the whole of src into dst, which must match it in size and layout.
  virtual void CopyResource(ID3D12Resource* dst, ID3D12Resource* src) = 0;
  // Barriers run in array order, so two transitions of one resource in the same call chain its
  // states.
  virtual void ResourceBarrier(UINT num_barriers, const D3D12_RESOURCE_BARRIER* barriers) = 0;
  // Binds the heaps from which later GPU descriptor handles, such as those given to
  // SetGraphicsRootDescriptorTable, are taken.
  virtual void SetDescriptorHeaps(UINT num_heaps, ID3D12DescriptorHeap* const* heaps) = 0;
  // Root arguments set before a change of root signature do not carry over, so set the signature
  // first.
  virtual void SetGraphicsRootSignature(ID3D12RootSignature* root_signature) = 0;
  virtual void SetPipelineState(ID3D12PipelineState* pipeline_state) = 0;
  // A timestamp query uses only EndQuery; occlusion queries bracket the draws they count with
  // BeginQuery and EndQuery on the same index.
  virtual void BeginQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) = 0;
  virtual void EndQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) = 0;
  // Writes num_queries 64-bit results, starting at start_index, into dst at dst_offset; four
  // queries fill 32 bytes.
  virtual void ResolveQueryData(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT start_index,
                                UINT num_queries, ID3D12Resource* dst, UINT64 dst_offset) = 0;
  // Commands after this call run or are skipped according to the value in the buffer at offset,
  // tested as operation says.
  virtual void SetPredication(ID3D12Resource* buffer, UINT64 offset,
                              D3D12_PREDICATION_OP operation) = 0;

  // Drawing. Clears take descriptor handles of RTV, DSV and (for the UAV
  // clears) shader-visible and CPU CBV/SRV/UAV heaps.
  virtual void ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE rtv, const FLOAT color[4],
                                     UINT num_rects, const D3D12_RECT* rects) = 0;
  // flags picks depth, stencil or both; with num_rects 0, the whole view is cleared.
  virtual void ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE dsv, D3D12_CLEAR_FLAGS flags,
                                     FLOAT depth, UINT8 stencil, UINT num_rects,
                                     const D3D12_RECT* rects) = 0;
  // The two handles name the same view, one in each heap, and resource is the resource that view
  // covers; the values are read as floats.
  virtual void ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle,
                                             D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle,
                                             ID3D12Resource* resource, const FLOAT values[4],
                                             UINT num_rects, const D3D12_RECT* rects) = 0;
  // Works like the float clear, except the four values are written as unsigned integers.
  virtual void ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle,
                                            D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle,
                                            ID3D12Resource* resource, const UINT values[4],
                                            UINT num_rects, const D3D12_RECT* rects) = 0;
  // With single_handle_to_descriptor_range TRUE, rtvs is one handle and the targets are num_rtvs
  // consecutive descriptors starting from it; otherwise rtvs holds num_rtvs separate handles.
  virtual void OMSetRenderTargets(UINT num_rtvs, const D3D12_CPU_DESCRIPTOR_HANDLE* rtvs,
                                  BOOL single_handle_to_descriptor_range,
                                  const D3D12_CPU_DESCRIPTOR_HANDLE* dsv) = 0;
  virtual void OMSetStencilRef(UINT stencil_ref) = 0;
  virtual void OMSetBlendFactor(const FLOAT blend_factor[4]) = 0;
  virtual void RSSetViewports(UINT num_viewports, const D3D12_VIEWPORT* viewports) = 0;
  virtual void RSSetScissorRects(UINT num_rects, const D3D12_RECT* rects) = 0;
  virtual void IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) = 0;
  virtual void IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) = 0;
  // Binds num_views views to consecutive slots from start_slot, so start 1 with 2 views fills
  // slots 1 and 2.
  virtual void IASetVertexBuffers(UINT start_slot, UINT num_views,
                                  const D3D12_VERTEX_BUFFER_VIEW* views) = 0;
  virtual void SetComputeRootSignature(ID3D12RootSignature* root_signature) = 0;
  // root_index is the index of the parameter in the bound root signature, and a CBV address
  // follows the 256-byte placement alignment.
  virtual void SetGraphicsRootConstantBufferView(UINT root_index,
                                                 D3D12_GPU_VIRTUAL_ADDRESS address) = 0;
  virtual void SetGraphicsRootShaderResourceView(UINT root_index,
                                                 D3D12_GPU_VIRTUAL_ADDRESS address) = 0;
  virtual void SetGraphicsRootUnorderedAccessView(UINT root_index,
                                                  D3D12_GPU_VIRTUAL_ADDRESS address) = 0;
  // base is the GPU handle of the table's first descriptor, in a heap set by SetDescriptorHeaps.
  virtual void SetGraphicsRootDescriptorTable(UINT root_index,
                                              D3D12_GPU_DESCRIPTOR_HANDLE base) = 0;
  virtual void SetGraphicsRoot32BitConstant(UINT root_index, UINT value,
                                            UINT dest_offset_in_32bit_values) = 0;
  // Writes num_values 32-bit values from data starting at the given offset, so 2 values at offset
  // 2 fill entries 2 and 3 of the root constants.
  virtual void SetGraphicsRoot32BitConstants(UINT root_index, UINT num_values, const void* data,
                                             UINT dest_offset_in_32bit_values) = 0;
  virtual void DrawInstanced(UINT vertex_count_per_instance, UINT instance_count,
                             UINT start_vertex_location, UINT start_instance_location) = 0;
  // base_vertex_location, which may be negative, is added to each index before vertices are
  // fetched, so index 5 with base -3 reads vertex 2.
  virtual void DrawIndexedInstanced(UINT index_count_per_instance, UINT instance_count,
                                    UINT start_index_location, INT base_vertex_location,
                                    UINT start_instance_location) = 0;
};
PLATFORM_COM_DECLARE_IID(ID3D12GraphicsCommandList, 211);

struct ID3D12CommandQueue : public ID3D12Pageable {
  // Lists run in array order and each must be closed; their allocators cannot be reset until a
  // fence signalled after them is reached.
  virtual void ExecuteCommandLists(UINT num_lists, ID3D12CommandList* const* lists) = 0;
  virtual HRESULT Signal(ID3D12Fence* fence, UINT64 value) = 0;
  // Later submissions on this queue wait on the GPU until the fence reaches the value.
  virtual HRESULT Wait(ID3D12Fence* fence, UINT64 value) = 0;
  virtual D3D12_COMMAND_QUEUE_DESC GetDesc() = 0;
};
PLATFORM_COM_DECLARE_IID(ID3D12CommandQueue, 212);

struct ID3D12Device : public ID3D12Object {
  virtual UINT GetNodeCount() = 0;
  virtual HRESULT CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID riid,
                                     void** queue) = 0;
  virtual HRESULT CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid,
                                         void** allocator) = 0;
  // The new list is open for recording.
  virtual HRESULT CreateCommandList(UINT node_mask, D3D12_COMMAND_LIST_TYPE type,
                                    ID3D12CommandAllocator* allocator,
                                    ID3D12PipelineState* initial_state, REFIID riid,
                                    void** list) = 0;
  virtual HRESULT CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID riid,
                                       void** heap) = 0;
  // The step between neighbouring descriptors of the given heap type, used to offset from a heap's
  // start handles.
  virtual UINT GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE type) = 0;
  virtual void CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc,
                                        D3D12_CPU_DESCRIPTOR_HANDLE dest) = 0;
  virtual void CreateShaderResourceView(ID3D12Resource* resource,
                                        const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                        D3D12_CPU_DESCRIPTOR_HANDLE dest) = 0;
  virtual void CreateUnorderedAccessView(ID3D12Resource* resource, ID3D12Resource* counter,
                                         const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc,
                                         D3D12_CPU_DESCRIPTOR_HANDLE dest) = 0;
  virtual void CreateRenderTargetView(ID3D12Resource* resource,
                                      const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                      D3D12_CPU_DESCRIPTOR_HANDLE dest) = 0;
  virtual void CreateDepthStencilView(ID3D12Resource* resource,
                                      const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                                      D3D12_CPU_DESCRIPTOR_HANDLE dest) = 0;
  virtual void CreateSampler(const D3D12_SAMPLER_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) = 0;
  // initial_state is where the first barrier on the resource starts from. For render targets and
  // depth buffers, optimized_clear_value names the clear they will mostly receive.
  virtual HRESULT CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap_properties,
                                          D3D12_HEAP_FLAGS heap_flags,
                                          const D3D12_RESOURCE_DESC* desc,
                                          D3D12_RESOURCE_STATES initial_state,
                                          const D3D12_CLEAR_VALUE* optimized_clear_value,
                                          REFIID riid, void** resource) = 0;
  // initial_value is what GetCompletedValue returns until the first Signal.
  virtual HRESULT CreateFence(UINT64 initial_value, D3D12_FENCE_FLAGS flags, REFIID riid,
                              void** fence) = 0;
  // Returns why the device was lost, or S_OK while it still works.
  virtual HRESULT GetDeviceRemovedReason() = 0;
  // Takes a blob made by D3D12SerializeRootSignature.
  virtual HRESULT CreateRootSignature(UINT node_mask, const void* blob, SIZE_T blob_length,
                                      REFIID riid, void** root_signature) = 0;
  virtual HRESULT CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc,
                                              REFIID riid, void** pipeline_state) = 0;
  virtual HRESULT CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc,
                                             REFIID riid, void** pipeline_state) = 0;
  // Lays out subresources in a buffer by Direct3D's rules: rows 256-byte
  // aligned, subresources 512-byte aligned. Any output pointer may be null.
  virtual void GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT first_subresource,
                                     UINT num_subresources, UINT64 base_offset,
                                     D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, UINT* num_rows,
                                     UINT64* row_size_in_bytes, UINT64* total_bytes) = 0;
};
PLATFORM_COM_DECLARE_IID(ID3D12Device, 220);

struct ID3D12Debug : public IUnknown {
  virtual void EnableDebugLayer() = 0;
};
PLATFORM_COM_DECLARE_IID(ID3D12Debug, 221);

// With a null `device` only checks that a device could be made, returning
// S_FALSE when it could. A null adapter means the first adapter.
HRESULT D3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL minimum_feature_level, REFIID riid,
                          void** device);
// Hands out ID3D12Debug through the same riid and out-pointer form that the device calls use.
HRESULT D3D12GetDebugInterface(REFIID riid, void** debug);
// Serialises a root-signature description into a self-contained blob; on
// failure the error blob (when asked for) holds the reason as text.
HRESULT D3D12SerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC* desc,
                                    D3D_ROOT_SIGNATURE_VERSION version, ID3DBlob** blob,
                                    ID3DBlob** error_blob);
