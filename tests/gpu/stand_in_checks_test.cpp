// The stand-in refuses what Direct3D's debug layer refuses, and says so on
// its debug channel: descriptor handles that name no live descriptor of the
// right heap, resources used in the wrong state, clears it cannot honour.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/d3d12/d3d12.h"
#include "platform/d3d12/d3dx12.h"
#include "platform/d3d12/testing.h"
#include "tests/gpu/support/gpu_engine.h"

namespace {

// True when any message contains text as a substring. It is used where the expected report may
// come among others rather than alone.
bool AnyContains(const std::vector<std::string>& errors, const std::string& text) {
  for (const std::string& e : errors) {
    if (e.find(text) != std::string::npos) return true;
  }
  return false;
}

// Joins all messages, one per line, for gtest failure output.
std::string Joined(const std::vector<std::string>& errors) {
  std::string all;
  for (const std::string& e : errors) all += e + "\n";
  return all;
}

// Each test gets a fresh device, a direct queue, an allocator, an open command list and a fence.
// Reports go to a buffer that d3d12::testing::TakeReportedErrors() drains. Tests must take every
// report they provoke, because TearDown fails on anything left over.
class StandInChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Discards reports made before this test, so they are not blamed on it.
    d3d12::testing::TakeReportedErrors();
    ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device_)), S_OK);
    D3D12_COMMAND_QUEUE_DESC queue_desc{D3D12_COMMAND_LIST_TYPE_DIRECT, 0,
                                        D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
    ASSERT_EQ(device_->CreateCommandQueue(&queue_desc, IID_PPV_ARGS(&queue_)), S_OK);
    ASSERT_EQ(
        device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator_)),
        S_OK);
    // The list is created open, so tests can record into list_ at once without a Reset.
    ASSERT_EQ(device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator_, nullptr,
                                         IID_PPV_ARGS(&list_)),
              S_OK);
    ASSERT_EQ(device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence_)), S_OK);
  }

  void TearDown() override {
    // Objects passed to Own are released first, then the fixture's own objects, and the device
    // last. The test expects this release of the device to be its final one, returning a count of
    // 0.
    for (IUnknown* object : owned_) object->Release();
    if (list_) list_->Release();
    if (allocator_) allocator_->Release();
    if (fence_) fence_->Release();
    if (queue_) queue_->Release();
    if (device_) {
      EXPECT_EQ(device_->Release(), 0u);
    }
    // Any report a test did not take itself fails the test here.
    EXPECT_EQ(d3d12::testing::TakeReportedErrors(), std::vector<std::string>{});
  }

  template <typename T>
  T* Own(T* object) {
    if (object) owned_.push_back(object);
    return object;
  }

  // Only shader-visible heaps give usable GPU handles. The tests rely on this to build both good
  // and bad GPU handles.
  ID3D12DescriptorHeap* MakeHeap(D3D12_DESCRIPTOR_HEAP_TYPE type, UINT count,
                                 bool shader_visible = false) {
    D3D12_DESCRIPTOR_HEAP_DESC desc{type, count,
                                    shader_visible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE
                                                   : D3D12_DESCRIPTOR_HEAP_FLAG_NONE,
                                    0};
    ID3D12DescriptorHeap* heap = nullptr;
    EXPECT_EQ(device_->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&heap)), S_OK);
    return Own(heap);
  }

  // Makes a default-heap 2D texture with one array slice and mips levels, created in state and
  // owned by the fixture.
  ID3D12Resource* MakeTexture(DXGI_FORMAT format, UINT width, UINT height,
                              D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES state,
                              UINT16 mips = 1) {
    CD3DX12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE_DEFAULT);
    auto desc = CD3DX12_RESOURCE_DESC::Tex2D(format, width, height, 1, mips, flags);
    ID3D12Resource* resource = nullptr;
    EXPECT_EQ(device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                               IID_PPV_ARGS(&resource)),
              S_OK);
    return Own(resource);
  }

  ID3D12Resource* MakeBuffer(UINT64 size, D3D12_HEAP_TYPE heap_type, D3D12_RESOURCE_STATES state,
                             D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE) {
    CD3DX12_HEAP_PROPERTIES heap(heap_type);
    auto desc = CD3DX12_RESOURCE_DESC::Buffer(size, flags);
    ID3D12Resource* resource = nullptr;
    EXPECT_EQ(device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                               IID_PPV_ARGS(&resource)),
              S_OK);
    return Own(resource);
  }

  void Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                  D3D12_RESOURCE_STATES after) {
    auto barrier = CD3DX12_RESOURCE_BARRIER::Transition(resource, before, after);
    list_->ResourceBarrier(1, &barrier);
  }

  // Closes the list, runs it and waits; returns what Close said.
  HRESULT Run() {
    // Close's result is kept, but the list is executed anyway. A refused recording therefore shows
    // up as E_INVALIDARG from Run instead of halting the test.
    const HRESULT closed = list_->Close();
    ID3D12CommandList* lists[] = {list_};
    queue_->ExecuteCommandLists(1, lists);
    EXPECT_EQ(queue_->Signal(fence_, ++fence_value_), S_OK);
    // A null event makes SetEventOnCompletion block until the fence reaches fence_value_. So Run
    // returns only after the queue has finished the list.
    EXPECT_EQ(fence_->SetEventOnCompletion(fence_value_, nullptr), S_OK);
    // The allocator may be reset only once the GPU is done with it, hence after the wait.
    // Resetting list_ reopens it, so every Run leaves the list ready to record.
    EXPECT_EQ(allocator_->Reset(), S_OK);
    EXPECT_EQ(list_->Reset(allocator_, nullptr), S_OK);
    return closed;
  }

  // The texels of a mip of a 2D texture in `state`, read back through a copy.
  std::vector<std::uint8_t> ReadTexture(ID3D12Resource* texture, D3D12_RESOURCE_STATES state,
                                        UINT bytes_per_texel, UINT mip = 0) {
    D3D12_RESOURCE_DESC desc = texture->GetDesc();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    UINT64 total = 0;
    // Asks for one subresource, mip, at offset 0. footprint receives its width, height and row
    // pitch, and total the byte size the readback buffer needs.
    device_->GetCopyableFootprints(&desc, mip, 1, 0, &footprint, nullptr, nullptr, &total);
    // desc now carries the mip's own size, e.g. 4x4 for mip 1 of an 8x8 texture, so the packed
    // result covers just that mip.
    desc.Width = footprint.Footprint.Width;
    desc.Height = footprint.Footprint.Height;
    ID3D12Resource* readback =
        MakeBuffer(total, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_STATE_COPY_DEST);
    // A texture already in COPY_SOURCE needs no barrier. Otherwise it moves there and back, so the
    // caller finds it in state afterwards.
    if (state != D3D12_RESOURCE_STATE_COPY_SOURCE) {
      Transition(texture, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    }
    D3D12_TEXTURE_COPY_LOCATION dst{};
    dst.pResource = readback;
    dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    dst.PlacedFootprint = footprint;
    D3D12_TEXTURE_COPY_LOCATION src{};
    src.pResource = texture;
    src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    src.SubresourceIndex = mip;
    list_->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    if (state != D3D12_RESOURCE_STATE_COPY_SOURCE) {
      Transition(texture, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
    }
    // The copy must have run before the mapped bytes are read.
    EXPECT_EQ(Run(), S_OK);
    std::uint8_t* data = nullptr;
    // The readback buffer came from MakeBuffer, so TearDown releases it.
    readback->Map(0, nullptr, reinterpret_cast<void**>(&data));
    return gpu_test::PackRows(data, footprint, desc.Width, desc.Height, bytes_per_texel);
  }

  // The bytes of a buffer in `state`, read back through a copy.
  std::vector<std::uint8_t> ReadBuffer(ID3D12Resource* buffer, D3D12_RESOURCE_STATES state) {
    const UINT64 size = buffer->GetDesc().Width;
    ID3D12Resource* readback =
        MakeBuffer(size, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_STATE_COPY_DEST);
    // Unlike ReadTexture, the barriers here are unconditional; every call in this file passes
    // UNORDERED_ACCESS.
    Transition(buffer, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    list_->CopyBufferRegion(readback, 0, buffer, 0, size);
    Transition(buffer, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
    EXPECT_EQ(Run(), S_OK);
    std::vector<std::uint8_t> bytes(size);
    void* data = nullptr;
    readback->Map(0, nullptr, &data);
    std::memcpy(bytes.data(), data, size);
    return bytes;
  }

  ID3D12Device* device_ = nullptr;
  ID3D12CommandQueue* queue_ = nullptr;
  ID3D12CommandAllocator* allocator_ = nullptr;
  ID3D12GraphicsCommandList* list_ = nullptr;
  ID3D12Fence* fence_ = nullptr;
  // Raised by one on each Run, so each wait is for a value the fence has not reached yet.
  UINT64 fence_value_ = 0;
  // Released in TearDown before the fixture's own objects.
  std::vector<IUnknown*> owned_;
};

// ---- Descriptor handles ----

TEST_F(StandInChecksTest, BadDescriptorHandlesAreRefusedAndReported) {
  // Slots of the RTV heap lie stride bytes apart, and most bad handles below are built from that
  // distance.
  const UINT stride = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  ID3D12DescriptorHeap* rtv_heap = MakeHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 4);
  ID3D12DescriptorHeap* dsv_heap = MakeHeap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1);
  ID3D12Resource* target =
      MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                  D3D12_RESOURCE_STATE_RENDER_TARGET);
  const D3D12_CPU_DESCRIPTOR_HANDLE start = rtv_heap->GetCPUDescriptorHandleForHeapStart();
  // Slot 0 holds a live view; slots 1 to 3 stay empty.
  device_->CreateRenderTargetView(target, nullptr, start);

  D3D12_CPU_DESCRIPTOR_HANDLE released{};
  {
    ID3D12DescriptorHeap* gone = nullptr;
    D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1,
                                    D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    ASSERT_EQ(device_->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&gone)), S_OK);
    released = gone->GetCPUDescriptorHandleForHeapStart();
    // Makes a live view in a heap that is released right after, so released names a descriptor
    // that once existed.
    device_->CreateRenderTargetView(target, nullptr, released);
    gone->Release();
  }
  // Checked at the end to be unchanged, which shows that neither the clear nor the view creation
  // wrote through the handle that points here.
  std::uint64_t local = 0x44455343;  // memory a wild read through the handle would find
  struct Case {
    const char* name;
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    const char* reported;
  };
  // For id -1, UINT32_MAX * stride wraps in 32 bits to 2^32 - stride. With a stride of 32 the
  // handle lies 4294967264 bytes past start, far beyond a four-slot heap. One past the end is slot
  // 4 of slots 0 to 3, and start.ptr + 1 is not on a slot boundary.
  const Case cases[] = {
      {"null", {0}, "is null"},
      // An id of -1, formed as the engine forms handles: 32-bit product.
      {"id -1", {start.ptr + static_cast<std::uint32_t>(UINT32_MAX * stride)}, "no live"},
      {"one past the end", {start.ptr + 4 * stride}, "no live"},
      {"between descriptors", {start.ptr + 1}, "between two descriptors"},
      {"another heap type", dsv_heap->GetCPUDescriptorHandleForHeapStart(), "lies in a DSV heap"},
      {"released heap", released, "no live"},
      {"ordinary memory", {reinterpret_cast<SIZE_T>(&local)}, "no live"},
  };
  const FLOAT color[4] = {1, 0, 0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each bad handle must draw exactly one report, naming both the call and the case's reason.
    list_->ClearRenderTargetView(c.handle, color, 0, nullptr);
    std::vector<std::string> errors = d3d12::testing::TakeReportedErrors();
    ASSERT_EQ(errors.size(), 1u) << Joined(errors);
    EXPECT_NE(errors[0].find("ClearRenderTargetView"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.reported), std::string::npos) << errors[0];
    // A view made at the bad handle is refused the same way.
    device_->CreateRenderTargetView(target, nullptr, c.handle);
    errors = d3d12::testing::TakeReportedErrors();
    ASSERT_EQ(errors.size(), 1u) << Joined(errors);
    EXPECT_NE(errors[0].find("CreateRenderTargetView"), std::string::npos) << errors[0];
    // Close fails with E_INVALIDARG because of the refused clear. Run then resets list_, so each
    // case starts from an empty list.
    EXPECT_EQ(Run(), E_INVALIDARG);
  }
  // The handle into local was used for a clear and for a view creation, and neither wrote there.
  EXPECT_EQ(local, 0x44455343u);

  // The good handle, and the handle of an empty slot, which holds no view.
  list_->ClearRenderTargetView(start, color, 0, nullptr);
  // The live view clears with no report, and the list closes.
  EXPECT_EQ(Run(), S_OK);
  // Slot 1 lies inside the heap and on a slot boundary, but no view was ever made there.
  list_->ClearRenderTargetView({start.ptr + stride}, color, 0, nullptr);
  EXPECT_TRUE(AnyContains(d3d12::testing::TakeReportedErrors(), "holds nothing"));
  EXPECT_EQ(Run(), E_INVALIDARG);
}

