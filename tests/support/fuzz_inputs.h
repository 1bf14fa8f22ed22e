// Inputs that once crashed or failed a reader under the fuzzer
// (scripts/fuzz), kept in tests/fuzz_inputs/<reader>/ and fed to the reader
// again by the suites: each must now be refused or read cleanly.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace brisnel::testing {

// The saved inputs of a reader, as paths from the working directory (build/bin,
// two levels below the repository), sorted; empty when there are none.
std::vector<std::string> SavedFuzzInputs(const std::string& reader);

// A model input is the OBJ text, then a line "#mtl" and the material text
// (the OBJ names its material file "model.mtl"): the two texts.
std::pair<std::string, std::string> SplitModelInput(const std::string& input);

// The whole file as bytes in a string.
std::string ReadInput(const std::string& path);

}  // namespace brisnel::testing
