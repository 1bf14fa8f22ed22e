// Reads what the tests check in a SPIR-V module: entry points, resource
// bindings, the member offsets of structures laid out for buffers, array
// strides and the semantic names of the stage inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace brisnel::testing {

struct SpirvBinding {
  std::uint32_t set = 0;
  std::uint32_t binding = 0;
};

struct SpirvReflection {
  bool valid = false;  // the words start with the SPIR-V magic number
  std::vector<std::string> entry_points;
  // SPIR-V execution model of each entry point: 0 vertex, 3 geometry,
  // 4 fragment.
  std::vector<std::uint32_t> execution_models;
  // Resource variables by name (a nameless block by its type's name).
  std::map<std::string, SpirvBinding> bindings;
  // Structure name -> member name -> byte offset, for structures whose
  // members carry offsets (buffer blocks and the structures inside them).
  std::map<std::string, std::map<std::string, std::uint32_t>> offsets;
  // Structure name -> member names with a row-major or column-major
  // decoration: "row" or "col".
  std::map<std::string, std::map<std::string, std::string>> matrix_layouts;
  // Element structure name -> stride of an array of it in a buffer.
  std::map<std::string, std::uint32_t> array_strides;
  // Semantic names of the stage inputs, in location order.
  std::vector<std::string> input_semantics;
  // Location -> semantic name of the stage's inputs and outputs (built-ins
  // such as SV_POSITION have no location and are left out).
  std::map<std::uint32_t, std::string> input_locations;
  std::map<std::uint32_t, std::string> output_locations;
};

SpirvReflection ReflectSpirv(const std::uint32_t* words, std::size_t count);

inline SpirvReflection ReflectSpirvBytes(const void* bytes, std::size_t size) {
  return ReflectSpirv(static_cast<const std::uint32_t*>(bytes), size / sizeof(std::uint32_t));
}

}  // namespace brisnel::testing
