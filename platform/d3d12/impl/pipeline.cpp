// Pipeline states: SPIR-V inspection, the push-descriptor layout of the
// bindings the shaders read, and the dynamic-rendering pipeline.
#include "platform/d3d12/impl/pipeline.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/d3d12/impl/formats.h"
#include "platform/d3d12/impl/objects.h"
#include "platform/d3d12/testing.h"

namespace d3d12_impl {
namespace {

// ---- SPIR-V inspection ----

constexpr uint32_t SPIRV_MAGIC = 0x07230203;
// SPIR-V opcode numbers that Inspect acts on. Any other instruction is stepped over using its word
// count alone.
enum : uint32_t {
  OP_ENTRY_POINT = 15,
  OP_TYPE_BOOL = 20,
  OP_TYPE_INT = 21,
  OP_TYPE_FLOAT = 22,
  OP_TYPE_VECTOR = 23,
  OP_TYPE_MATRIX = 24,
  OP_TYPE_IMAGE = 25,
  OP_TYPE_SAMPLER = 26,
  OP_TYPE_SAMPLED_IMAGE = 27,
  OP_TYPE_ARRAY = 28,
  OP_TYPE_RUNTIME_ARRAY = 29,
  OP_TYPE_STRUCT = 30,
  OP_TYPE_POINTER = 32,
  OP_CONSTANT = 43,
  OP_VARIABLE = 59,
  OP_DECORATE = 71,
  OP_MEMBER_DECORATE = 72,
  OP_DECORATE_STRING = 5632,
};
// Decoration numbers read from OpDecorate and OpMemberDecorate. Inspect ignores every other
// decoration.
enum : uint32_t {
  DECORATION_BLOCK = 2,
  DECORATION_ROW_MAJOR = 4,
  DECORATION_ARRAY_STRIDE = 6,
  DECORATION_MATRIX_STRIDE = 7,
  DECORATION_OFFSET = 35,
  DECORATION_BUFFER_BLOCK = 3,
  DECORATION_BUILT_IN = 11,
  DECORATION_LOCATION = 30,
  DECORATION_BINDING = 33,
  DECORATION_DESCRIPTOR_SET = 34,
  DECORATION_USER_SEMANTIC = 5635,
};
// Storage classes that decide how a variable is treated: as a vertex input, a buffer block or an
// opaque resource. Variables of any other class are skipped.
enum : uint32_t {
  STORAGE_UNIFORM_CONSTANT = 0,
  STORAGE_INPUT = 1,
  STORAGE_UNIFORM = 2,
  STORAGE_STORAGE_BUFFER = 12,
};

// One vertex-shader input found by Inspect. CreateGraphics matches it to an input element by
// semantic name and index, or by location when semantic is empty.
struct ShaderInput {
  uint32_t location;
  std::string semantic;  // upper case, without its index
  uint32_t semantic_index;
};

// A resource variable of descriptor set 0, with the Vulkan descriptor kind Inspect chose for it.
struct ShaderBinding {
  uint32_t binding;
  VkDescriptorType type;
  // Bytes the buffer block covers; 0 when it has no fixed size.
  VkDeviceSize size;
};

// What Inspect gathers for one stage: the entry name passed to pipeline creation, the set-0
// bindings, and, for the vertex model only, the inputs.
struct ShaderInfo {
  std::string entry;
  std::vector<ShaderBinding> bindings;
  std::vector<ShaderInput> inputs;
};

// Decodes a SPIR-V literal string at four bytes per word, lowest byte first, stopping at the first
// zero byte. If no zero byte appears within count words, every byte read is returned.
std::string ReadString(const uint32_t* words, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    for (int b = 0; b < 4; ++b) {
      char c = static_cast<char>((words[i] >> (8 * b)) & 0xFF);
      if (c == 0) return out;
      out += c;
    }
  }
  return out;
}

// Works in two passes. The first walks every instruction and records decorations, member layouts,
// constants, type instructions and variables by id. The second resolves each variable through its
// pointer type into an input or a binding. It returns nullopt with *error set on malformed input
// or when no entry point has the requested model, so error must not be null.
std::optional<ShaderInfo> Inspect(const void* code, SIZE_T length, uint32_t execution_model,
                                  std::string* error) {
  // Twenty bytes is the five-word module header. A length that is not a multiple of 4 cannot be a
  // word stream.
  if (code == nullptr || length < 20 || length % 4 != 0) {
    *error = "shader bytecode is missing or not SPIR-V";
    return std::nullopt;
  }
  // The bytes are copied into a word vector so the caller's pointer need not be 4-byte aligned.
  std::vector<uint32_t> words(length / 4);
  std::memcpy(words.data(), code, length);
  // Only the magic word is checked; the version and the other header words are not read.
  if (words[0] != SPIRV_MAGIC) {
    *error = "shader bytecode is not SPIR-V";
    return std::nullopt;
  }
  // Decorations gathered per id. If an id is decorated twice with the same kind, the later value
  // replaces the earlier one.
  struct Decorations {
    std::optional<uint32_t> binding, set, location;
    bool built_in = false, block = false, buffer_block = false;
    std::optional<uint32_t> array_stride;
    std::string semantic;
  };
  std::unordered_map<uint32_t, Decorations> decorations;
  // Layout of one struct member as given by OpMemberDecorate; size_of needs offset for every
  // member and matrix_stride for matrix members.
  struct MemberLayout {
    std::optional<uint32_t> offset, matrix_stride;
    bool row_major = false;
  };
  // Struct id -> its members' layouts, by member index.
  std::unordered_map<uint32_t, std::map<uint32_t, MemberLayout>> members;
  // Only the first value word is kept, which is enough to read array lengths.
  std::unordered_map<uint32_t, uint32_t> constants;  // 32-bit constants by id
  // Holds every word of each type instruction, including the header word, so t[0] carries the
  // opcode and later words are operands.
  std::unordered_map<uint32_t, std::vector<uint32_t>> types;  // id -> instruction words
  struct Variable {
    uint32_t id, type, storage;
  };
  std::vector<Variable> variables;
  ShaderInfo info;
  // Ids listed in the chosen entry point's interface. Input variables count only when they appear
  // here.
  std::vector<uint32_t> interface_ids;
  bool found_entry = false;

  // Instructions start after the five header words. Each instruction's first word holds its word
  // count in the high 16 bits and its opcode in the low 16.
  for (size_t i = 5; i < words.size();) {
    const uint32_t count = words[i] >> 16;
    const uint32_t op = words[i] & 0xFFFF;
    // A zero count would never advance i, and an overlong count would read past the end, so both
    // reject the module.
    if (count == 0 || i + count > words.size()) {
      *error = "shader bytecode is truncated";
      return std::nullopt;
    }
    const uint32_t* w = &words[i];
    switch (op) {
      case OP_ENTRY_POINT:
        // Only the first entry point whose model matches is used. Later ones, even of the same
        // model, are ignored.
        if (!found_entry && count >= 4 && w[1] == execution_model) {
          found_entry = true;
          info.entry = ReadString(w + 3, count - 3);
          // The name's words include its terminating zero byte. For example, "main" has 4
          // characters, so it takes 4/4+1 = 2 words, and the interface ids begin at word 3+2 = 5.
          const size_t name_words = info.entry.size() / 4 + 1;
          for (size_t k = 3 + name_words; k < count; ++k) interface_ids.push_back(w[k]);
        }
        break;
      case OP_DECORATE:
        if (count >= 3) {
          // operator[] creates an empty record for a first-seen id, so decorations of ids that are
          // declared later are kept.
          Decorations& d = decorations[w[1]];
          switch (w[2]) {
            case DECORATION_BINDING:
              if (count >= 4) d.binding = w[3];
              break;
            case DECORATION_DESCRIPTOR_SET:
              if (count >= 4) d.set = w[3];
              break;
            case DECORATION_LOCATION:
              if (count >= 4) d.location = w[3];
              break;
            case DECORATION_BUILT_IN:
              d.built_in = true;
              break;
            case DECORATION_BLOCK:
              d.block = true;
              break;
            case DECORATION_BUFFER_BLOCK:
              d.buffer_block = true;
              break;
            case DECORATION_ARRAY_STRIDE:
              if (count >= 4) d.array_stride = w[3];
              break;
            default:
              break;
          }
        }
        break;
      case OP_MEMBER_DECORATE:
        if (count >= 4) {
          // Indexed by struct id and then by member index; the map keeps members in index order.
          MemberLayout& m = members[w[1]][w[2]];
          if (w[3] == DECORATION_OFFSET && count >= 5) m.offset = w[4];
          if (w[3] == DECORATION_MATRIX_STRIDE && count >= 5) m.matrix_stride = w[4];
          if (w[3] == DECORATION_ROW_MAJOR) m.row_major = true;
        }
        break;
      case OP_CONSTANT:
        // Word 2 is the result id and word 3 is the first value word.
        if (count >= 4) constants[w[2]] = w[3];
        break;
      case OP_DECORATE_STRING:
        // Only the user-semantic string is kept; it carries the HLSL semantic read by the input
        // pass.
        if (count >= 4 && w[2] == DECORATION_USER_SEMANTIC) {
          decorations[w[1]].semantic = ReadString(w + 3, count - 3);
        }
        break;
      case OP_TYPE_BOOL:
      case OP_TYPE_INT:
      case OP_TYPE_FLOAT:
      case OP_TYPE_VECTOR:
      case OP_TYPE_MATRIX:
      case OP_TYPE_IMAGE:
      case OP_TYPE_SAMPLER:
      case OP_TYPE_SAMPLED_IMAGE:
      case OP_TYPE_ARRAY:
      case OP_TYPE_RUNTIME_ARRAY:
      case OP_TYPE_STRUCT:
      case OP_TYPE_POINTER:
        // The whole instruction is stored so size_of and the binding pass can read its operands
        // after the walk.
        if (count >= 2) types[w[1]] = std::vector<uint32_t>(w, w + count);
        break;
      case OP_VARIABLE:
        // OpVariable's operands are result type, result id and storage class, stored here in the
        // order {id, type, storage}.
        if (count >= 4) variables.push_back({w[2], w[1], w[3]});
        break;
      default:
        break;
    }
    // Advancing by the instruction's own count also skips any operands this switch did not read.
    i += count;
  }
  // If no entry point matches, nothing about the module is returned, even when bindings were
  // found.
  if (!found_entry) {
    *error = "the shader has no entry point of the right stage";
    return std::nullopt;
  }

  // Returns the opcode of a recorded type id, or 0 for an id that has no type instruction.
  auto op_of = [&](uint32_t id) -> uint32_t {
    auto it = types.find(id);
    return it == types.end() ? 0 : (it->second[0] & 0xFFFF);
  };
  // The bytes a type covers in an explicitly laid-out block (offsets and
  // strides as decorated); 0 when unknown or without a fixed size.
  std::function<VkDeviceSize(uint32_t, const MemberLayout*, int)> size_of =
      [&](uint32_t id, const MemberLayout* layout, int depth) -> VkDeviceSize {
    auto it = types.find(id);
    // Past 16 levels of nesting it gives up with 0, so a cyclic or very deep type cannot recurse
    // without end.
    if (it == types.end() || depth > 16) return 0;
    const std::vector<uint32_t>& t = it->second;
    switch (t[0] & 0xFFFF) {
      case OP_TYPE_BOOL:
        // A bool is counted as 4 bytes.
        return 4;
      case OP_TYPE_INT:
      case OP_TYPE_FLOAT:
        // Word 2 is the width in bits, so a 32-bit float covers 32/8 = 4 bytes.
        return t.size() > 2 ? t[2] / 8 : 0;
      case OP_TYPE_VECTOR:
        // Component count times component size. For example, a vector of four 32-bit floats covers
        // 4 * 4 = 16 bytes.
        return t.size() > 3 ? t[3] * size_of(t[2], nullptr, depth + 1) : 0;
      case OP_TYPE_MATRIX: {
        // Needs the enclosing member's MatrixStride, so a matrix reached other than as a struct
        // member has no size. Column-major counts columns and row-major counts rows: a 4x4 matrix
        // with stride 16 covers 4 * 16 = 64 bytes.
        if (t.size() < 4 || layout == nullptr || !layout->matrix_stride) return 0;
        auto column = types.find(t[2]);
        if (column == types.end() || column->second.size() < 4) return 0;
        const VkDeviceSize rows = column->second[3];
        return (layout->row_major ? rows : t[3]) * VkDeviceSize{*layout->matrix_stride};
      }
      case OP_TYPE_ARRAY: {
        // The length must be an OpConstant id, and the array type itself needs ArrayStride. For
        // example, 8 elements with stride 16 cover 128 bytes. A runtime array never reaches this
        // case and falls to 0.
        auto length = t.size() > 3 ? constants.find(t[3]) : constants.end();
        const auto stride = decorations[id].array_stride;
        if (length == constants.end() || !stride) return 0;
        return VkDeviceSize{length->second} * *stride;
      }
      // The struct covers up to its furthest member end. For example, a vec4 at offset 0 and a
      // float at offset 16 give max(16, 20) = 20. A member without Offset, or one whose size is 0,
      // makes the whole struct 0.
      case OP_TYPE_STRUCT: {
        VkDeviceSize end = 0;
        const auto& layouts = members[id];
        for (uint32_t m = 0; m + 2 < t.size(); ++m) {
          auto member = layouts.find(m);
          if (member == layouts.end() || !member->second.offset) return 0;
          const VkDeviceSize size = size_of(t[2 + m], &member->second, depth + 1);
          if (size == 0) return 0;
          end = std::max(end, *member->second.offset + size);
        }
        return end;
      }
      default:
        return 0;
    }
  };
  // Second pass. It runs over variables in declaration order, so bindings and inputs come out in
  // that order.
  for (const Variable& v : variables) {
    auto pointer = types.find(v.type);
    // Every variable's type must be a recorded pointer whose word 3 names the pointee; other
    // variables are skipped.
    if (pointer == types.end() || op_of(v.type) != OP_TYPE_POINTER || pointer->second.size() < 4) {
      continue;
    }
    uint32_t pointee = pointer->second[3];
    const Decorations& d = decorations[v.id];
    if (v.storage == STORAGE_INPUT) {
      // Inputs are recorded only for the vertex model. Built-ins and inputs without a Location are
      // left out.
      if (execution_model != 0 || d.built_in || !d.location) continue;
      if (std::find(interface_ids.begin(), interface_ids.end(), v.id) == interface_ids.end()) {
        continue;
      }
      ShaderInput input{*d.location, {}, 0};
      std::string semantic = d.semantic;
      // Trailing digits become the index and the rest is upper-cased. For example, "TexCoord1"
      // gives "TEXCOORD" with index 1, and "position" gives "POSITION" with index 0.
      size_t digits = semantic.size();
      while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1]))) {
        --digits;
      }
      if (digits < semantic.size()) input.semantic_index = std::stoul(semantic.substr(digits));
      semantic.resize(digits);
      for (char& c : semantic) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      input.semantic = semantic;
      info.inputs.push_back(input);
      continue;
    }
    // Only the three resource storage classes go on; everything else, such as outputs, is skipped.
    if (v.storage != STORAGE_UNIFORM && v.storage != STORAGE_UNIFORM_CONSTANT &&
        v.storage != STORAGE_STORAGE_BUFFER) {
      continue;
    }
    // Only descriptor set 0 is taken, and an undecorated set counts as 0. The variable must carry
    // a Binding decoration.
    if (!d.binding || d.set.value_or(0) != 0) continue;
    // Arrays of resources are unwrapped to their element type. The layout still declares one
    // descriptor for the binding.
    while (op_of(pointee) == OP_TYPE_ARRAY || op_of(pointee) == OP_TYPE_RUNTIME_ARRAY) {
      pointee = types[pointee][2];
    }
    std::optional<VkDescriptorType> type;
    VkDeviceSize block_size = 0;
    // Sizes are computed only for buffer blocks. Opaque resources keep 0, which CreateLayout
    // treats as unsized.
    if (v.storage == STORAGE_UNIFORM || v.storage == STORAGE_STORAGE_BUFFER) {
      block_size = size_of(pointee, nullptr, 0);
    }
    if (v.storage == STORAGE_STORAGE_BUFFER) {
      type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    } else if (v.storage == STORAGE_UNIFORM) {
      // A Uniform-class block decorated BufferBlock becomes a storage buffer; otherwise it is a
      // uniform buffer.
      const Decorations& block = decorations[pointee];
      type = block.buffer_block ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER
                                : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    } else {
      // UniformConstant variables are opaque, so the pointee's opcode picks the kind.
      switch (op_of(pointee)) {
        case OP_TYPE_SAMPLER:
          type = VK_DESCRIPTOR_TYPE_SAMPLER;
          break;
        case OP_TYPE_SAMPLED_IMAGE:
          type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
          break;
        case OP_TYPE_IMAGE: {
          const std::vector<uint32_t>& image = types[pointee];
          // Words 3 and 7 of the image type select between a texel buffer and an image, and
          // between the storage and sampled variants.
          const bool buffer = image.size() > 3 && image[3] == 5;
          const bool storage = image.size() > 7 && image[7] == 2;
          if (buffer) {
            type = storage ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER
                           : VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
          } else {
            type = storage ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
          }
          break;
        }
        // Other pointee types produce no binding; type stays empty and nothing is pushed.
        default:
          break;
      }
    }
    if (type) info.bindings.push_back({*d.binding, *type, block_size});
  }
  return info;
}

