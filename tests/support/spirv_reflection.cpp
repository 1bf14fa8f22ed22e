/*
 * Parses a SPIR-V binary in two passes. The first walks every instruction once, storing names,
 * decorations, type links and variables in maps keyed by result id. The second joins those maps
 * into the name-keyed fields of SpirvReflection. A nameless id resolves to the empty string, so
 * unnamed members or types share the key "". Input that lacks the five header words or the magic
 * number gives valid false with every field empty, and a truncated instruction ends the walk,
 * keeping what came before it.
 */
#include "tests/support/spirv_reflection.h"

#include <algorithm>
#include <utility>

namespace brisnel::testing {

namespace {

// The SPIR-V magic number in word 0, in host byte order, so a byte-swapped module fails the check.
constexpr std::uint32_t kMagic = 0x07230203;

// SPIR-V opcode numbers; only these are read, and every other instruction is stepped over by its
// length.
enum Op : std::uint32_t {
  kOpName = 5,
  kOpMemberName = 6,
  kOpEntryPoint = 15,
  kOpTypeArray = 28,
  kOpTypeRuntimeArray = 29,
  kOpTypeStruct = 30,
  kOpTypePointer = 32,
  kOpVariable = 59,
  kOpDecorate = 71,
  kOpMemberDecorate = 72,
  kOpDecorateString = 5632,
};

// SPIR-V decoration numbers; any decoration not listed is ignored.
enum Decoration : std::uint32_t {
  kRowMajor = 4,
  kColMajor = 5,
  kArrayStride = 6,
  kLocation = 30,
  kBinding = 33,
  kDescriptorSet = 34,
  kOffset = 35,
  kUserSemantic = 5635,
};

// The SPIR-V Input and Output storage classes.
constexpr std::uint32_t kStorageInput = 1;
constexpr std::uint32_t kStorageOutput = 3;

// Literal strings pack four bytes a word, low byte first, ending at the first NUL. For example,
// word 0x00636261 gives "abc". Without a NUL, the string ends after count words.
std::string ReadString(const std::uint32_t* words, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    for (int b = 0; b < 4; ++b) {
      char c = static_cast<char>((words[i] >> (8 * b)) & 0xFF);
      if (c == '\0') return text;
      text += c;
    }
  }
  return text;
}

}  // namespace

