// Descriptor heaps and the resolution of descriptor handles through the
// registry of live heaps.
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/d3d12/impl/debug_report.h"
#include "platform/d3d12/impl/objects.h"

namespace d3d12_impl {
namespace {

// Copy of a registry entry: the heap pointer and its desc, which Find copies out so the checks in
// Resolve run after the lock is released.
struct LiveHeap {
  DescriptorHeapImpl* heap;
  D3D12_DESCRIPTOR_HEAP_DESC desc;
};

std::mutex g_heaps_mutex;
// Live heaps by the first CPU handle of their range.
std::map<SIZE_T, LiveHeap>& LiveHeaps() {
  static std::map<SIZE_T, LiveHeap> heaps;
  return heaps;
}
// Ranges start away from zero and are never handed out twice.
SIZE_T g_next_start = 0x10000;

const char* HeapTypeName(D3D12_DESCRIPTOR_HEAP_TYPE type) {
  switch (type) {
    case D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV:
      return "CBV_SRV_UAV";
    case D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER:
      return "SAMPLER";
    case D3D12_DESCRIPTOR_HEAP_TYPE_RTV:
      return "RTV";
    case D3D12_DESCRIPTOR_HEAP_TYPE_DSV:
      return "DSV";
    default:
      return "unknown";
  }
}

// MISALIGNED means the handle lies inside a heap's range but not on a descriptor boundary.
enum class Lookup { FOUND, NO_HEAP, MISALIGNED };

// The heap and index of a CPU handle; the caller holds g_heaps_mutex.
Lookup Find(SIZE_T handle, LiveHeap* heap, UINT* index) {
  auto& heaps = LiveHeaps();
  // upper_bound finds the first heap that starts after the handle, so the heap just before it is
  // the only candidate. With a 4-descriptor heap at 0x10000 and a handle 2 strides in, the offset
  // is 2 strides and the index is 2.
  auto it = heaps.upper_bound(handle);
  if (it == heaps.begin()) return Lookup::NO_HEAP;
  --it;
  const SIZE_T offset = handle - it->first;
  // The range test comes before the alignment test, so a handle past the end is NO_HEAP even when
  // it is also misaligned.
  if (offset / DESCRIPTOR_STRIDE >= it->second.desc.NumDescriptors) return Lookup::NO_HEAP;
  if (offset % DESCRIPTOR_STRIDE != 0) return Lookup::MISALIGNED;
  *heap = it->second;
  *index = static_cast<UINT>(offset / DESCRIPTOR_STRIDE);
  return Lookup::FOUND;
}

void ReportHandle(const char* use, const char* kind, UINT64 handle, const char* problem) {
  char message[256];
  std::snprintf(message, sizeof message, "%s: %s descriptor handle 0x%llX %s", use, kind,
                static_cast<unsigned long long>(handle), problem);
  ReportError(message);
}

// cpu is the handle mapped into the CPU range and used for the lookup; shown is the caller's
// original value and appears only in messages. The checks run in order: null, live heap,
// alignment, heap type, shader visibility, and each failure is reported and returns null.
DescriptorRecord* Resolve(SIZE_T cpu, UINT64 shown, bool gpu, D3D12_DESCRIPTOR_HEAP_TYPE type,
                          const char* use) {
  const char* kind = gpu ? "GPU" : "CPU";
  if (shown == 0) {
    ReportHandle(use, kind, shown, "is null");
    return nullptr;
  }
  LiveHeap heap{};
  UINT index = 0;
  Lookup found;
  {
    std::lock_guard<std::mutex> lock(g_heaps_mutex);
    found = Find(cpu, &heap, &index);
  }
  if (found == Lookup::NO_HEAP) {
    ReportHandle(use, kind, shown, "lies in no live descriptor heap");
    return nullptr;
  }
  if (found == Lookup::MISALIGNED) {
    ReportHandle(use, kind, shown, "falls between two descriptors of its heap");
    return nullptr;
  }
  if (heap.desc.Type != type) {
    char problem[128];
    std::snprintf(problem, sizeof problem, "lies in a %s heap, where a %s heap is needed",
                  HeapTypeName(heap.desc.Type), HeapTypeName(type));
    ReportHandle(use, kind, shown, problem);
    return nullptr;
  }
  if (gpu && !(heap.desc.Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE)) {
    ReportHandle(use, kind, shown, "lies in a heap that is not shader-visible");
    return nullptr;
  }
  return heap.heap->record(index);
}

}  // namespace

Ref<DescriptorHeapImpl> DescriptorHeapImpl::Create(DeviceImpl* device,
                                                   const D3D12_DESCRIPTOR_HEAP_DESC& desc) {
  // Every slot starts as an Empty record tied to the device.
  auto heap = Ref<DescriptorHeapImpl>::Adopt(new DescriptorHeapImpl(device));
  heap->desc_ = desc;
  DescriptorRecord empty{};
  empty.kind = d3d12::testing::DescriptorKind::Empty;
  empty.device = device;
  heap->records_.assign(desc.NumDescriptors, empty);
  std::lock_guard<std::mutex> lock(g_heaps_mutex);
  // A 4-descriptor heap takes 5 strides of the counter, so the next heap starts at this start +
  // 5*DESCRIPTOR_STRIDE.
  heap->start_ = g_next_start;
  // A gap of one descriptor keeps a handle one past the end out of the next heap.
  g_next_start += (static_cast<SIZE_T>(desc.NumDescriptors) + 1) * DESCRIPTOR_STRIDE;
  LiveHeaps()[heap->start_] = {heap.get(), desc};
  return heap;
}

DescriptorHeapImpl::~DescriptorHeapImpl() {
  std::lock_guard<std::mutex> lock(g_heaps_mutex);
  // Once the entry is erased, handles into this heap resolve as lying in no live heap, because its
  // range is not handed out again.
  LiveHeaps().erase(start_);
}

D3D12_CPU_DESCRIPTOR_HANDLE DescriptorHeapImpl::GetCPUDescriptorHandleForHeapStart() {
  return {start_};
}

D3D12_GPU_DESCRIPTOR_HANDLE DescriptorHeapImpl::GetGPUDescriptorHandleForHeapStart() {
  // A heap that is not shader-visible has no GPU handle and returns 0.
  if (!(desc_.Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE)) return {0};
  // A GPU handle is the CPU handle shifted up by GPU_DESCRIPTOR_OFFSET, and the GPU RecordAt
  // subtracts it back.
  return {static_cast<UINT64>(start_) + GPU_DESCRIPTOR_OFFSET};
}

DescriptorRecord* RecordAt(D3D12_CPU_DESCRIPTOR_HANDLE handle, D3D12_DESCRIPTOR_HEAP_TYPE type,
                           const char* use) {
  return Resolve(handle.ptr, handle.ptr, false, type, use);
}

DescriptorRecord* RecordAt(D3D12_GPU_DESCRIPTOR_HANDLE handle, D3D12_DESCRIPTOR_HEAP_TYPE type,
                           const char* use) {
  // A handle below the GPU range stays below every heap's CPU range too.
  const SIZE_T cpu = handle.ptr >= GPU_DESCRIPTOR_OFFSET
                         ? static_cast<SIZE_T>(handle.ptr - GPU_DESCRIPTOR_OFFSET)
                         : 0;
  // A nonzero handle below GPU_DESCRIPTOR_OFFSET is reported here; a zero handle goes on to
  // Resolve, which reports it as null.
  if (handle.ptr != 0 && cpu == 0) {
    ReportHandle(use, "GPU", handle.ptr, "lies in no live descriptor heap");
    return nullptr;
  }
  return Resolve(cpu, handle.ptr, true, type, use);
}

// Silent lookup: unlike RecordAt it reports nothing and checks neither heap type nor shader
// visibility.
DescriptorRecord* FindRecord(D3D12_CPU_DESCRIPTOR_HANDLE handle) {
  LiveHeap heap{};
  UINT index = 0;
  std::lock_guard<std::mutex> lock(g_heaps_mutex);
  if (Find(handle.ptr, &heap, &index) != Lookup::FOUND) return nullptr;
  return heap.heap->record(index);
}

}  // namespace d3d12_impl