// ---- Conversions ----

VkBlendFactor ToVkBlend(D3D12_BLEND blend) {
  // Every listed blend maps directly. A value outside the list falls through to
  // VK_BLEND_FACTOR_ONE at the end.
  switch (blend) {
    case D3D12_BLEND_ZERO:
      return VK_BLEND_FACTOR_ZERO;
    case D3D12_BLEND_ONE:
      return VK_BLEND_FACTOR_ONE;
    case D3D12_BLEND_SRC_COLOR:
      return VK_BLEND_FACTOR_SRC_COLOR;
    case D3D12_BLEND_INV_SRC_COLOR:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case D3D12_BLEND_SRC_ALPHA:
      return VK_BLEND_FACTOR_SRC_ALPHA;
    case D3D12_BLEND_INV_SRC_ALPHA:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case D3D12_BLEND_DEST_ALPHA:
      return VK_BLEND_FACTOR_DST_ALPHA;
    case D3D12_BLEND_INV_DEST_ALPHA:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case D3D12_BLEND_DEST_COLOR:
      return VK_BLEND_FACTOR_DST_COLOR;
    case D3D12_BLEND_INV_DEST_COLOR:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case D3D12_BLEND_SRC_ALPHA_SAT:
      return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case D3D12_BLEND_BLEND_FACTOR:
      return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case D3D12_BLEND_INV_BLEND_FACTOR:
      return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    case D3D12_BLEND_SRC1_COLOR:
      return VK_BLEND_FACTOR_SRC1_COLOR;
    case D3D12_BLEND_INV_SRC1_COLOR:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case D3D12_BLEND_SRC1_ALPHA:
      return VK_BLEND_FACTOR_SRC1_ALPHA;
    case D3D12_BLEND_INV_SRC1_ALPHA:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
  }
  return VK_BLEND_FACTOR_ONE;
}