TEST_F(StandInChecksTest, GpuHandlesMustLieInAShaderVisibleHeapOfTheirType) {
  // Two CBV/SRV/UAV heaps that differ only in shader visibility, plus a visible sampler heap, give
  // one good GPU handle and a bad one of each kind.
  ID3D12DescriptorHeap* visible = MakeHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2, true);
  ID3D12DescriptorHeap* hidden = MakeHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2);
  ID3D12DescriptorHeap* samplers = MakeHeap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 2, true);
  ID3D12Resource* buffer =
      MakeBuffer(256, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                 D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
  D3D12_UNORDERED_ACCESS_VIEW_DESC uav{};
  uav.Format = DXGI_FORMAT_R32_UINT;
  uav.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
  // 64 R32_UINT elements cover all 256 bytes of the buffer.
  uav.Buffer.NumElements = 64;
  // The same view goes into both heaps. The visible heap supplies the GPU handle and the hidden
  // heap the CPU handle that every clear here also takes.
  device_->CreateUnorderedAccessView(buffer, nullptr, &uav,
                                     visible->GetCPUDescriptorHandleForHeapStart());
  device_->CreateUnorderedAccessView(buffer, nullptr, &uav,
                                     hidden->GetCPUDescriptorHandleForHeapStart());
  const UINT values[4] = {7, 7, 7, 7};
  struct Case {
    const char* name;
    D3D12_GPU_DESCRIPTOR_HANDLE handle;
    const char* reported;
  };
  // Applies the visible heap's GPU-to-CPU offset to the hidden heap's CPU start. The result is
  // shaped like a GPU handle, but for a heap that has no GPU side.
  const D3D12_GPU_DESCRIPTOR_HANDLE hidden_gpu{visible->GetGPUDescriptorHandleForHeapStart().ptr -
                                               visible->GetCPUDescriptorHandleForHeapStart().ptr +
                                               hidden->GetCPUDescriptorHandleForHeapStart().ptr};
  const Case cases[] = {
      {"not shader-visible", hidden_gpu, "not shader-visible"},
      {"a CPU handle", {hidden->GetCPUDescriptorHandleForHeapStart().ptr}, "no live"},
      {"a sampler heap", samplers->GetGPUDescriptorHandleForHeapStart(), "lies in a SAMPLER heap"},
  };
  // A good clear runs first, so every word holds 7 before the refused clears try to write 9.
  list_->ClearUnorderedAccessViewUint(visible->GetGPUDescriptorHandleForHeapStart(),
                                      hidden->GetCPUDescriptorHandleForHeapStart(), buffer, values,
                                      0, nullptr);
  ASSERT_EQ(Run(), S_OK);
  const UINT others[4] = {9, 9, 9, 9};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_->ClearUnorderedAccessViewUint(c.handle, hidden->GetCPUDescriptorHandleForHeapStart(),
                                        buffer, others, 0, nullptr);
    std::vector<std::string> errors = d3d12::testing::TakeReportedErrors();
    ASSERT_EQ(errors.size(), 1u) << Joined(errors);
    EXPECT_NE(errors[0].find("GPU descriptor handle"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.reported), std::string::npos) << errors[0];
    // Run resets the list after each refused clear.
    EXPECT_EQ(Run(), E_INVALIDARG);
  }
  // The refused clears wrote nothing.
  std::vector<std::uint8_t> bytes = ReadBuffer(buffer, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  std::vector<std::uint32_t> words(64);
  // The 256 bytes fill the 64 words exactly.
  std::memcpy(words.data(), bytes.data(), bytes.size());
  EXPECT_EQ(words, std::vector<std::uint32_t>(64, 7u));
}

}  // namespace

