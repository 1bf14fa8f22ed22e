/*
 * Finds a reader's saved fuzz inputs on disk, reads each one whole, and splits a model input into
 * its OBJ and material texts.
 */
#include "tests/support/fuzz_inputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace brisnel::testing {

std::vector<std::string> SavedFuzzInputs(const std::string& reader) {
  std::vector<std::string> paths;
  std::error_code error;
  // The error_code form means a missing folder gives an empty list instead of throwing.
  for (const auto& entry :
       std::filesystem::directory_iterator("../../tests/fuzz_inputs/" + reader, error)) {
    if (entry.is_regular_file()) paths.push_back(entry.path().string());
  }
  // Sorting keeps the order the same from run to run.
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::pair<std::string, std::string> SplitModelInput(const std::string& input) {
  static const std::string kSeparator = "\n#mtl\n";
  const std::size_t split = input.find(kSeparator);
  // Without the separator the whole input is OBJ and the material text is empty. For example, "v 0
  // 0 0\n#mtl\nnewmtl a" gives ("v 0 0 0", "newmtl a").
  if (split == std::string::npos) return {input, std::string()};
  return {input.substr(0, split), input.substr(split + kSeparator.size())};
}

std::string ReadInput(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace brisnel::testing
