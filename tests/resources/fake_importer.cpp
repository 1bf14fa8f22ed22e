// A stand-in for the model importer: started as the game starts the real
// one, it does what its model path says instead of importing.
//   segv, stack-overflow, abort  crash so
//   allocate                     takes memory until stopped
//   sleep                        never ends
//   cut-short                    writes half of a valid result, exits 0
//   lie                          a result whose mesh count is far past its bytes
//   oversized                    writes bytes without end
//   path-storm                   a material of 16-byte texture paths, a third of its memory
//                                limit: each takes a string and a heap block of the game
//   empty-path-storm             a material of empty texture paths, 3/4 of its memory limit
//   mesh-storm                   meshes of one vertex each, half its memory limit
//   header-only                  a header that declares the whole limit, exits 0
//   no-result                    exits 0 having written nothing
//   exit-3                       exits 3 having written nothing
//   valid                        prints a line on each output, writes FakeImporterModel()
//   valid-exit-5                 writes FakeImporterModel() and exits 5
//   failure                      writes a failure with the message "the fake says no"
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "core/resources/imported_model.h"
#include "importer/importer_child.h"
#include "tests/resources/fake_importer_model.h"

namespace {

// Writes a record of a known length to the result descriptor as it is made,
// so that a record near the memory limit is never held whole.
class StreamedRecord {
 public:
  StreamedRecord(std::uint32_t kind, std::uint64_t body_bytes) {
    U32(brisnel::kImportedModelMagic).U32(brisnel::kImportedModelVersion).U32(kind);
    const std::uint64_t total = 20 + body_bytes + 4;
    pending_.append(reinterpret_cast<const char*>(&total), sizeof(total));
  }
  StreamedRecord& U32(std::uint32_t value) { return Bytes(&value, sizeof(value)); }
  StreamedRecord& Bytes(const void* data, std::size_t size) {
    pending_.append(static_cast<const char*>(data), size);
    if (pending_.size() >= (1 << 20)) Flush();
    return *this;
  }
  StreamedRecord& RootNode() {
    const float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return U32(1).Bytes(transform, sizeof(transform)).U32(0xffffffff).U32(0);
  }
  int Finish() {
    U32(brisnel::kImportedModelEndMark);
    Flush();
    return close(3) == 0 && ok_ ? 0 : 1;
  }

 private:
  void Flush() {
    std::size_t written = 0;
    while (ok_ && written < pending_.size()) {
      const ssize_t wrote = write(3, pending_.data() + written, pending_.size() - written);
      ok_ = wrote > 0;
      if (ok_) written += static_cast<std::size_t>(wrote);
    }
    pending_.clear();
  }
  std::string pending_;
  bool ok_ = true;
};

constexpr std::uint64_t kRootNodeBytes = 4 + 16 * 4 + 4 + 4;

volatile int recursion_bound = 1 << 30;

int Deep(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth >= recursion_bound) return frame[0];
  return Deep(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  std::string what;
  if (!brisnel::StartImporter(argc, argv, &what)) return 2;
  const std::string valid = brisnel::EncodeImportedModel(brisnel::testing::FakeImporterModel());
  const std::uint64_t limit = std::strtoull(argv[2], nullptr, 10) << 20;

  if (what == "segv") {
    // Not null, so that no null check reports it first.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
  } else if (what == "stack-overflow") {
    return Deep(0);
  } else if (what == "abort") {
    std::abort();
  } else if (what == "allocate") {
    std::vector<char*> blocks;
    for (;;) {
      char* block = new char[1 << 20];
      std::memset(block, 1, 1 << 20);
      blocks.push_back(block);
    }
  } else if (what == "sleep") {
    for (;;) pause();
  } else if (what == "cut-short") {
    return brisnel::WriteImporterResult(valid.substr(0, valid.size() / 2)) ? 0 : 1;
  } else if (what == "lie") {
    std::string lie = valid;
    // The mesh count follows the 20-byte header.
    const std::uint32_t meshes = 0x7fffffff;
    std::memcpy(lie.data() + 20, &meshes, sizeof(meshes));
    return brisnel::WriteImporterResult(lie) ? 0 : 1;
  } else if (what == "oversized") {
    const std::string block(1 << 20, 'x');
    for (;;) {
      if (write(3, block.data(), block.size()) < 0) return 1;
    }
  } else if (what == "path-storm" || what == "empty-path-storm") {
    // Sizes at which the list of paths fits the game's budget and the paths
    // themselves do not, so that each path is charged.
    const std::uint32_t length = what == "path-storm" ? 16 : 0;
    const std::uint64_t paths = (what == "path-storm" ? limit / 3 : limit * 3 / 4) / (4 + length);
    // No meshes, one material with the paths as its ambient maps, a root.
    StreamedRecord record(1, 4 + 4 + 4 + paths * (4 + length) + 5 * 4 + kRootNodeBytes);
    record.U32(0).U32(1).U32(static_cast<std::uint32_t>(paths));
    for (std::uint64_t p = 0; p < paths; ++p) record.U32(length).Bytes("0123456789abcdef", length);
    for (int kind = 1; kind < 6; ++kind) record.U32(0);
    return record.RootNode().Finish();
  } else if (what == "mesh-storm") {
    constexpr std::uint64_t kMeshBytes = 4 + 4 + sizeof(brisnel::Vertex) + 4;
    // As above, the meshes fit and their vertices do not.
    const std::uint64_t meshes = limit / 2 / kMeshBytes;
    StreamedRecord record(1, 4 + meshes * kMeshBytes + 4 + kRootNodeBytes);
    record.U32(static_cast<std::uint32_t>(meshes));
    const brisnel::Vertex vertex{};
    for (std::uint64_t m = 0; m < meshes; ++m) {
      record.U32(0).U32(1).Bytes(&vertex, sizeof(vertex)).U32(0);
    }
    return record.U32(0).RootNode().Finish();
  } else if (what == "header-only") {
    std::string header = valid.substr(0, 20);
    std::memcpy(header.data() + 12, &limit, sizeof(limit));
    return brisnel::WriteImporterResult(header) ? 0 : 1;
  } else if (what == "no-result") {
    return 0;
  } else if (what == "exit-3") {
    return 3;
  } else if (what == "valid" || what == "valid-exit-5") {
    std::cout << "DEBUG LOG: the fake importer's standard output" << std::endl;
    std::cerr << "the fake importer's standard error" << std::endl;
    if (!brisnel::WriteImporterResult(valid)) return 1;
    return what == "valid" ? 0 : 5;
  } else if (what == "failure") {
    return brisnel::WriteImporterResult(
               brisnel::EncodeImportFailure("Couldn't import model \"failure\": the fake says no"))
               ? 0
               : 1;
  }
  std::cerr << "the fake importer has no behaviour \"" << what << "\"" << std::endl;
  return 4;
}