// ---- Resource states at use ----

TEST_F(StandInChecksTest, CopiesAndClearsReportResourcesInTheWrongState) {
  // One resource per kind of use, each starting in COMMON, so every case can move it from COMMON
  // to its state and back.
  ID3D12DescriptorHeap* rtvs = MakeHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1);
  ID3D12DescriptorHeap* dsvs = MakeHeap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1);
  ID3D12DescriptorHeap* views = MakeHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1, true);
  ID3D12Resource* color = MakeTexture(
      DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4,
      D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
      D3D12_RESOURCE_STATE_COMMON);
  ID3D12Resource* depth =
      MakeTexture(DXGI_FORMAT_D32_FLOAT, 4, 4, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
                  D3D12_RESOURCE_STATE_COMMON);
  ID3D12Resource* buffer = MakeBuffer(256, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_COMMON);
  ID3D12Resource* upload =
      MakeBuffer(256, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
  ID3D12Resource* readback =
      MakeBuffer(4096, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_STATE_COPY_DEST);
  ID3D12Resource* buffer_readback =
      MakeBuffer(256, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_STATE_COPY_DEST);
  // The reports quote these names in single quotes, and the expected messages match on them.
  color->SetName(L"Color");
  depth->SetName(L"Depth");
  buffer->SetName(L"Buffer");
  device_->CreateRenderTargetView(color, nullptr, rtvs->GetCPUDescriptorHandleForHeapStart());
  device_->CreateDepthStencilView(depth, nullptr, dsvs->GetCPUDescriptorHandleForHeapStart());
  D3D12_UNORDERED_ACCESS_VIEW_DESC uav{};
  uav.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
  device_->CreateUnorderedAccessView(color, nullptr, &uav,
                                     views->GetCPUDescriptorHandleForHeapStart());
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
  D3D12_RESOURCE_DESC color_desc = color->GetDesc();
  // The placed footprint of color's mip 0, used as the destination layout in copy_out_of_color.
  device_->GetCopyableFootprints(&color_desc, 0, 1, 0, &footprint, nullptr, nullptr, nullptr);

  const FLOAT zero[4] = {};
  // Each lambda records one use of a resource. The cases pair the uses with states in which they
  // are or are not allowed.
  auto clear_color = [&] {
    list_->ClearRenderTargetView(rtvs->GetCPUDescriptorHandleForHeapStart(), zero, 0, nullptr);
  };
  auto clear_depth = [&] {
    list_->ClearDepthStencilView(dsvs->GetCPUDescriptorHandleForHeapStart(), D3D12_CLEAR_FLAG_DEPTH,
                                 1.0f, 0, 0, nullptr);
  };
  auto clear_uav = [&] {
    list_->ClearUnorderedAccessViewFloat(views->GetGPUDescriptorHandleForHeapStart(),
                                         views->GetCPUDescriptorHandleForHeapStart(), color, zero,
                                         0, nullptr);
  };
  auto copy_out_of_color = [&] {
    // Copies the texture into the readback buffer laid out by footprint, so the source must be in
    // COPY_SOURCE.
    D3D12_TEXTURE_COPY_LOCATION dst{readback, D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
    dst.PlacedFootprint = footprint;
    D3D12_TEXTURE_COPY_LOCATION src{color, D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
    list_->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  };
  // Copies the upload buffer into buffer, so the destination must be in COPY_DEST.
  auto copy_into_buffer = [&] { list_->CopyBufferRegion(buffer, 0, upload, 0, 256); };
  auto copy_out_of_buffer = [&] { list_->CopyResource(buffer_readback, buffer); };

  struct Case {
    const char* name;
    ID3D12Resource* resource;
    D3D12_RESOURCE_STATES state;
    std::function<void()> use;
    const char* reported;  // null: nothing
  };
  // Reports print D3D12_RESOURCE_STATES bits in hexadecimal: 0x4 RENDER_TARGET, 0x8
  // UNORDERED_ACCESS, 0x10 DEPTH_WRITE, 0x20 DEPTH_READ, 0x80 PIXEL_SHADER_RESOURCE, 0x400
  // COPY_DEST, 0x800 COPY_SOURCE and 0xAC3 GENERIC_READ.
  const Case cases[] = {
      {"clear of a target", color, D3D12_RESOURCE_STATE_RENDER_TARGET, clear_color, nullptr},
      {"clear of a shader resource", color, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, clear_color,
       "ClearRenderTargetView: resource 'Color' is in state 0x80, but this use needs "
       "state 0x4"},
      // A texture is not promoted out of COMMON to a writable state.
      {"clear of a common target", color, D3D12_RESOURCE_STATE_COMMON, clear_color,
       "ClearRenderTargetView: resource 'Color' is in state 0x0"},
      {"depth clear", depth, D3D12_RESOURCE_STATE_DEPTH_WRITE, clear_depth, nullptr},
      {"depth clear of a read-only depth", depth, D3D12_RESOURCE_STATE_DEPTH_READ, clear_depth,
       "ClearDepthStencilView: resource 'Depth' is in state 0x20, but this use needs state 0x10"},
      {"unordered-access clear", color, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, clear_uav, nullptr},
      {"unordered-access clear of a target", color, D3D12_RESOURCE_STATE_RENDER_TARGET, clear_uav,
       "ClearUnorderedAccessView: resource 'Color' is in state 0x4, but this use needs state 0x8"},
      {"copy out of a copy source", color, D3D12_RESOURCE_STATE_COPY_SOURCE, copy_out_of_color,
       nullptr},
      // Textures are promoted out of COMMON to the read-only copy state.
      {"copy out of a common texture", color, D3D12_RESOURCE_STATE_COMMON, copy_out_of_color,
       nullptr},
      {"copy out of a target", color, D3D12_RESOURCE_STATE_RENDER_TARGET, copy_out_of_color,
       "CopyTextureRegion: resource 'Color' is in state 0x4, but this use needs state 0x800"},
      // Buffers are promoted out of COMMON to any state.
      {"copy into a common buffer", buffer, D3D12_RESOURCE_STATE_COMMON, copy_into_buffer, nullptr},
      {"copy into a readable buffer", buffer, D3D12_RESOURCE_STATE_GENERIC_READ, copy_into_buffer,
       "CopyBufferRegion: resource 'Buffer' is in state 0xAC3, but this use needs state 0x400"},
      {"copy out of a readable buffer", buffer, D3D12_RESOURCE_STATE_GENERIC_READ,
       copy_out_of_buffer, nullptr},
      {"copy out of a buffer being copied into", buffer, D3D12_RESOURCE_STATE_COPY_DEST,
       copy_out_of_buffer,
       "CopyResource: resource 'Buffer' is in state 0x400, but this use needs state 0x800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // COMMON cases record no barrier, so the use itself must find the resource in COMMON.
    if (c.state != D3D12_RESOURCE_STATE_COMMON) {
      Transition(c.resource, D3D12_RESOURCE_STATE_COMMON, c.state);
    }
    c.use();
    std::vector<std::string> errors = d3d12::testing::TakeReportedErrors();
    // A null reported means the use is allowed and must draw no report at all.
    if (c.reported == nullptr) {
      EXPECT_TRUE(errors.empty()) << Joined(errors);
    } else {
      ASSERT_EQ(errors.size(), 1u) << Joined(errors);
      EXPECT_NE(errors[0].find(c.reported), std::string::npos) << errors[0];
    }
    // Returns the resource to COMMON, so the next case's barrier names the right before-state.
    if (c.state != D3D12_RESOURCE_STATE_COMMON) {
      Transition(c.resource, c.state, D3D12_RESOURCE_STATE_COMMON);
    }
    // A wrong state is reported, not refused: the list still closes.
    EXPECT_EQ(Run(), S_OK);
  }
}

// ---- Clears ----

struct Rgba8 {
  // Four bytes in R, G, B, A order, the memory layout of an R8G8B8A8 texel.
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba8& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Lets gtest print texels in failure messages as numbers rather than characters.
std::ostream& operator<<(std::ostream& out, const Rgba8& c) {
  return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

// Any trailing bytes short of a whole texel are dropped; e.g. 64 bytes give 16 texels.
std::vector<Rgba8> AsRgba8(const std::vector<std::uint8_t>& bytes) {
  std::vector<Rgba8> texels(bytes.size() / 4);
  std::memcpy(texels.data(), bytes.data(), texels.size() * 4);
  return texels;
}

TEST_F(StandInChecksTest, UnorderedAccessClearsHonourRectanglesMipAndFormatOfTheView) {
  // A typeless 8x8 texture of two mips, cleared through views of two formats.
  ID3D12Resource* texture =
      MakeTexture(DXGI_FORMAT_R8G8B8A8_TYPELESS, 8, 8, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                  D3D12_RESOURCE_STATE_UNORDERED_ACCESS, 2);
  // Four slots: UNORM and UINT views of mip 0 in slots 0 and 1, and of mip 1 in slots 2 and 3.
  ID3D12DescriptorHeap* visible = MakeHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4, true);
  const UINT stride =
      device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  auto cpu = [&](UINT i) {
    return D3D12_CPU_DESCRIPTOR_HANDLE{visible->GetCPUDescriptorHandleForHeapStart().ptr +
                                       i * stride};
  };
  auto gpu = [&](UINT i) {
    return D3D12_GPU_DESCRIPTOR_HANDLE{visible->GetGPUDescriptorHandleForHeapStart().ptr +
                                       i * stride};
  };
  struct View {
    DXGI_FORMAT format;
    UINT mip;
  };
  const View views[] = {{DXGI_FORMAT_R8G8B8A8_UNORM, 0},
                        {DXGI_FORMAT_R8G8B8A8_UINT, 0},
                        {DXGI_FORMAT_R8G8B8A8_UNORM, 1},
                        {DXGI_FORMAT_R8G8B8A8_UINT, 1}};
  for (UINT i = 0; i < 4; ++i) {
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav{};
    uav.Format = views[i].format;
    uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
    uav.Texture2D.MipSlice = views[i].mip;
    device_->CreateUnorderedAccessView(texture, nullptr, &uav, cpu(i));
  }
  const UINT zero[4] = {};
  // Zeroes both mips through the UINT views, so texels outside the later rectangles have a known
  // value of 0.
  list_->ClearUnorderedAccessViewUint(gpu(1), cpu(1), texture, zero, 0, nullptr);
  list_->ClearUnorderedAccessViewUint(gpu(3), cpu(3), texture, zero, 0, nullptr);
  // A float clear of a rectangle of mip 0, converted to the UNORM view's texels.
  const FLOAT orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  // Left, top, right, bottom, with right and bottom exclusive: x 2 to 4 and y 1 to 3, nine texels.
  const D3D12_RECT rect{2, 1, 5, 4};
  // Through the UNORM view, 1.0 becomes 255 and 0.5 becomes 127.5, which the test expects as 128,
  // giving (255, 128, 0, 255).
  list_->ClearUnorderedAccessViewFloat(gpu(0), cpu(0), texture, orange, 1, &rect);
  // Raw bits of mip 1 through the UINT view, two rectangles, one partly outside.
  const UINT bits[4] = {1, 2, 3, 0x1FF};
  // Mip 1 of an 8x8 texture is 4x4, so {2, 2, 9, 9} is clipped to x and y 2 to 3. {0, 0, 1, 1} is
  // the single texel at 0, 0.
  const D3D12_RECT rects[2] = {{0, 0, 1, 1}, {2, 2, 9, 9}};
  // Through the UINT view each value keeps its low eight bits: 1, 2 and 3 stay, and 0x1FF becomes
  // 0xFF, the alpha of 255 expected below.
  list_->ClearUnorderedAccessViewUint(gpu(3), cpu(3), texture, bits, 2, rects);
  ASSERT_EQ(Run(), S_OK);

  std::vector<Rgba8> mip0 =
      AsRgba8(ReadTexture(texture, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, 4, 0));
  // 8x8 texels of four bytes each.
  ASSERT_EQ(mip0.size(), 64u);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 4;
      EXPECT_EQ(mip0[y * 8 + x], inside ? (Rgba8{255, 128, 0, 255}) : (Rgba8{0, 0, 0, 0}))
          << "mip 0 at " << x << ", " << y;
    }
  }
  std::vector<Rgba8> mip1 =
      AsRgba8(ReadTexture(texture, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, 4, 1));
  // Mip 1 is 4x4, so 16 texels.
  ASSERT_EQ(mip1.size(), 16u);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool inside = (x == 0 && y == 0) || (x >= 2 && y >= 2);
      EXPECT_EQ(mip1[y * 4 + x], inside ? (Rgba8{1, 2, 3, 255}) : (Rgba8{0, 0, 0, 0}))
          << "mip 1 at " << x << ", " << y;
    }
  }
}