SpirvReflection ReflectSpirv(const std::uint32_t* words, std::size_t count) {
  SpirvReflection out;
  if (words == nullptr || count < 5 || words[0] != kMagic) return out;
  out.valid = true;

  std::map<std::uint32_t, std::string> names;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> member_names;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> member_offsets;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> member_layouts;
  std::map<std::uint32_t, std::uint32_t> bindings, sets, strides, locations;
  std::map<std::uint32_t, std::string> semantics;
  std::map<std::uint32_t, std::uint32_t> pointee;        // pointer type -> type
  std::map<std::uint32_t, std::uint32_t> element;        // array type -> element type
  std::map<std::uint32_t, std::uint32_t> variable_type;  // variable -> pointer type
  std::map<std::uint32_t, std::uint32_t> variable_storage;
  std::vector<std::uint32_t> structs;

  // Instructions start after the five-word header.
  for (std::size_t at = 5; at < count;) {
    // An instruction's first word holds its word count in the high half and its opcode in the low
    // half. For example, 0x00040047 is opcode 71 (OpDecorate), four words long.
    const std::uint32_t length = words[at] >> 16;
    const std::uint32_t op = words[at] & 0xFFFF;
    // A zero count would never advance and a count past the end means truncation, so both stop the
    // walk.
    if (length == 0 || at + length > count) break;
    const std::uint32_t* operand = words + at + 1;
    const std::size_t operands = length - 1;
    switch (op) {
      case kOpName:
        // Operands are the target id, then the name string.
        names[operand[0]] = ReadString(operand + 1, operands - 1);
        break;
      case kOpMemberName:
        // Operands are the structure id, the member index, then the name.
        member_names[{operand[0], operand[1]}] = ReadString(operand + 2, operands - 2);
        break;
      case kOpEntryPoint:
        out.execution_models.push_back(operand[0]);
        // Operands are the execution model, the function id, then the name.
        out.entry_points.push_back(ReadString(operand + 2, operands - 2));
        break;
      case kOpTypeArray:
      case kOpTypeRuntimeArray:
        // Operands are the result id and the element type; the length is ignored, so nested arrays
        // form a chain.
        element[operand[0]] = operand[1];
        break;
      case kOpTypeStruct:
        // Only the result id is kept; member types are not followed.
        structs.push_back(operand[0]);
        break;
      case kOpTypePointer:
        // Operands are the result id, the storage class, then the pointee type.
        pointee[operand[0]] = operand[2];
        break;
      case kOpVariable:
        // Operands are the result type (a pointer type), the result id, then the storage class.
        variable_type[operand[1]] = operand[0];
        variable_storage[operand[1]] = operand[2];
        break;
      case kOpDecorate:
        if (operands < 2) break;
        // Operands are the target, the decoration, then its literal; a later same decoration on
        // the same id overwrites the value.
        if (operand[1] == kBinding) bindings[operand[0]] = operand[2];
        if (operand[1] == kDescriptorSet) sets[operand[0]] = operand[2];
        if (operand[1] == kArrayStride) strides[operand[0]] = operand[2];
        if (operand[1] == kLocation) locations[operand[0]] = operand[2];
        break;
      case kOpMemberDecorate:
        if (operands < 3) break;
        // Operands are the structure, the member index, the decoration, then its literal.
        if (operand[2] == kOffset) member_offsets[{operand[0], operand[1]}] = operand[3];
        if (operand[2] == kRowMajor) member_layouts[{operand[0], operand[1]}] = "row";
        if (operand[2] == kColMajor) member_layouts[{operand[0], operand[1]}] = "col";
        break;
      case kOpDecorateString:
        if (operands >= 2 && operand[1] == kUserSemantic) {
          // Operands are the target, the decoration, then the string.
          semantics[operand[0]] = ReadString(operand + 2, operands - 2);
        }
        break;
      default:
        break;
    }
    at += length;
  }

  auto name_of = [&](std::uint32_t id) {
    auto it = names.find(id);
    return it != names.end() ? it->second : std::string();
  };
  // Follows element links until a non-array type, so an array of arrays of S gives S.
  auto strip_arrays = [&](std::uint32_t type) {
    while (element.count(type)) type = element[type];
    return type;
  };

  // member_offsets is ordered by (structure id, member index), so members are visited in index
  // order. emplace keeps the first entry for a name, so two unnamed members keep the first one's
  // offset, and two structures sharing a name merge.
  for (std::uint32_t s : structs) {
    for (const auto& [key, offset] : member_offsets) {
      if (key.first != s) continue;
      auto member = member_names.find(key);
      std::string member_name = member != member_names.end() ? member->second : "";
      out.offsets[name_of(s)].emplace(member_name, offset);
      auto layout = member_layouts.find(key);
      if (layout != member_layouts.end()) {
        out.matrix_layouts[name_of(s)].emplace(member_name, layout->second);
      }
    }
  }
  // Only ArrayStride on array types counts, keyed by the element's name after stripping arrays.
  // emplace keeps the first stride for each name.
  for (const auto& [array, stride] : strides) {
    auto it = element.find(array);
    if (it != element.end()) out.array_strides.emplace(name_of(strip_arrays(it->second)), stride);
  }

  std::vector<std::pair<std::uint32_t, std::string>> inputs;
  for (const auto& [variable, pointer] : variable_type) {
    std::string name = name_of(variable);
    // A nameless variable, such as a block, takes the name of its pointee type with arrays
    // stripped. For example, a nameless variable pointing to a structure named Globals binds as
    // "Globals".
    if (name.empty()) name = name_of(strip_arrays(pointee[pointer]));
    if (bindings.count(variable)) {
      out.bindings[name] =
          SpirvBinding{sets.count(variable) ? sets[variable] : 0, bindings[variable]};
    }
    if (variable_storage[variable] == kStorageInput && semantics.count(variable)) {
      // An input without a location gets the largest value, so it sorts after all located inputs.
      std::uint32_t location = locations.count(variable) ? locations[variable] : 0xFFFFFFFFu;
      inputs.emplace_back(location, semantics[variable]);
      if (locations.count(variable)) out.input_locations[location] = semantics[variable];
    }
    if (variable_storage[variable] == kStorageOutput && semantics.count(variable) &&
        locations.count(variable)) {
      out.output_locations[locations[variable]] = semantics[variable];
    }
  }
  // Pairs sort by location, and ties sort by semantic text. For example, locations 1 "TEXCOORD0",
  // 0 "POSITION" and none "X" give POSITION, TEXCOORD0, X.
  std::sort(inputs.begin(), inputs.end());
  for (auto& input : inputs) out.input_semantics.push_back(input.second);
  return out;
}

}  // namespace brisnel::testing
