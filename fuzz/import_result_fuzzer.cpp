// The game's side of the importer boundary: whatever bytes an importer could
// write go to the decoder, which must end with a model, a failure or a refusal,
// never holding more heap than its budget on the way. What it takes back must
// be exactly what it read: a model or failure that encodes to the same bytes.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/resources/imported_model.h"
#include "fuzz/fuzz_support.h"

namespace {

// Small enough that the inputs libFuzzer makes (4 KiB at most by default)
// can claim more than it: an empty mesh takes 56 bytes for its 12.
constexpr std::uint64_t kBudget = 64 * 1024;
// The decoder's messages, which are its own and not the model's.
constexpr std::uint64_t kMessageBytes = 4096;

// The heap the decoder holds, as the allocator sees it, while it runs. The
// run is single-threaded, so only the decoder allocates while it is watched.
bool watching = false;
std::int64_t held = 0;
std::int64_t peak = 0;

void OnAllocate(const volatile void*, std::size_t size) {
  if (!watching) return;
  held += static_cast<std::int64_t>(size);
  peak = std::max(peak, held);
}

void OnFree(const volatile void* pointer) {
  if (!watching) return;
  held -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(const_cast<void*>(pointer)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisnel;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ImportedModel model;
  std::string text;
  held = peak = 0;
  watching = true;
  const DecodeResult result = DecodeImportedModel(bytes, kBudget, &model, &text);
  watching = false;
  if (peak > static_cast<std::int64_t>(kBudget + kMessageBytes)) {
    fuzz::Fail("the decoder held " + std::to_string(peak) + " bytes, past its budget of " +
               std::to_string(kBudget));
  }
  switch (result) {
    case DecodeResult::kModel:
      if (EncodeImportedModel(model) != bytes) fuzz::Fail("a model that encodes to other bytes");
      for (const ImportedMesh& mesh : model.meshes) {
        for (const std::uint32_t index : mesh.indices) {
          if (index >= mesh.vertices.size()) fuzz::Fail("an index past the vertices");
        }
      }
      break;
    case DecodeResult::kFailure:
      if (text.empty() || EncodeImportFailure(text) != bytes) {
        fuzz::Fail("a failure that encodes to other bytes");
      }
      break;
    case DecodeResult::kTooLarge:
    case DecodeResult::kInvalid:
      if (text.empty()) fuzz::Fail("a refusal without a reason");
      break;
  }
  return 0;
}