TEST_F(StandInChecksTest, BufferClearsConvertToTheViewOrAreRefused) {
  // Sixteen 32-bit words in 64 bytes. other exists only so a clear can name the wrong resource.
  ID3D12Resource* buffer =
      MakeBuffer(64, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                 D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
  ID3D12Resource* other =
      MakeBuffer(64, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                 D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
  ID3D12DescriptorHeap* visible = MakeHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 5, true);
  const UINT stride =
      device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  auto cpu = [&](UINT i) {
    return D3D12_CPU_DESCRIPTOR_HANDLE{visible->GetCPUDescriptorHandleForHeapStart().ptr +
                                       i * stride};
  };
  auto gpu = [&](UINT i) {
    return D3D12_GPU_DESCRIPTOR_HANDLE{visible->GetGPUDescriptorHandleForHeapStart().ptr +
                                       i * stride};
  };
  auto make_view = [&](UINT slot, DXGI_FORMAT format, UINT64 first, UINT count,
                       D3D12_BUFFER_UAV_FLAGS flags) {
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav{};
    uav.Format = format;
    uav.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    uav.Buffer.FirstElement = first;
    uav.Buffer.NumElements = count;
    uav.Buffer.Flags = flags;
    device_->CreateUnorderedAccessView(buffer, nullptr, &uav, cpu(slot));
  };
  // Slot 0 is a raw view of the whole buffer, slot 1 covers words 4 to 11 as floats, and slot 2
  // covers halves 2 to 4. Slot 3 has a packed format the float clear refuses, and slot 4 covers
  // all 16 words as integers.
  make_view(0, DXGI_FORMAT_R32_TYPELESS, 0, 16, D3D12_BUFFER_UAV_FLAG_RAW);
  make_view(1, DXGI_FORMAT_R32_FLOAT, 4, 8, D3D12_BUFFER_UAV_FLAG_NONE);
  make_view(2, DXGI_FORMAT_R16_FLOAT, 2, 3, D3D12_BUFFER_UAV_FLAG_NONE);
  make_view(3, DXGI_FORMAT_R10G10B10A2_UNORM, 0, 16, D3D12_BUFFER_UAV_FLAG_NONE);
  make_view(4, DXGI_FORMAT_R32_UINT, 0, 16, D3D12_BUFFER_UAV_FLAG_NONE);

  const UINT pattern[4] = {0xAAAAAAAAu, 0, 0, 0};
  // A uint clear of the raw view writes the first value into every word, giving 0xAAAAAAAA
  // throughout.
  list_->ClearUnorderedAccessViewUint(gpu(0), cpu(0), buffer, pattern, 0, nullptr);
  // Words 4 to 11 take 1.5 as a float; halves 2 to 4 (bytes 4 to 9) take -2 as a half.
  const FLOAT one_and_a_half[4] = {1.5f, 9.0f, 9.0f, 9.0f};
  // Only the first component reaches a single-channel view; the 9s are never written.
  list_->ClearUnorderedAccessViewFloat(gpu(1), cpu(1), buffer, one_and_a_half, 0, nullptr);
  const FLOAT minus_two[4] = {-2.0f, 0, 0, 0};
  // This clear touches only bytes 4 to 9, which the float view at words 4 to 11 never reaches, so
  // the two clears can run in either order.
  list_->ClearUnorderedAccessViewFloat(gpu(2), cpu(2), buffer, minus_two, 0, nullptr);
  ASSERT_EQ(Run(), S_OK);
  const std::vector<std::uint8_t> cleared =
      ReadBuffer(buffer, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  std::vector<std::uint32_t> words(16);
  std::memcpy(words.data(), cleared.data(), 64);
  // -2 as a half is 0xC000. Bytes 4 to 7 are word 1 and hold two halves. Bytes 8 to 9 are the low
  // half of word 2 in little-endian order, leaving 0xAAAA above them.
  std::vector<std::uint32_t> expected(16, 0xAAAAAAAAu);
  for (int i = 4; i < 12; ++i) expected[i] = 0x3FC00000u;  // 1.5f
  expected[1] = 0xC000C000u;                               // two halves of -2
  expected[2] = 0xAAAA0000u | 0xC000u;                     // one half, then the pattern again
  EXPECT_EQ(words, expected);

  // Used only by the case that passes a rectangle with a buffer view.
  const D3D12_RECT rect{0, 0, 4, 1};
  const FLOAT ones[4] = {1, 1, 1, 1};
  const UINT uints[4] = {5, 5, 5, 5};
  struct Case {
    const char* name;
    std::function<void()> clear;
    const char* reported;
  };
  // Each clear must be refused with one report that names the reason and also says nothing is
  // cleared.
  const Case cases[] = {
      {"float clear of a raw view",
       [&] { list_->ClearUnorderedAccessViewFloat(gpu(0), cpu(0), buffer, ones, 0, nullptr); },
       "float clear of a raw or structured view is invalid"},
      {"float clear of an integer view",
       [&] { list_->ClearUnorderedAccessViewFloat(gpu(4), cpu(4), buffer, ones, 0, nullptr); },
       "float clear of an integer format is invalid"},
      {"a format the clears do not encode",
       [&] { list_->ClearUnorderedAccessViewFloat(gpu(3), cpu(3), buffer, ones, 0, nullptr); },
       "are not supported"},
      {"rectangles on a buffer",
       [&] { list_->ClearUnorderedAccessViewUint(gpu(4), cpu(4), buffer, uints, 1, &rect); },
       "rectangles on a buffer view are not supported"},
      {"a view of another resource",
       [&] { list_->ClearUnorderedAccessViewUint(gpu(4), cpu(4), other, uints, 0, nullptr); },
       "the view is not a view of resource"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.clear();
    std::vector<std::string> errors = d3d12::testing::TakeReportedErrors();
    ASSERT_EQ(errors.size(), 1u) << Joined(errors);
    EXPECT_NE(errors[0].find(c.reported), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("nothing is cleared"), std::string::npos) << errors[0];
    // The refused clear makes Close fail, and Run then resets the list for the next case.
    EXPECT_EQ(Run(), E_INVALIDARG);
  }
  // The buffer matches, byte for byte, its state after the successful clears, so no refused clear
  // wrote.
  EXPECT_EQ(ReadBuffer(buffer, D3D12_RESOURCE_STATE_UNORDERED_ACCESS), cleared);
}

TEST_F(StandInChecksTest, RenderTargetClearsTakeTheViewsFormat) {
  // The texture is typeless, so only the view's format decides how 0.5 is encoded.
  ID3D12Resource* texture =
      MakeTexture(DXGI_FORMAT_R8G8B8A8_TYPELESS, 4, 4, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                  D3D12_RESOURCE_STATE_RENDER_TARGET);
  ID3D12DescriptorHeap* rtvs = MakeHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1);
  struct Case {
    DXGI_FORMAT format;
    std::uint8_t expected;  // of a clear to 0.5
  };
  // 0.5 in sRGB is 0.7354, which is 187.5 in eight bits.
  const Case cases[] = {{DXGI_FORMAT_R8G8B8A8_UNORM, 128}, {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 188}};
  // For UNORM, 0.5 * 255 = 127.5, expected as 128. EXPECT_NEAR's tolerance of 1 allows either
  // rounding of the half in both formats.
  const FLOAT half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    D3D12_RENDER_TARGET_VIEW_DESC rtv{};
    rtv.Format = c.format;
    rtv.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
    // Each case writes a new view into the same slot, replacing the previous case's view.
    device_->CreateRenderTargetView(texture, &rtv, rtvs->GetCPUDescriptorHandleForHeapStart());
    list_->ClearRenderTargetView(rtvs->GetCPUDescriptorHandleForHeapStart(), half, 0, nullptr);
    // The clear must run before ReadTexture records its copy.
    ASSERT_EQ(Run(), S_OK);
    const std::vector<Rgba8> texels =
        AsRgba8(ReadTexture(texture, D3D12_RESOURCE_STATE_RENDER_TARGET, 4));
    ASSERT_EQ(texels.size(), 16u);
    for (const Rgba8& texel : texels) {
      EXPECT_NEAR(texel.r, c.expected, 1);
      EXPECT_EQ(texel.r, texel.g);
      EXPECT_EQ(texel.r, texel.b);
      // Alpha 1.0 stays 255 in both formats.
      EXPECT_EQ(texel.a, 255);
    }
  }
}
