// The Direct3D 12 subset the engine calls, implemented over Vulkan 1.3:
// devices, command queues, fences, allocators and command lists, committed
// resources with their GPU virtual addresses, descriptor heaps and views.
#pragma once

#include <cstdint>
#include <type_traits>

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

#define D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES 0xffffffffu
#define D3D12_TEXTURE_DATA_PITCH_ALIGNMENT 256
#define D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT 512
#define D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT 256
#define D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT 65536
#define D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING 0x1688
#define D3D12_REQ_MIP_LEVELS 15
#define D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION 16384
#define D3D12_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION 2048

// Result codes of Direct3D 12 itself.
#define D3D12_ERROR_ADAPTER_NOT_FOUND ((HRESULT)0x887E0001L)
#define D3D12_ERROR_DRIVER_VERSION_MISMATCH ((HRESULT)0x887E0002L)

// ---- Queues, allocators, fences ----

enum D3D12_COMMAND_LIST_TYPE : int {
  D3D12_COMMAND_LIST_TYPE_DIRECT = 0,
  D3D12_COMMAND_LIST_TYPE_BUNDLE = 1,
  D3D12_COMMAND_LIST_TYPE_COMPUTE = 2,
  D3D12_COMMAND_LIST_TYPE_COPY = 3
};

enum D3D12_COMMAND_QUEUE_FLAGS : int {
  D3D12_COMMAND_QUEUE_FLAG_NONE = 0,
  D3D12_COMMAND_QUEUE_FLAG_DISABLE_GPU_TIMEOUT = 1
};
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_COMMAND_QUEUE_FLAGS)

enum D3D12_COMMAND_QUEUE_PRIORITY : int {
  D3D12_COMMAND_QUEUE_PRIORITY_NORMAL = 0,
  D3D12_COMMAND_QUEUE_PRIORITY_HIGH = 100
};

struct D3D12_COMMAND_QUEUE_DESC {
  D3D12_COMMAND_LIST_TYPE Type;
  INT Priority;
  D3D12_COMMAND_QUEUE_FLAGS Flags;
  UINT NodeMask;
};

enum D3D12_FENCE_FLAGS : int { D3D12_FENCE_FLAG_NONE = 0, D3D12_FENCE_FLAG_SHARED = 1 };
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_FENCE_FLAGS)

// ---- Descriptor heaps ----

enum D3D12_DESCRIPTOR_HEAP_TYPE : int {
  D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV = 0,
  D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER = 1,
  D3D12_DESCRIPTOR_HEAP_TYPE_RTV = 2,
  D3D12_DESCRIPTOR_HEAP_TYPE_DSV = 3,
  D3D12_DESCRIPTOR_HEAP_TYPE_NUM_TYPES = 4
};

enum D3D12_DESCRIPTOR_HEAP_FLAGS : int {
  D3D12_DESCRIPTOR_HEAP_FLAG_NONE = 0,
  D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE = 1
};
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_DESCRIPTOR_HEAP_FLAGS)

struct D3D12_DESCRIPTOR_HEAP_DESC {
  D3D12_DESCRIPTOR_HEAP_TYPE Type;
  UINT NumDescriptors;
  D3D12_DESCRIPTOR_HEAP_FLAGS Flags;
  UINT NodeMask;
};

struct D3D12_CPU_DESCRIPTOR_HANDLE {
  SIZE_T ptr;
};

struct D3D12_GPU_DESCRIPTOR_HANDLE {
  UINT64 ptr;
};

// ---- Heaps and resources ----

enum D3D12_HEAP_TYPE : int {
  D3D12_HEAP_TYPE_DEFAULT = 1,
  D3D12_HEAP_TYPE_UPLOAD = 2,
  D3D12_HEAP_TYPE_READBACK = 3,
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
  D3D12_RESOURCE_DIMENSION_BUFFER = 1,
  D3D12_RESOURCE_DIMENSION_TEXTURE1D = 2,
  D3D12_RESOURCE_DIMENSION_TEXTURE2D = 3,
  D3D12_RESOURCE_DIMENSION_TEXTURE3D = 4
};

enum D3D12_TEXTURE_LAYOUT : int { D3D12_TEXTURE_LAYOUT_UNKNOWN = 0, D3D12_TEXTURE_LAYOUT_ROW_MAJOR = 1 };