VkBlendOp ToVkBlendOp(D3D12_BLEND_OP op) {
  // D3D12_BLEND_OP_ADD and any unlisted value both give VK_BLEND_OP_ADD.
  switch (op) {
    case D3D12_BLEND_OP_SUBTRACT:
      return VK_BLEND_OP_SUBTRACT;
    case D3D12_BLEND_OP_REV_SUBTRACT:
      return VK_BLEND_OP_REVERSE_SUBTRACT;
    case D3D12_BLEND_OP_MIN:
      return VK_BLEND_OP_MIN;
    case D3D12_BLEND_OP_MAX:
      return VK_BLEND_OP_MAX;
    default:
      return VK_BLEND_OP_ADD;
  }
}

VkStencilOp ToVkStencilOp(D3D12_STENCIL_OP op) {
  // D3D12_STENCIL_OP_KEEP and any unlisted value give VK_STENCIL_OP_KEEP.
  switch (op) {
    case D3D12_STENCIL_OP_ZERO:
      return VK_STENCIL_OP_ZERO;
    case D3D12_STENCIL_OP_REPLACE:
      return VK_STENCIL_OP_REPLACE;
    case D3D12_STENCIL_OP_INCR_SAT:
      return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case D3D12_STENCIL_OP_DECR_SAT:
      return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    case D3D12_STENCIL_OP_INVERT:
      return VK_STENCIL_OP_INVERT;
    case D3D12_STENCIL_OP_INCR:
      return VK_STENCIL_OP_INCREMENT_AND_WRAP;
    case D3D12_STENCIL_OP_DECR:
      return VK_STENCIL_OP_DECREMENT_AND_WRAP;
    default:
      return VK_STENCIL_OP_KEEP;
  }
}

// The read and write masks are applied to both faces, because the description gives them once.
// CreateGraphics calls this once for the front face and once for the back.
VkStencilOpState ToVkStencil(const D3D12_DEPTH_STENCILOP_DESC& op, UINT8 read, UINT8 write) {
  VkStencilOpState state{};
  state.failOp = ToVkStencilOp(op.StencilFailOp);
  state.passOp = ToVkStencilOp(op.StencilPassOp);
  state.depthFailOp = ToVkStencilOp(op.StencilDepthFailOp);
  state.compareOp = ToVkCompare(op.StencilFunc);
  state.compareMask = read;
  state.writeMask = write;
  return state;
}

VkSamplerAddressMode ToVkAddress(D3D12_TEXTURE_ADDRESS_MODE mode) {
  // MIRROR_ONCE is treated as plain mirrored repeat. WRAP and any unknown mode become repeat.
  switch (mode) {
    case D3D12_TEXTURE_ADDRESS_MODE_MIRROR:
    case D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE:
      return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case D3D12_TEXTURE_ADDRESS_MODE_CLAMP:
      return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case D3D12_TEXTURE_ADDRESS_MODE_BORDER:
      return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    default:
      return VK_SAMPLER_ADDRESS_MODE_REPEAT;
  }
}

// Sampler settings with the border already reduced to one of Vulkan's fixed colours. Sampler
// always starts from a zero-initialized key before filling it.
struct SamplerKey {
  D3D12_FILTER filter;
  D3D12_TEXTURE_ADDRESS_MODE u, v, w;
  float bias;
  UINT anisotropy;
  D3D12_COMPARISON_FUNC compare;
  VkBorderColor border;
  float min_lod, max_lod;
};

// The struct's raw bytes are the cache key. Any difference in any field, even 0.0 against -0.0 in
// a float, yields a separate sampler.
std::string KeyBytes(const SamplerKey& key) {
  return std::string(reinterpret_cast<const char*>(&key), sizeof(key));
}

}  // namespace

