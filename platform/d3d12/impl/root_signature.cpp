// Root signatures: our own self-describing serialised form, and the binding
// map a pipeline reads its descriptors through.
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d12/impl/pipeline.h"
#include "platform/d3dcompiler/d3dcompiler.h"

namespace d3d12_impl {
namespace {

// Read accepts a blob only when it opens with these two words, and checks them before any other
// field.
constexpr uint32_t BLOB_MAGIC = 0x47535242;  // "BRSG"
constexpr uint32_t BLOB_VERSION = 1;
// Shared by Check and Read as the limit on parameters.
constexpr uint32_t MAX_PARAMETERS = 64;

// Maps a range type to the first slot of its class in the binding map. Any type not listed, UAV
// included, takes the UAV base; Check rejects unknown range types before calling this.
UINT ClassBase(D3D12_DESCRIPTOR_RANGE_TYPE type) {
  switch (type) {
    case D3D12_DESCRIPTOR_RANGE_TYPE_CBV:
      return CBV_BINDING_BASE;
    case D3D12_DESCRIPTOR_RANGE_TYPE_SRV:
      return SRV_BINDING_BASE;
    case D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER:
      return SAMPLER_BINDING_BASE;
    default:
      return UAV_BINDING_BASE;
  }
}

// Reads the words of a blob, remembering whether it ran past the end.
class Reader {
 public:
  // A null data pointer counts as an empty blob, so the first Next already fails.
  Reader(const void* data, SIZE_T length)
      : data_(static_cast<const uint8_t*>(data)), length_(data ? length : 0) {}
  // Returns the next 32-bit word in host byte order. Reading past the end returns 0 and sets
  // failed_ for good, so callers may read a whole group of words and test failed() once.
  uint32_t Next() {
    if (position_ + 4 > length_) {
      failed_ = true;
      return 0;
    }
    uint32_t value;
    std::memcpy(&value, data_ + position_, 4);
    position_ += 4;
    return value;
  }
  float NextFloat() {
    uint32_t bits = Next();
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }
  bool failed() const { return failed_; }
  // Lets Read reject trailing bytes after the last sampler.
  bool at_end() const { return position_ == length_; }