enum D3D12_RESOURCE_FLAGS : int {
  D3D12_RESOURCE_FLAG_NONE = 0,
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
  union {
    FLOAT Color[4];
    D3D12_DEPTH_STENCIL_VALUE DepthStencil;
  };
};

struct D3D12_RANGE {
  SIZE_T Begin;
  SIZE_T End;
};

enum D3D12_RESOURCE_STATES : int {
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
  D3D12_RESOURCE_STATE_GENERIC_READ = 0x1 | 0x2 | 0x40 | 0x80 | 0x200 | 0x800,
  D3D12_RESOURCE_STATE_PRESENT = 0,
  D3D12_RESOURCE_STATE_PREDICATION = 0x200
};
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_RESOURCE_STATES)

// ---- Barriers ----

enum D3D12_RESOURCE_BARRIER_TYPE : int {
  D3D12_RESOURCE_BARRIER_TYPE_TRANSITION = 0,
  D3D12_RESOURCE_BARRIER_TYPE_ALIASING = 1,
  D3D12_RESOURCE_BARRIER_TYPE_UAV = 2
};

enum D3D12_RESOURCE_BARRIER_FLAGS : int {
  D3D12_RESOURCE_BARRIER_FLAG_NONE = 0,
  D3D12_RESOURCE_BARRIER_FLAG_BEGIN_ONLY = 1,
  D3D12_RESOURCE_BARRIER_FLAG_END_ONLY = 2
};
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_RESOURCE_BARRIER_FLAGS)

struct ID3D12Resource;

struct D3D12_RESOURCE_TRANSITION_BARRIER {
  ID3D12Resource* pResource;
  UINT Subresource;
  D3D12_RESOURCE_STATES StateBefore;
  D3D12_RESOURCE_STATES StateAfter;
};

struct D3D12_RESOURCE_ALIASING_BARRIER {
  ID3D12Resource* pResourceBefore;
  ID3D12Resource* pResourceAfter;
};

struct D3D12_RESOURCE_UAV_BARRIER {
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
  UINT RowPitch;
};

struct D3D12_PLACED_SUBRESOURCE_FOOTPRINT {
  UINT64 Offset;
  D3D12_SUBRESOURCE_FOOTPRINT Footprint;
};

enum D3D12_TEXTURE_COPY_TYPE : int {
  D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX = 0,
  D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT = 1
};

struct D3D12_TEXTURE_COPY_LOCATION {
  ID3D12Resource* pResource;
  D3D12_TEXTURE_COPY_TYPE Type;
  union {
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT PlacedFootprint;
    UINT SubresourceIndex;
  };
};

struct D3D12_BOX {
  UINT left;
  UINT top;
  UINT front;
  UINT right;
  UINT bottom;
  UINT back;
};

// ---- Views ----

struct D3D12_CONSTANT_BUFFER_VIEW_DESC {
  D3D12_GPU_VIRTUAL_ADDRESS BufferLocation;
  UINT SizeInBytes;
};

enum D3D12_SRV_DIMENSION : int {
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
  D3D12_UAV_DIMENSION_TEXTURE3D = 8
};

enum D3D12_BUFFER_UAV_FLAGS : int { D3D12_BUFFER_UAV_FLAG_NONE = 0, D3D12_BUFFER_UAV_FLAG_RAW = 1 };
PLATFORM_D3D12_FLAG_OPERATORS(D3D12_BUFFER_UAV_FLAGS)

struct D3D12_BUFFER_UAV {
  UINT64 FirstElement;
  UINT NumElements;
  UINT StructureByteStride;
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
  FLOAT BorderColor[4];
  FLOAT MinLOD;
  FLOAT MaxLOD;
};

// ---- Input assembler ----

struct D3D12_VERTEX_BUFFER_VIEW {
  D3D12_GPU_VIRTUAL_ADDRESS BufferLocation;
  UINT SizeInBytes;
  UINT StrideInBytes;
};

struct D3D12_INDEX_BUFFER_VIEW {
  D3D12_GPU_VIRTUAL_ADDRESS BufferLocation;
  UINT SizeInBytes;
  DXGI_FORMAT Format;
};

