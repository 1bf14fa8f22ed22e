// A stand-in for the model importer: started as the game starts the real
// one, it does what its model path says instead of importing.
//   segv, stack-overflow, abort  crash so
//   allocate                     takes memory until stopped
//   sleep                        never ends
//   cut-short                    writes half of a valid result, exits 0
//   lie                          a result whose mesh count is far past its bytes
//   oversized                    writes bytes without end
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