 private:
  const uint8_t* data_;
  SIZE_T length_;
  SIZE_T position_ = 0;
  bool failed_ = false;
};

void Put(std::vector<uint32_t>* out, uint32_t value) { out->push_back(value); }
void PutFloat(std::vector<uint32_t>* out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  out->push_back(bits);
}

// The parsed form both directions share.
struct ParsedRange {
  D3D12_DESCRIPTOR_RANGE range;
};
// Holds a root parameter in one shape whatever its type: register, space and value count for root
// descriptors and constants, ranges for tables. Fields a type does not use stay zero.
struct ParsedParameter {
  D3D12_ROOT_PARAMETER_TYPE type;
  D3D12_SHADER_VISIBILITY visibility;
  UINT shader_register = 0;
  UINT space = 0;
  UINT values = 0;
  std::vector<D3D12_DESCRIPTOR_RANGE> ranges;
};
struct ParsedSignature {
  D3D12_ROOT_SIGNATURE_FLAGS flags{};
  std::vector<ParsedParameter> parameters;
  std::vector<D3D12_STATIC_SAMPLER_DESC> samplers;
  // Filled by Check: where each binding's descriptor comes from.
  std::array<BindingSource, BINDING_COUNT> sources{};
};

// Checks a signature against the rules Direct3D's serialiser applies and the
// stand-in's own limits, and works out the binding map. Empty when valid.
std::string Check(ParsedSignature* sig) {
  // The serialiser and Create both run this, so every blob Create accepts has passed the same
  // checks.
  if (sig->parameters.size() > MAX_PARAMETERS)
    return "A root signature holds at most 64 parameters.";
  // claim books one register of one class in sig->sources, indexed by the class base plus the
  // register. It returns an error for a non-zero space, a register at or beyond
  // BINDINGS_PER_CLASS, or a slot already booked. Example: a root CBV at register 3 books
  // CBV_BINDING_BASE + 3.
  auto claim = [&](UINT base, UINT shader_register, UINT space, BindingSource source,
                   const std::string& what) -> std::string {
    if (space != 0) return what + ": register spaces other than 0 are not supported.";
    if (shader_register >= BINDINGS_PER_CLASS) {
      return what + ": register " + std::to_string(shader_register) +
             " is beyond the 16 registers of its class.";
    }
    BindingSource& slot = sig->sources[base + shader_register];
    if (slot.kind != BindingSource::NONE) {
      return what + ": register " + std::to_string(shader_register) +
             " is already taken by another root parameter or static sampler.";
    }
    slot = source;
    return {};
  };
  for (size_t p = 0; p < sig->parameters.size(); ++p) {
    const ParsedParameter& param = sig->parameters[p];
    const std::string what = "Root parameter " + std::to_string(p);
    if (param.visibility > D3D12_SHADER_VISIBILITY_PIXEL) return what + ": unknown visibility.";
    BindingSource source;
    // parameter records which root parameter serves the slot; it fits a byte because parameters
    // are capped at 64.
    source.parameter = static_cast<uint8_t>(p);
    std::string error;
    switch (param.type) {
      case D3D12_ROOT_PARAMETER_TYPE_CBV:
        source.kind = BindingSource::ROOT_CBV;
        error = claim(CBV_BINDING_BASE, param.shader_register, param.space, source, what);
        break;
      case D3D12_ROOT_PARAMETER_TYPE_SRV:
        source.kind = BindingSource::ROOT_SRV;
        error = claim(SRV_BINDING_BASE, param.shader_register, param.space, source, what);
        break;
      case D3D12_ROOT_PARAMETER_TYPE_UAV:
        source.kind = BindingSource::ROOT_UAV;
        error = claim(UAV_BINDING_BASE, param.shader_register, param.space, source, what);
        break;
      // Root constants claim a CBV register, so they collide with root CBVs and with CBV table
      // ranges on the same register.
      case D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS:
        if (param.values == 0 || param.values > 64) {
          return what + ": root constants take 1 to 64 values.";
        }
        source.kind = BindingSource::ROOT_CONSTANTS;
        error = claim(CBV_BINDING_BASE, param.shader_register, param.space, source, what);
        break;
      case D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE: {
        if (param.ranges.empty()) return what + ": a descriptor table needs at least one range.";
        bool samplers = false;
        bool others = false;
        UINT offset = 0;
        // Ranges are walked in order until a claim fails. The error stops both loops and is
        // returned after the switch.
        for (size_t r = 0; r < param.ranges.size() && error.empty(); ++r) {
          const D3D12_DESCRIPTOR_RANGE& range = param.ranges[r];
          const std::string range_what = what + ", range " + std::to_string(r);
          if (range.RangeType > D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER) {
            return range_what + ": unknown range type.";
          }
          (range.RangeType == D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER ? samplers : others) = true;
          if (range.NumDescriptors == 0 || range.NumDescriptors > BINDINGS_PER_CLASS) {
            return range_what + ": a range holds 1 to 16 descriptors.";
          }
          // An explicit offset restarts the table position, while the append marker continues
          // after the previous range. Example: a range of 3 and then an appended range of 2 place
          // descriptors at offsets 0 to 2 and 3 to 4.
          if (range.OffsetInDescriptorsFromTableStart != D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND) {
            offset = range.OffsetInDescriptorsFromTableStart;
          }
          // Each descriptor claims its own register and remembers its table offset. Example:
          // register 5 in a range based at register 4 with explicit offset 10 maps to table offset
          // 11.
          for (UINT i = 0; i < range.NumDescriptors && error.empty(); ++i) {
            source.kind = BindingSource::TABLE;
            source.offset = offset + i;
            error = claim(ClassBase(range.RangeType), range.BaseShaderRegister + i,
                          range.RegisterSpace, source, range_what);
          }
          offset += range.NumDescriptors;
        }
        // Sampler ranges and other ranges may not share a table, and this is decided only after
        // all ranges have been seen.
        if (samplers && others) {
          return what + ": samplers cannot share a descriptor table with other descriptors.";
        }
        break;
      }
      default:
        return what + ": the parameter type is not set or unknown.";
    }
    if (!error.empty()) return error;
  }
  // Static samplers are checked after all parameters, so a register clash with a parameter is
  // always reported against the sampler.
  for (size_t s = 0; s < sig->samplers.size(); ++s) {
    const D3D12_STATIC_SAMPLER_DESC& sampler = sig->samplers[s];
    const std::string what = "Static sampler " + std::to_string(s);
    if (sampler.RegisterSpace != 0)
      return what + ": register spaces other than 0 are not supported.";
    if (sampler.ShaderRegister >= BINDINGS_PER_CLASS) {
      return what + ": register " + std::to_string(sampler.ShaderRegister) +
             " is beyond the 16 registers of its class.";
    }
    // Declared but unfilled samplers are all zero and repeat register 0: the
    // first sampler of a register serves it.
    BindingSource& slot = sig->sources[SAMPLER_BINDING_BASE + sampler.ShaderRegister];
    if (slot.kind == BindingSource::STATIC_SAMPLER) continue;
    if (slot.kind != BindingSource::NONE) {
      return what + ": register " + std::to_string(sampler.ShaderRegister) +
             " is already taken by a root parameter.";
    }
    slot.kind = BindingSource::STATIC_SAMPLER;
    // For a static sampler, parameter holds its index in sig->samplers, which Create's
    // static_samplers_ follows in the same order.
    slot.parameter = static_cast<uint8_t>(s);
  }
  return {};
}

// Serialises as a flat list of 32-bit words: magic, version, flags and parameter count. Each
// parameter adds six words plus five per range, then come the sampler count and thirteen words per
// sampler, with floats stored by their bits. Example: one root CBV and no samplers give 4 + 6 + 1
// = 11 words, or 44 bytes.
std::vector<uint32_t> Write(const ParsedSignature& sig) {
  std::vector<uint32_t> out;
  Put(&out, BLOB_MAGIC);
  Put(&out, BLOB_VERSION);
  Put(&out, sig.flags);
  Put(&out, static_cast<uint32_t>(sig.parameters.size()));
  for (const ParsedParameter& p : sig.parameters) {
    Put(&out, p.type);
    Put(&out, p.visibility);
    Put(&out, p.shader_register);
    Put(&out, p.space);
    Put(&out, p.values);
    Put(&out, static_cast<uint32_t>(p.ranges.size()));
    for (const D3D12_DESCRIPTOR_RANGE& r : p.ranges) {
      Put(&out, r.RangeType);
      Put(&out, r.NumDescriptors);
      Put(&out, r.BaseShaderRegister);
      Put(&out, r.RegisterSpace);
      Put(&out, r.OffsetInDescriptorsFromTableStart);
    }
  }
  Put(&out, static_cast<uint32_t>(sig.samplers.size()));
  for (const D3D12_STATIC_SAMPLER_DESC& s : sig.samplers) {
    Put(&out, s.Filter);
    Put(&out, s.AddressU);
    Put(&out, s.AddressV);
    Put(&out, s.AddressW);
    PutFloat(&out, s.MipLODBias);
    Put(&out, s.MaxAnisotropy);
    Put(&out, s.ComparisonFunc);
    Put(&out, s.BorderColor);
    PutFloat(&out, s.MinLOD);
    PutFloat(&out, s.MaxLOD);
    Put(&out, s.ShaderRegister);
    Put(&out, s.RegisterSpace);
    Put(&out, s.ShaderVisibility);
  }
  return out;
}

// Parses the layout Write produces into sig, capping the parameter, range and sampler counts at 64
// so a corrupt count cannot drive a huge loop. Fields are taken as stored, and Check validates
// them afterwards. Success needs no overrun and no bytes left over.
bool Read(const void* blob, SIZE_T length, ParsedSignature* sig) {
  Reader in(blob, length);
  if (in.Next() != BLOB_MAGIC || in.Next() != BLOB_VERSION) return false;
  sig->flags = static_cast<D3D12_ROOT_SIGNATURE_FLAGS>(in.Next());
  const uint32_t count = in.Next();
  if (in.failed() || count > MAX_PARAMETERS) return false;
  for (uint32_t i = 0; i < count; ++i) {
    ParsedParameter p;
    p.type = static_cast<D3D12_ROOT_PARAMETER_TYPE>(in.Next());
    p.visibility = static_cast<D3D12_SHADER_VISIBILITY>(in.Next());
    p.shader_register = in.Next();
    p.space = in.Next();
    p.values = in.Next();
    const uint32_t ranges = in.Next();
    if (in.failed() || ranges > 64) return false;
    for (uint32_t r = 0; r < ranges; ++r) {
      D3D12_DESCRIPTOR_RANGE range;
      range.RangeType = static_cast<D3D12_DESCRIPTOR_RANGE_TYPE>(in.Next());
      range.NumDescriptors = in.Next();
      range.BaseShaderRegister = in.Next();
      range.RegisterSpace = in.Next();
      range.OffsetInDescriptorsFromTableStart = in.Next();
      p.ranges.push_back(range);
    }
    sig->parameters.push_back(std::move(p));
  }
  const uint32_t samplers = in.Next();
  if (in.failed() || samplers > 64) return false;
  for (uint32_t i = 0; i < samplers; ++i) {
    D3D12_STATIC_SAMPLER_DESC s;
    s.Filter = static_cast<D3D12_FILTER>(in.Next());
    s.AddressU = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(in.Next());
    s.AddressV = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(in.Next());
    s.AddressW = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(in.Next());
    s.MipLODBias = in.NextFloat();
    s.MaxAnisotropy = in.Next();
    s.ComparisonFunc = static_cast<D3D12_COMPARISON_FUNC>(in.Next());
    s.BorderColor = static_cast<D3D12_STATIC_BORDER_COLOR>(in.Next());
    s.MinLOD = in.NextFloat();
    s.MaxLOD = in.NextFloat();
    s.ShaderRegister = in.Next();
    s.RegisterSpace = in.Next();
    s.ShaderVisibility = static_cast<D3D12_SHADER_VISIBILITY>(in.Next());
    sig->samplers.push_back(s);
  }
  return !in.failed() && in.at_end();
}

// Copies size bytes into a new blob, or returns null when the blob cannot be made; a zero size
// skips the copy.
ID3DBlob* MakeBlob(const void* data, SIZE_T size) {
  ID3DBlob* blob = nullptr;
  if (FAILED(D3DCreateBlob(size, &blob)) || blob == nullptr) return nullptr;
  if (size) std::memcpy(blob->GetBufferPointer(), data, size);
  return blob;
}

}  // namespace

// Reads, checks and then builds the signature. It keeps each parameter's type and root-constant
// count in parallel lists indexed by parameter, the binding map from Check, and one device sampler
// per static sampler in declaration order. Any failure returns null with a message in *error.
Ref<RootSignatureImpl> RootSignatureImpl::Create(DeviceImpl* device, const void* blob,
                                                 SIZE_T length, std::string* error) {
  ParsedSignature sig;
  if (!Read(blob, length, &sig)) {
    *error = "not a serialised root signature";
    return nullptr;
  }
  *error = Check(&sig);
  if (!error->empty()) return nullptr;
  auto created = Ref<RootSignatureImpl>::Adopt(new RootSignatureImpl(device));
  for (const ParsedParameter& p : sig.parameters) {
    created->parameter_types_.push_back(p.type);
    created->constant_counts_.push_back(
        p.type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS ? p.values : 0);
  }
  // Copied after Check filled it, so each binding slot names its parameter, its table offset or
  // its static sampler.
  created->sources_ = sig.sources;
  for (const D3D12_STATIC_SAMPLER_DESC& s : sig.samplers) {
    VkSampler sampler = device->draw_support().StaticSampler(s);
    if (sampler == VK_NULL_HANDLE) {
      *error = "a static sampler could not be made";
      return nullptr;
    }
    created->static_samplers_.push_back(sampler);
  }
  return created;
}

// The samplers belong to the device's sampler cache.
RootSignatureImpl::~RootSignatureImpl() = default;

// The node mask and the error text are discarded, and every failure to build reports E_INVALIDARG.
// The output is cleared first so callers see null on failure.
HRESULT DeviceImpl::CreateRootSignature(UINT, const void* blob, SIZE_T blob_length, REFIID riid,
                                        void** root_signature) {
  if (root_signature) *root_signature = nullptr;
  std::string error;
  auto created = RootSignatureImpl::Create(this, blob, blob_length, &error);
  if (!created) return E_INVALIDARG;
  return Hand(std::move(created), riid, root_signature);
}

}  // namespace d3d12_impl