// ---- Queries and predication ----

enum D3D12_QUERY_TYPE : int {
  D3D12_QUERY_TYPE_OCCLUSION = 0,
  D3D12_QUERY_TYPE_BINARY_OCCLUSION = 1,
  D3D12_QUERY_TYPE_TIMESTAMP = 2
};

enum D3D12_PREDICATION_OP : int {
  D3D12_PREDICATION_OP_EQUAL_ZERO = 0,
  D3D12_PREDICATION_OP_NOT_EQUAL_ZERO = 1
};

// ---- Interfaces ----

struct ID3D12Object : public IUnknown {
  virtual HRESULT SetName(LPCWSTR name) = 0;
};
PLATFORM_COM_DECLARE_IID(ID3D12Object, 200);

struct ID3D12DeviceChild : public ID3D12Object {
  virtual HRESULT GetDevice(REFIID riid, void** device) = 0;
};
PLATFORM_COM_DECLARE_IID(ID3D12DeviceChild, 201);

struct ID3D12Pageable : public ID3D12DeviceChild {};
PLATFORM_COM_DECLARE_IID(ID3D12Pageable, 202);

struct ID3D12Resource : public ID3D12Pageable {
  // Buffers on the upload and readback heaps only; subresource 0.
  virtual HRESULT Map(UINT subresource, const D3D12_RANGE* read_range, void** data) = 0;
  virtual void Unmap(UINT subresource, const D3D12_RANGE* written_range) = 0;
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
  virtual UINT64 GetCompletedValue() = 0;
  // A null event blocks until the value is reached.
  virtual HRESULT SetEventOnCompletion(UINT64 value, HANDLE event) = 0;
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
  virtual D3D12_COMMAND_LIST_TYPE GetType() = 0;
};
PLATFORM_COM_DECLARE_IID(ID3D12CommandList, 210);

struct ID3D12GraphicsCommandList : public ID3D12CommandList {
  virtual HRESULT Close() = 0;
  // Starts recording afresh into the allocator; the list must be closed.
  virtual HRESULT Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState* initial_state) = 0;
  virtual void CopyBufferRegion(ID3D12Resource* dst, UINT64 dst_offset, ID3D12Resource* src,
                                UINT64 src_offset, UINT64 num_bytes) = 0;
  virtual void CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT dst_x, UINT dst_y,
                                 UINT dst_z, const D3D12_TEXTURE_COPY_LOCATION* src,
                                 const D3D12_BOX* src_box) = 0;
  virtual void CopyResource(ID3D12Resource* dst, ID3D12Resource* src) = 0;
  virtual void ResourceBarrier(UINT num_barriers, const D3D12_RESOURCE_BARRIER* barriers) = 0;
  virtual void SetDescriptorHeaps(UINT num_heaps, ID3D12DescriptorHeap* const* heaps) = 0;
  virtual void SetGraphicsRootSignature(ID3D12RootSignature* root_signature) = 0;
  virtual void SetPipelineState(ID3D12PipelineState* pipeline_state) = 0;
  virtual void BeginQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) = 0;
  virtual void EndQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) = 0;
  virtual void ResolveQueryData(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT start_index,
                                UINT num_queries, ID3D12Resource* dst, UINT64 dst_offset) = 0;
  virtual void SetPredication(ID3D12Resource* buffer, UINT64 offset,
                              D3D12_PREDICATION_OP operation) = 0;
};
PLATFORM_COM_DECLARE_IID(ID3D12GraphicsCommandList, 211);

struct ID3D12CommandQueue : public ID3D12Pageable {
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
  virtual HRESULT CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap_properties,
                                          D3D12_HEAP_FLAGS heap_flags,
                                          const D3D12_RESOURCE_DESC* desc,
                                          D3D12_RESOURCE_STATES initial_state,
                                          const D3D12_CLEAR_VALUE* optimized_clear_value,
                                          REFIID riid, void** resource) = 0;
  virtual HRESULT CreateFence(UINT64 initial_value, D3D12_FENCE_FLAGS flags, REFIID riid,
                              void** fence) = 0;
  virtual HRESULT GetDeviceRemovedReason() = 0;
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
HRESULT D3D12GetDebugInterface(REFIID riid, void** debug);