VkCompareOp ToVkCompare(D3D12_COMPARISON_FUNC func) {
  // Any value outside the eight listed functions gives VK_COMPARE_OP_NEVER.
  switch (func) {
    case D3D12_COMPARISON_FUNC_NEVER:
      return VK_COMPARE_OP_NEVER;
    case D3D12_COMPARISON_FUNC_LESS:
      return VK_COMPARE_OP_LESS;
    case D3D12_COMPARISON_FUNC_EQUAL:
      return VK_COMPARE_OP_EQUAL;
    case D3D12_COMPARISON_FUNC_LESS_EQUAL:
      return VK_COMPARE_OP_LESS_OR_EQUAL;
    case D3D12_COMPARISON_FUNC_GREATER:
      return VK_COMPARE_OP_GREATER;
    case D3D12_COMPARISON_FUNC_NOT_EQUAL:
      return VK_COMPARE_OP_NOT_EQUAL;
    case D3D12_COMPARISON_FUNC_GREATER_EQUAL:
      return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case D3D12_COMPARISON_FUNC_ALWAYS:
      return VK_COMPARE_OP_ALWAYS;
  }
  return VK_COMPARE_OP_NEVER;
}

VkPrimitiveTopology ToVkTopology(D3D12_PRIMITIVE_TOPOLOGY topology) {
  // Only list and strip topologies are mapped. Any other value returns
  // VK_PRIMITIVE_TOPOLOGY_MAX_ENUM, which callers must check for.
  switch (topology) {
    case D3D_PRIMITIVE_TOPOLOGY_POINTLIST:
      return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case D3D_PRIMITIVE_TOPOLOGY_LINELIST:
      return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP:
      return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
      return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
      return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    default:
      return VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
  }
}

// ---- Draw support ----