// Builds the same parsed form Create reads back, checks it, and writes it as a word blob. Outputs
// are cleared first. A null blob pointer fails with E_POINTER and no message; other failures
// return E_INVALIDARG, with the message in an error blob when one was asked for.
HRESULT D3D12SerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC* desc,
                                    D3D_ROOT_SIGNATURE_VERSION version, ID3DBlob** blob,
                                    ID3DBlob** error_blob) {
  using d3d12_impl::ParsedParameter;
  using d3d12_impl::ParsedSignature;
  if (blob) *blob = nullptr;
  if (error_blob) *error_blob = nullptr;
  auto fail = [&](const std::string& message) {
    // The size includes the terminating null, so the blob holds a C string.
    if (error_blob) *error_blob = d3d12_impl::MakeBlob(message.c_str(), message.size() + 1);
    return E_INVALIDARG;
  };
  if (blob == nullptr) return E_POINTER;
  if (desc == nullptr) return fail("No root signature description was given.");
  if (version != D3D_ROOT_SIGNATURE_VERSION_1) return fail("Unknown root signature version.");
  if (desc->NumParameters > 0 && desc->pParameters == nullptr) {
    return fail("The description names parameters but gives none.");
  }
  if (desc->NumStaticSamplers > 0 && desc->pStaticSamplers == nullptr) {
    return fail("The description names static samplers but gives none.");
  }
  // Counts are capped before anything is copied, so a huge count is rejected before any array is
  // read.
  if (desc->NumParameters > 64) return fail("A root signature holds at most 64 parameters.");
  if (desc->NumStaticSamplers > 64) return fail("A root signature holds at most 64 samplers.");
  ParsedSignature sig;
  sig.flags = desc->Flags;
  for (UINT i = 0; i < desc->NumParameters; ++i) {
    const D3D12_ROOT_PARAMETER& in = desc->pParameters[i];
    ParsedParameter p;
    p.type = in.ParameterType;
    p.visibility = in.ShaderVisibility;
    // Only the fields of the parameter's own type are copied. An unknown type is kept with zeroed
    // fields so that Check reports it.
    switch (in.ParameterType) {
      case D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE:
        if (in.DescriptorTable.NumDescriptorRanges > 64 ||
            (in.DescriptorTable.NumDescriptorRanges > 0 &&
             in.DescriptorTable.pDescriptorRanges == nullptr)) {
          return fail("Root parameter " + std::to_string(i) + ": the table's ranges are missing.");
        }
        p.ranges.assign(
            in.DescriptorTable.pDescriptorRanges,
            in.DescriptorTable.pDescriptorRanges + in.DescriptorTable.NumDescriptorRanges);
        break;
      case D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS:
        p.shader_register = in.Constants.ShaderRegister;
        p.space = in.Constants.RegisterSpace;
        p.values = in.Constants.Num32BitValues;
        break;
      case D3D12_ROOT_PARAMETER_TYPE_CBV:
      case D3D12_ROOT_PARAMETER_TYPE_SRV:
      case D3D12_ROOT_PARAMETER_TYPE_UAV:
        p.shader_register = in.Descriptor.ShaderRegister;
        p.space = in.Descriptor.RegisterSpace;
        break;
      default:
        break;
    }
    sig.parameters.push_back(std::move(p));
  }
  sig.samplers.assign(desc->pStaticSamplers, desc->pStaticSamplers + desc->NumStaticSamplers);
  std::string error = d3d12_impl::Check(&sig);
  if (!error.empty()) return fail(error);
  std::vector<uint32_t> words = d3d12_impl::Write(sig);
  *blob = d3d12_impl::MakeBlob(words.data(), words.size() * sizeof(uint32_t));
  // E_OUTOFMEMORY when the blob could not be allocated.
  return *blob ? S_OK : E_OUTOFMEMORY;
}