namespace {

VkSampler MakeSampler(DeviceImpl* device, const SamplerKey& key) {
  // The filter is read as bit fields: bits 4–5 choose min, bits 2–3 choose mag, and bits 0–1
  // choose mip filtering. Any nonzero pair means linear.
  const uint32_t f = key.filter;
  VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  info.minFilter = ((f >> 4) & 3) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  info.magFilter = ((f >> 2) & 3) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  info.mipmapMode = (f & 3) ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = ToVkAddress(key.u);
  info.addressModeV = ToVkAddress(key.v);
  info.addressModeW = ToVkAddress(key.w);
  info.mipLodBias = key.bias;
  VkPhysicalDeviceFeatures features;
  // Features are queried for every new sampler. Since results are cached, this happens once per
  // distinct key.
  vkGetPhysicalDeviceFeatures(device->physical_device(), &features);
  // Anisotropy needs bit 0x40 and device support. The count is clamped into the range 1 to the
  // device limit: with a limit of 8, a request of 16 gives 8, and a request of 0 gives 1.
  if ((f & 0x40) && features.samplerAnisotropy) {
    info.anisotropyEnable = VK_TRUE;
    info.maxAnisotropy =
        std::clamp(static_cast<float>(key.anisotropy), 1.0f, device->limits().maxSamplerAnisotropy);
  }
  // Bit 0x80 turns on depth comparison with the key's function.
  if (f & 0x80) {
    info.compareEnable = VK_TRUE;
    info.compareOp = ToVkCompare(key.compare);
  }
  info.minLod = key.min_lod;
  // maxLod is kept no lower than minLod. For example, min 4 with max 2 gives a range of 4 to 4.
  info.maxLod = std::max(key.min_lod, key.max_lod);
  info.borderColor = key.border;
  VkSampler sampler = VK_NULL_HANDLE;
  // On failure it returns null, which Sampler does not cache.
  if (vkCreateSampler(device->vk(), &info, nullptr, &sampler) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return sampler;
}

}  // namespace

// Destroys every cached sampler, the default view, image and buffer, and both allocations. Handles
// that were never created are null and are skipped, so a partial CreateDefaults is cleaned up too.
DrawSupport::~DrawSupport() {
  VkDevice vk = device_->vk();
  for (auto& entry : samplers_) vkDestroySampler(vk, entry.second, nullptr);
  if (white_view_) vkDestroyImageView(vk, white_view_, nullptr);
  if (white_image_) vkDestroyImage(vk, white_image_, nullptr);
  if (zero_buffer_) vkDestroyBuffer(vk, zero_buffer_, nullptr);
  for (VkDeviceMemory memory : memory_) {
    if (memory) vkFreeMemory(vk, memory, nullptr);
  }
}

// Looks up a sampler by value. It builds the key, takes mutex_, and searches the cache linearly by
// bytes. On a miss it creates the sampler while still holding the lock, so concurrent requests for
// one description share a single sampler.
VkSampler DrawSupport::Sampler(const D3D12_SAMPLER_DESC& desc) {
  SamplerKey key{};
  key.filter = desc.Filter;
  key.u = desc.AddressU;
  key.v = desc.AddressV;
  key.w = desc.AddressW;
  key.bias = desc.MipLODBias;
  key.anisotropy = desc.MaxAnisotropy;
  key.compare = desc.ComparisonFunc;
  // Vulkan's fixed border colours; the nearest one stands for any other.
  const float* c = desc.BorderColor;
  // Only alpha and red are read. For example, (0.2, 0.9, 0.9, 1.0) gives opaque black, because
  // alpha is at least 0.5 and red is below it.
  key.border = c[3] < 0.5f    ? VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK
               : c[0] >= 0.5f ? VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE
                              : VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
  key.min_lod = desc.MinLOD;
  key.max_lod = desc.MaxLOD;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string bytes = KeyBytes(key);
  for (auto& entry : samplers_) {
    if (entry.first == bytes) return entry.second;
  }
  VkSampler sampler = MakeSampler(device_, key);
  // A failed creation is not stored, so the next request for the same key tries again.
  if (sampler) samplers_.emplace_back(bytes, sampler);
  return sampler;
}

// Rebuilds a D3D12_SAMPLER_DESC with a float border that Sampler's thresholds turn back into the
// same colour. Transparent black gets alpha 0, opaque white gets (1,1,1,1), and opaque black gets
// (0,0,0,1). Static and regular samplers share one cache.
VkSampler DrawSupport::StaticSampler(const D3D12_STATIC_SAMPLER_DESC& desc) {
  D3D12_SAMPLER_DESC sampler{};
  sampler.Filter = desc.Filter;
  sampler.AddressU = desc.AddressU;
  sampler.AddressV = desc.AddressV;
  sampler.AddressW = desc.AddressW;
  sampler.MipLODBias = desc.MipLODBias;
  sampler.MaxAnisotropy = desc.MaxAnisotropy;
  sampler.ComparisonFunc = desc.ComparisonFunc;
  const float alpha = desc.BorderColor == D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK ? 0.0f : 1.0f;
  const float white = desc.BorderColor == D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE ? 1.0f : 0.0f;
  sampler.BorderColor[0] = sampler.BorderColor[1] = sampler.BorderColor[2] = white;
  sampler.BorderColor[3] = alpha;
  sampler.MinLOD = desc.MinLOD;
  sampler.MaxLOD = desc.MaxLOD;
  return Sampler(sampler);
}

namespace {

// Handles passed as context to RecordWhiteInit.
struct WhiteInit {
  VkImage image;
  VkBuffer buffer;
};

// Records the one-off setup. It moves the image from UNDEFINED to GENERAL, clears it to opaque
// white, and fills the whole buffer with zeros. A closing global barrier then makes these writes
// visible to any later read. The image stays in GENERAL from then on.
void RecordWhiteInit(VkCommandBuffer cmd, void* context) {
  auto* init = static_cast<WhiteInit*>(context);
  VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  // Nothing earlier needs waiting on, and the UNDEFINED old layout discards any prior contents
  // before the clear.
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_NONE;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = init->image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cmd, &dependency);
  VkClearColorValue white{{1.0f, 1.0f, 1.0f, 1.0f}};
  VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdClearColorImage(cmd, init->image, VK_IMAGE_LAYOUT_GENERAL, &white, 1, &range);
  vkCmdFillBuffer(cmd, init->buffer, 0, VK_WHOLE_SIZE, 0);
  VkMemoryBarrier2 after{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  after.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  after.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  after.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  after.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT;
  VkDependencyInfo done{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  done.memoryBarrierCount = 1;
  done.pMemoryBarriers = &after;
  vkCmdPipelineBarrier2(cmd, &done);
}

}  // namespace

// Builds the defaults once: a 1x1 RGBA8 image cleared to white and a zero-filled buffer of
// ZERO_BUFFER_SIZE bytes, each with its own device-local allocation. The caller must hold mutex_.
// defaults_tried_ is set before any step runs, so a failure part way is not retried and later
// calls report false. Objects made before the failure remain until the destructor frees them.
bool DrawSupport::CreateDefaults() {
  if (defaults_tried_) return white_view_ != VK_NULL_HANDLE;
  defaults_tried_ = true;
  VkDevice vk = device_->vk();
  VkImageCreateInfo image{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  image.imageType = VK_IMAGE_TYPE_2D;
  image.format = VK_FORMAT_R8G8B8A8_UNORM;
  image.extent = {1, 1, 1};
  image.mipLevels = 1;
  image.arrayLayers = 1;
  image.samples = VK_SAMPLE_COUNT_1_BIT;
  image.tiling = VK_IMAGE_TILING_OPTIMAL;
  image.usage =
      VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (vkCreateImage(vk, &image, nullptr, &white_image_) != VK_SUCCESS) return false;
  VkBufferCreateInfo buffer{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  buffer.size = ZERO_BUFFER_SIZE;
  buffer.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                 VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                 VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  if (vkCreateBuffer(vk, &buffer, nullptr, &zero_buffer_) != VK_SUCCESS) return false;
  // Index 0 is the image and index 1 is the buffer; memory_ uses the same order.
  VkMemoryRequirements requirements[2];
  vkGetImageMemoryRequirements(vk, white_image_, &requirements[0]);
  vkGetBufferMemoryRequirements(vk, zero_buffer_, &requirements[1]);
  for (int i = 0; i < 2; ++i) {
    int type = device_->FindMemoryType(requirements[i].memoryTypeBits, 0,
                                       VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = requirements[i].size;
    alloc.memoryTypeIndex = static_cast<uint32_t>(type);
    // A negative type means no device-local memory type fits the requirements.
    if (type < 0 || vkAllocateMemory(vk, &alloc, nullptr, &memory_[i]) != VK_SUCCESS) {
      return false;
    }
  }
  if (vkBindImageMemory(vk, white_image_, memory_[0], 0) != VK_SUCCESS ||
      vkBindBufferMemory(vk, zero_buffer_, memory_[1], 0) != VK_SUCCESS) {
    return false;
  }
  WhiteInit init{white_image_, zero_buffer_};
  // init lives on this stack frame and is passed to RunNow only by pointer.
  if (!device_->RunNow(&RecordWhiteInit, &init)) return false;
  VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view.image = white_image_;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = VK_FORMAT_R8G8B8A8_UNORM;
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  // white_view_ is the last object made, so a non-null view means every earlier step succeeded.
  if (vkCreateImageView(vk, &view, nullptr, &white_view_) != VK_SUCCESS) {
    white_view_ = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

// Returns null when the defaults could not be made.
VkImageView DrawSupport::WhiteView() {
  std::lock_guard<std::mutex> lock(mutex_);
  CreateDefaults();
  return white_view_;
}

VkBuffer DrawSupport::ZeroBuffer() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns the buffer only when every step, through to the view, succeeded. A buffer that exists
  // after a later failure is still reported as null.
  return CreateDefaults() ? zero_buffer_ : VK_NULL_HANDLE;
}

DrawSupport& GetDrawSupport(DeviceImpl* device) { return device->draw_support(); }

// ---- Image views ----

VkFormat ResourceImpl::ViewFormat(DXGI_FORMAT format) const {
  // Depth images are viewed in their own format whatever the view says: the
  // colour formats of a depth family name the same texels.
  if (aspects_ & VK_IMAGE_ASPECT_DEPTH_BIT) return vk_format_;
  // The requested format is used only when it maps to a Vulkan format and either equals the
  // resource's own format or the resource's format is typeless. Otherwise, as with UNKNOWN or
  // unmapped formats, the resource's own format is used.
  FormatInfo info = GetFormatInfo(format);
  if (format == DXGI_FORMAT_UNKNOWN || info.vk == VK_FORMAT_UNDEFINED) return vk_format_;
  if (info.vk != vk_format_ && !GetFormatInfo(desc_.Format).typeless) return vk_format_;
  return info.vk;
}

VkImageView ResourceImpl::View(VkFormat format, VkImageAspectFlags aspects, UINT mip, UINT levels,
                               UINT slice) {
  // Returns null when there is no image or the first mip is out of range.
  if (image_ == VK_NULL_HANDLE || mip >= desc_.MipLevels) return VK_NULL_HANDLE;
  // The level count is clamped to the levels that remain. For example, with 4 mip levels, mip 2
  // and a request for 10 levels, the view gets 2.
  levels = std::min<UINT>(levels, desc_.MipLevels - mip);
  // Cached per (format, aspects, mip, levels, slice), so repeated requests return one view. Each
  // view covers a single array layer at slice.
  auto key = std::make_tuple(format, aspects, mip, levels, slice);
  auto it = views_.find(key);
  if (it != views_.end()) return it->second;
  VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  info.image = image_;
  // 3D and 1D resources get views of their own dimension; everything else gets a plain 2D view.
  info.viewType = desc_.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D   ? VK_IMAGE_VIEW_TYPE_3D
                  : desc_.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE1D ? VK_IMAGE_VIEW_TYPE_1D
                                                                          : VK_IMAGE_VIEW_TYPE_2D;
  info.format = format;
  info.subresourceRange = {aspects, mip, levels, slice, 1};
  VkImageView view = VK_NULL_HANDLE;
  if (vkCreateImageView(device_->vk(), &info, nullptr, &view) != VK_SUCCESS) return VK_NULL_HANDLE;
  // Only successful views are cached; a failed creation is tried again on the next call.
  views_[key] = view;
  return view;
}

void ResourceImpl::DestroyViews() {
  // Destroys every cached view. A later View call creates new ones.
  for (auto& entry : views_) vkDestroyImageView(device_->vk(), entry.second, nullptr);
  views_.clear();
}

// ---- Pipeline states ----

HRESULT PipelineStateImpl::CreateLayout(RootSignatureImpl* root_signature, const void* const* code,
                                        const SIZE_T* lengths, const VkShaderStageFlagBits* stages,
                                        int count) {
  // The root signature is stored before any check, so it stays attached even when this call fails.
  root_signature_ = Ref<RootSignatureImpl>::Share(root_signature);
  // Use holds one binding's requirements merged across all stages.
  struct Use {
    VkDescriptorType type;
    VkShaderStageFlags stages = 0;
    VkDeviceSize size = 0;
    bool unsized = false;
  };
  std::map<uint32_t, Use> used;
  for (int s = 0; s < count; ++s) {
    std::string error;
    // Each stage becomes the execution-model number Inspect matches against: vertex is 0, fragment
    // is 4, and anything else is 5.
    const uint32_t model = stages[s] == VK_SHADER_STAGE_VERTEX_BIT     ? 0
                           : stages[s] == VK_SHADER_STAGE_FRAGMENT_BIT ? 4
                                                                       : 5;
    auto info = Inspect(code[s], lengths[s], model, &error);
    if (!info) {
      std::fprintf(stderr, "D3D12: pipeline state rejected: %s\n", error.c_str());
      return E_INVALIDARG;
    }
    for (const ShaderBinding& b : info->bindings) {
      auto it = used.find(b.binding);
      // A binding read as different kinds by two stages is rejected. The same kind merges.
      if (it != used.end() && it->second.type != b.type) {
        std::fprintf(stderr, "D3D12: binding %u is read as two different kinds\n", b.binding);
        return E_INVALIDARG;
      }
      Use& use = used[b.binding];
      use.type = b.type;
      use.stages |= stages[s];
      // The largest size wins, but a single stage reporting 0 makes the binding unsized. For
      // example, 64 bytes in the vertex stage and 0 in the pixel stage records a size of 0.
      use.size = std::max(use.size, b.size);
      use.unsized = use.unsized || b.size == 0;
    }
  }
  std::vector<VkDescriptorSetLayoutBinding> layout_bindings;
  // std::map iterates in ascending binding order, so bindings_ and the layout list share that
  // order.
  for (auto& [binding, use] : used) {
    const VkDescriptorType type = use.type;
    const VkShaderStageFlags stage_flags = use.stages;
    // Bindings at or above BINDING_COUNT, texel buffers and combined image samplers are rejected.
    if (binding >= BINDING_COUNT || type == VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER ||
        type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER ||
        type == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER) {
      std::fprintf(stderr, "D3D12: shader binding %u is of a kind the stand-in does not carry\n",
                   binding);
      return E_INVALIDARG;
    }
    VkDescriptorSetLayoutBinding b{};
    b.binding = binding;
    b.descriptorType = type;
    b.descriptorCount = 1;
    b.stageFlags = stage_flags;
    // Static samplers are pushed with the other descriptors at each draw
    // rather than made immutable: lavapipe leaves an immutable sampler of a
    // push-descriptor set unset, which then reads in texel coordinates.
    bindings_.push_back({binding, type, root_signature->source(binding), stage_flags,
                         use.unsized ? 0 : use.size});
    layout_bindings.push_back(b);
  }
  // The 32-binding limit is checked only after every binding has been listed.
  if (layout_bindings.size() > 32) {
    std::fprintf(stderr, "D3D12: the shaders read more than 32 bindings\n");
    return E_INVALIDARG;
  }
  VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  // A push-descriptor set layout: descriptors are written straight into the command buffer at each
  // draw, with no descriptor pool.
  set_info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
  set_info.bindingCount = static_cast<uint32_t>(layout_bindings.size());
  set_info.pBindings = layout_bindings.data();
  if (vkCreateDescriptorSetLayout(device_->vk(), &set_info, nullptr, &set_layout_) != VK_SUCCESS) {
    set_layout_ = VK_NULL_HANDLE;
    return E_OUTOFMEMORY;
  }
  // The pipeline layout has this single set and no push-constant ranges.
  VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  layout_info.setLayoutCount = 1;
  layout_info.pSetLayouts = &set_layout_;
  if (vkCreatePipelineLayout(device_->vk(), &layout_info, nullptr, &layout_) != VK_SUCCESS) {
    layout_ = VK_NULL_HANDLE;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

namespace {

// The SPIR-V without the HLSL semantic decorations and the extensions that
// declare them, for a device that does not take them (the stand-in has read
// the semantics already).
std::vector<uint32_t> WithoutHlslDecorations(const uint32_t* code, size_t words) {
  // Opcode and decoration numbers used only by this filter.
  constexpr uint32_t OP_EXTENSION = 10;
  constexpr uint32_t OP_DECORATE_ID = 332;
  constexpr uint32_t OP_MEMBER_DECORATE_STRING = 5633;
  constexpr uint32_t DECORATION_COUNTER_BUFFER = 5634;
  // The five header words are copied unchanged.
  std::vector<uint32_t> out(code, code + std::min<size_t>(words, 5));
  for (size_t i = 5; i < words;) {
    const uint32_t count = code[i] >> 16;
    const uint32_t op = code[i] & 0xFFFF;
    // For a malformed stream, the whole input is returned untouched, so module creation sees the
    // original words.
    if (count == 0 || i + count > words) return std::vector<uint32_t>(code, code + words);
    bool drop = op == OP_DECORATE_STRING || op == OP_MEMBER_DECORATE_STRING ||
                (op == OP_DECORATE_ID && count >= 3 && code[i + 2] == DECORATION_COUNTER_BUFFER);
    // drop is reassigned here, so an OpExtension is removed only when it names one of the two
    // extensions; other extensions are kept.
    if (op == OP_EXTENSION && count >= 2) {
      const std::string name = ReadString(code + i + 1, count - 1);
      drop = name == "SPV_GOOGLE_hlsl_functionality1" || name == "SPV_GOOGLE_decorate_string";
    }
    if (!drop) out.insert(out.end(), code + i, code + i + count);
    i += count;
  }
  return out;
}

// stripped must outlive vkCreateShaderModule, because info.pCode then points into it. Returns null
// on failure.
VkShaderModule MakeModule(DeviceImpl* device, const D3D12_SHADER_BYTECODE& code) {
  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  info.codeSize = code.BytecodeLength;
  info.pCode = static_cast<const uint32_t*>(code.pShaderBytecode);
  std::vector<uint32_t> stripped;
  if (!device->takes_hlsl_decorations()) {
    // The word count is the byte length divided by 4; any trailing bytes are ignored.
    stripped = WithoutHlslDecorations(info.pCode, info.codeSize / 4);
    info.codeSize = stripped.size() * 4;
    info.pCode = stripped.data();
  }
  VkShaderModule module = VK_NULL_HANDLE;
  if (vkCreateShaderModule(device->vk(), &info, nullptr, &module) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return module;
}

}  // namespace

// Proceeds in order: validate the description, build the layout, re-inspect the stages, build
// vertex input, make the modules, fill the fixed-function state, then create the pipeline. *out is
// set only on success.
HRESULT PipelineStateImpl::CreateGraphics(DeviceImpl* device,
                                          const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc,
                                          Ref<PipelineStateImpl>* out) {
  auto* root_signature =
      desc.pRootSignature ? dynamic_cast<RootSignatureImpl*>(desc.pRootSignature) : nullptr;
  // Rejects several descriptions: those without a root signature or vertex shader, those with too
  // many targets, an undefined or patch topology, multisampling, more than 32 elements, or
  // elements with no array.
  if (root_signature == nullptr || desc.VS.pShaderBytecode == nullptr ||
      desc.NumRenderTargets > D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT ||
      desc.PrimitiveTopologyType == D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED ||
      desc.PrimitiveTopologyType == D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH ||
      desc.SampleDesc.Count != 1 || desc.InputLayout.NumElements > 32 ||
      (desc.InputLayout.NumElements > 0 && desc.InputLayout.pInputElementDescs == nullptr)) {
    return E_INVALIDARG;
  }
  auto pso = Ref<PipelineStateImpl>::Adopt(new PipelineStateImpl(device));
  const bool has_ps = desc.PS.pShaderBytecode != nullptr;
  const void* code[2] = {desc.VS.pShaderBytecode, desc.PS.pShaderBytecode};
  const SIZE_T lengths[2] = {desc.VS.BytecodeLength, desc.PS.BytecodeLength};
  const VkShaderStageFlagBits stages[2] = {VK_SHADER_STAGE_VERTEX_BIT,
                                           VK_SHADER_STAGE_FRAGMENT_BIT};
  // CreateLayout has already inspected both shaders successfully, so the Inspect calls that
  // follow, on the same bytes, always yield values.
  HRESULT hr = pso->CreateLayout(root_signature, code, lengths, stages, has_ps ? 2 : 1);
  if (FAILED(hr)) return hr;

  std::string error;
  auto vs_info = Inspect(desc.VS.pShaderBytecode, desc.VS.BytecodeLength, 0, &error);
  std::optional<ShaderInfo> ps_info;
  if (has_ps) ps_info = Inspect(desc.PS.pShaderBytecode, desc.PS.BytecodeLength, 4, &error);

  // Vertex input: each shader input takes the element of its semantic;
  // elements the shader does not read are left out.
  std::vector<VkVertexInputAttributeDescription> attributes;
  // One Vulkan binding per slot that a matched element uses. The rate comes from the last matched
  // element of that slot.
  std::map<uint32_t, VkVertexInputRate> slots;
  std::vector<UINT> offsets(desc.InputLayout.NumElements);
  {
    std::map<UINT, UINT> slot_end;
    for (UINT i = 0; i < desc.InputLayout.NumElements; ++i) {
      const D3D12_INPUT_ELEMENT_DESC& e = desc.InputLayout.pInputElementDescs[i];
      // An APPEND_ALIGNED element starts where the previous element of its slot ended, with no
      // further rounding. For example, R32G32B32_FLOAT at offset 0 ends at 12, so the next
      // appended element starts at 12. Every element is placed, even those the shader ignores, so
      // later offsets stay put.
      UINT offset = e.AlignedByteOffset == D3D12_APPEND_ALIGNED_ELEMENT ? slot_end[e.InputSlot]
                                                                        : e.AlignedByteOffset;
      offsets[i] = offset;
      slot_end[e.InputSlot] = offset + GetFormatInfo(e.Format).bytes;
    }
  }
  for (const ShaderInput& input : vs_info->inputs) {
    int match = -1;
    for (UINT i = 0; i < desc.InputLayout.NumElements; ++i) {
      const D3D12_INPUT_ELEMENT_DESC& e = desc.InputLayout.pInputElementDescs[i];
      std::string name = e.SemanticName ? e.SemanticName : "";
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // An input with no semantic matches the element whose index equals its location. Otherwise
      // both names are upper-case and the indices must be equal.
      if (input.semantic.empty()
              ? i == input.location
              : (name == input.semantic && e.SemanticIndex == input.semantic_index)) {
        match = static_cast<int>(i);
        break;
      }
    }
    if (match < 0) {
      std::fprintf(stderr, "D3D12: no input element for the vertex shader's input '%s%u'\n",
                   input.semantic.c_str(), input.semantic_index);
      return E_INVALIDARG;
    }
    const D3D12_INPUT_ELEMENT_DESC& e = desc.InputLayout.pInputElementDescs[match];
    VkFormat format = GetFormatInfo(e.Format).vk;
    // An element whose format has no Vulkan mapping, or whose slot is 32 or higher, rejects the
    // pipeline.
    if (format == VK_FORMAT_UNDEFINED || e.InputSlot >= 32) return E_INVALIDARG;
    attributes.push_back({input.location, e.InputSlot, format, offsets[match]});
    slots[e.InputSlot] = e.InputSlotClass == D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA
                             ? VK_VERTEX_INPUT_RATE_INSTANCE
                             : VK_VERTEX_INPUT_RATE_VERTEX;
  }
  std::vector<VkVertexInputBindingDescription> input_bindings;
  for (auto& [slot, rate] : slots) {
    // The stride is left at 0 here, because binding stride is dynamic and is given when vertex
    // buffers are bound.
    input_bindings.push_back({slot, 0, rate});
    pso->vertex_slots_.push_back(slot);
  }

  VkDevice vk = device->vk();
  VkShaderModule modules[2] = {MakeModule(device, desc.VS),
                               has_ps ? MakeModule(device, desc.PS) : VK_NULL_HANDLE};
  // Modules are destroyed on every path once pipeline creation has been tried.
  auto destroy_modules = [&] {
    for (VkShaderModule m : modules) {
      if (m) vkDestroyShaderModule(vk, m, nullptr);
    }
  };
  if (!modules[0] || (has_ps && !modules[1])) {
    destroy_modules();
    return E_INVALIDARG;
  }
  VkPipelineShaderStageCreateInfo stage_info[2]{};
  for (int s = 0; s < (has_ps ? 2 : 1); ++s) {
    stage_info[s].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stage_info[s].stage = stages[s];
    stage_info[s].module = modules[s];
    // The entry names point into strings in vs_info and ps_info, which live until this function
    // returns.
    stage_info[s].pName = s == 0 ? vs_info->entry.c_str() : ps_info->entry.c_str();
  }

  VkPipelineVertexInputStateCreateInfo vertex{
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vertex.vertexBindingDescriptionCount = static_cast<uint32_t>(input_bindings.size());
  vertex.pVertexBindingDescriptions = input_bindings.data();
  vertex.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
  vertex.pVertexAttributeDescriptions = attributes.data();

  VkPipelineInputAssemblyStateCreateInfo assembly{
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  // Only the primitive class is fixed here. The exact topology is dynamic and is set at draw time.
  assembly.topology = desc.PrimitiveTopologyType == D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT
                          ? VK_PRIMITIVE_TOPOLOGY_POINT_LIST
                      : desc.PrimitiveTopologyType == D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE
                          ? VK_PRIMITIVE_TOPOLOGY_LINE_LIST
                          : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;

  // The viewport state is left empty, because viewport and scissor counts and rectangles are
  // dynamic.
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};

  const D3D12_RASTERIZER_DESC& r = desc.RasterizerState;
  VkPipelineRasterizationStateCreateInfo raster{
      VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  VkPhysicalDeviceFeatures features;
  vkGetPhysicalDeviceFeatures(device->physical_device(), &features);
  // Depth clamping replaces a disabled depth clip only when the device supports it; otherwise
  // clipping stays on.
  raster.depthClampEnable = (!r.DepthClipEnable && features.depthClamp) ? VK_TRUE : VK_FALSE;
  // Wireframe needs fillModeNonSolid; without that feature the fill mode falls back to solid.
  raster.polygonMode = (r.FillMode == D3D12_FILL_MODE_WIREFRAME && features.fillModeNonSolid)
                           ? VK_POLYGON_MODE_LINE
                           : VK_POLYGON_MODE_FILL;
  raster.cullMode = r.CullMode == D3D12_CULL_MODE_FRONT  ? VK_CULL_MODE_FRONT_BIT
                    : r.CullMode == D3D12_CULL_MODE_BACK ? VK_CULL_MODE_BACK_BIT
                                                         : VK_CULL_MODE_NONE;
  // Both APIs judge winding in render-target space with y down, which the
  // flipped viewport keeps, so Direct3D's flag carries over as it is.
  raster.frontFace =
      r.FrontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  // Depth bias is enabled when either the constant term or the slope term is nonzero.
  raster.depthBiasEnable =
      (r.DepthBias != 0 || r.SlopeScaledDepthBias != 0.0f) ? VK_TRUE : VK_FALSE;
  raster.depthBiasConstantFactor = static_cast<float>(r.DepthBias);
  raster.depthBiasClamp = r.DepthBiasClamp;
  raster.depthBiasSlopeFactor = r.SlopeScaledDepthBias;
  raster.lineWidth = 1.0f;

  // With a single sample, one mask word is enough. The local variable outlives pipeline creation.
  const VkSampleMask sample_mask = desc.SampleMask;
  VkPipelineMultisampleStateCreateInfo multisample{
      VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  multisample.pSampleMask = &sample_mask;
  multisample.alphaToCoverageEnable = desc.BlendState.AlphaToCoverageEnable ? VK_TRUE : VK_FALSE;

  const D3D12_DEPTH_STENCIL_DESC& ds = desc.DepthStencilState;
  VkPipelineDepthStencilStateCreateInfo depth{
      VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  depth.depthTestEnable = ds.DepthEnable ? VK_TRUE : VK_FALSE;
  // Depth writes happen only when the depth test is on and the write mask is ALL.
  depth.depthWriteEnable =
      (ds.DepthEnable && ds.DepthWriteMask == D3D12_DEPTH_WRITE_MASK_ALL) ? VK_TRUE : VK_FALSE;
  // With the depth test off, the compare op is set to ALWAYS.
  depth.depthCompareOp = ds.DepthEnable ? ToVkCompare(ds.DepthFunc) : VK_COMPARE_OP_ALWAYS;
  depth.stencilTestEnable = ds.StencilEnable ? VK_TRUE : VK_FALSE;
  depth.front = ToVkStencil(ds.FrontFace, ds.StencilReadMask, ds.StencilWriteMask);
  depth.back = ToVkStencil(ds.BackFace, ds.StencilReadMask, ds.StencilWriteMask);
  // The depth-bounds test stays disabled; only the range is set, to 0 through 1.
  depth.maxDepthBounds = 1.0f;

  std::vector<VkPipelineColorBlendAttachmentState> blends(desc.NumRenderTargets);
  for (UINT i = 0; i < desc.NumRenderTargets; ++i) {
    // Without independent blending, every target uses RenderTarget[0].
    const D3D12_RENDER_TARGET_BLEND_DESC& b =
        desc.BlendState.RenderTarget[desc.BlendState.IndependentBlendEnable ? i : 0];
    VkPipelineColorBlendAttachmentState& a = blends[i];
    a.blendEnable = b.BlendEnable ? VK_TRUE : VK_FALSE;
    a.srcColorBlendFactor = ToVkBlend(b.SrcBlend);
    a.dstColorBlendFactor = ToVkBlend(b.DestBlend);
    a.colorBlendOp = ToVkBlendOp(b.BlendOp);
    a.srcAlphaBlendFactor = ToVkBlend(b.SrcBlendAlpha);
    a.dstAlphaBlendFactor = ToVkBlend(b.DestBlendAlpha);
    a.alphaBlendOp = ToVkBlendOp(b.BlendOpAlpha);
    // Only the low four bits, one per channel, are carried over.
    a.colorWriteMask = b.RenderTargetWriteMask & 0xF;
  }
  VkPipelineColorBlendStateCreateInfo blend{
      VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend.attachmentCount = static_cast<uint32_t>(blends.size());
  blend.pAttachments = blends.data();

  // These states are supplied at draw time instead of being fixed in the pipeline.
  const VkDynamicState dynamic_states[] = {
      VK_DYNAMIC_STATE_VIEWPORT_WITH_COUNT, VK_DYNAMIC_STATE_SCISSOR_WITH_COUNT,
      VK_DYNAMIC_STATE_STENCIL_REFERENCE,   VK_DYNAMIC_STATE_BLEND_CONSTANTS,
      VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY,  VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = static_cast<uint32_t>(std::size(dynamic_states));
  dynamic.pDynamicStates = dynamic_states;

  // The formats are kept on the pipeline state, so the pointer given to the rendering info stays
  // valid.
  for (UINT i = 0; i < desc.NumRenderTargets; ++i) {
    pso->color_formats_.push_back(GetFormatInfo(desc.RTVFormats[i]).vk);
  }
  FormatInfo depth_info = GetFormatInfo(desc.DSVFormat);
  // A DSV format without depth gives no depth attachment.
  pso->depth_format_ = depth_info.depth ? depth_info.depth_vk : VK_FORMAT_UNDEFINED;
  VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  rendering.colorAttachmentCount = static_cast<uint32_t>(pso->color_formats_.size());
  rendering.pColorAttachmentFormats = pso->color_formats_.data();
  rendering.depthAttachmentFormat = pso->depth_format_;
  // The stencil attachment uses the same format as depth, and only when the format has stencil.
  rendering.stencilAttachmentFormat = depth_info.stencil ? pso->depth_format_ : VK_FORMAT_UNDEFINED;

  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  // Uses dynamic rendering, so the pipeline takes attachment formats instead of a render pass.
  info.pNext = &rendering;
  info.stageCount = has_ps ? 2 : 1;
  info.pStages = stage_info;
  info.pVertexInputState = &vertex;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = pso->layout_;
  VkResult result =
      vkCreateGraphicsPipelines(vk, VK_NULL_HANDLE, 1, &info, nullptr, &pso->pipeline_);
  destroy_modules();
  if (result != VK_SUCCESS) {
    pso->pipeline_ = VK_NULL_HANDLE;
    return E_INVALIDARG;
  }
  *out = std::move(pso);
  return S_OK;
}

HRESULT PipelineStateImpl::CreateCompute(DeviceImpl* device,
                                         const D3D12_COMPUTE_PIPELINE_STATE_DESC& desc,
                                         Ref<PipelineStateImpl>* out) {
  auto* root_signature =
      desc.pRootSignature ? dynamic_cast<RootSignatureImpl*>(desc.pRootSignature) : nullptr;
  // A compute state needs a root signature and a compute shader.
  if (root_signature == nullptr || desc.CS.pShaderBytecode == nullptr) return E_INVALIDARG;
  auto pso = Ref<PipelineStateImpl>::Adopt(new PipelineStateImpl(device));
  pso->compute_ = true;
  const void* code[1] = {desc.CS.pShaderBytecode};
  const SIZE_T lengths[1] = {desc.CS.BytecodeLength};
  const VkShaderStageFlagBits stages[1] = {VK_SHADER_STAGE_COMPUTE_BIT};
  HRESULT hr = pso->CreateLayout(root_signature, code, lengths, stages, 1);
  if (FAILED(hr)) return hr;
  std::string error;
  // CreateLayout has just inspected this bytecode successfully, so info holds a value.
  auto info = Inspect(desc.CS.pShaderBytecode, desc.CS.BytecodeLength, 5, &error);
  VkShaderModule module = MakeModule(device, desc.CS);
  if (!module) return E_INVALIDARG;
  VkComputePipelineCreateInfo create{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  create.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  create.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  create.stage.module = module;
  create.stage.pName = info->entry.c_str();
  create.layout = pso->layout_;
  VkResult result =
      vkCreateComputePipelines(device->vk(), VK_NULL_HANDLE, 1, &create, nullptr, &pso->pipeline_);
  // The module is freed whether or not pipeline creation succeeded.
  vkDestroyShaderModule(device->vk(), module, nullptr);
  if (result != VK_SUCCESS) {
    pso->pipeline_ = VK_NULL_HANDLE;
    return E_INVALIDARG;
  }
  *out = std::move(pso);
  return S_OK;
}

// Objects are destroyed in the reverse order of creation. Null handles, left by a failed creation,
// are skipped.
PipelineStateImpl::~PipelineStateImpl() {
  VkDevice vk = device_->vk();
  if (pipeline_) vkDestroyPipeline(vk, pipeline_, nullptr);
  if (layout_) vkDestroyPipelineLayout(vk, layout_, nullptr);
  if (set_layout_) vkDestroyDescriptorSetLayout(vk, set_layout_, nullptr);
}

HRESULT DeviceImpl::CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc,
                                                REFIID riid, void** pipeline_state) {
  // The output is cleared before any check, so every failure leaves it null.
  if (pipeline_state) *pipeline_state = nullptr;
  if (desc == nullptr) return E_INVALIDARG;
  Ref<PipelineStateImpl> created;
  HRESULT hr = PipelineStateImpl::CreateGraphics(this, *desc, &created);
  if (FAILED(hr)) return hr;
  return Hand(std::move(created), riid, pipeline_state);
}

HRESULT DeviceImpl::CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc,
                                               REFIID riid, void** pipeline_state) {
  if (pipeline_state) *pipeline_state = nullptr;
  if (desc == nullptr) return E_INVALIDARG;
  Ref<PipelineStateImpl> created;
  HRESULT hr = PipelineStateImpl::CreateCompute(this, *desc, &created);
  if (FAILED(hr)) return hr;
  return Hand(std::move(created), riid, pipeline_state);
}

}  // namespace d3d12_impl

namespace d3d12::testing {

// Looks up the uniform-buffer binding CBV_BINDING_BASE + shader_register; for example, register 2
// becomes CBV_BINDING_BASE + 2. It returns that binding's recorded block size. It returns 0 when
// the object is not a pipeline state of this implementation, when no uniform buffer is at that
// binding, or when the block has no fixed size.
UINT64 ConstantBufferBlockSize(ID3D12PipelineState* pipeline_state, UINT shader_register) {
  auto* impl = dynamic_cast<d3d12_impl::PipelineStateImpl*>(pipeline_state);
  if (impl == nullptr) return 0;
  for (const d3d12_impl::PipelineBinding& b : impl->bindings()) {
    if (b.binding == d3d12_impl::CBV_BINDING_BASE + shader_register &&
        b.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) {
      return b.size;
    }
  }
  return 0;
}

}  // namespace d3d12::testing
