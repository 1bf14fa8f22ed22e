// The shaders compiled ahead against the C++ records they read: member
// names and byte offsets, register bindings and the stage interfaces.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/rendering/shader_constants.h"
#include "platform/d3dcompiler/d3dcompiler.h"
#include "shaders/debug_default_ps.h"
#include "shaders/debug_default_vs.h"
#include "shaders/default_ps.h"
#include "shaders/default_vs.h"
#include "shaders/interface_font_ps.h"
#include "shaders/interface_font_vs.h"
#include "shaders/interface_sprite_ps.h"
#include "shaders/interface_sprite_vs.h"
#include "tests/support/spirv_reflection.h"

namespace {

using brisnel::LightConstants;
using brisnel::MaterialConstants;
using brisnel::ObjectConstants;
using brisnel::PassConstants;
using brisnel::SpriteData;
using brisnel::ViewData;
using brisnel::testing::ReflectSpirv;
using brisnel::testing::SpirvReflection;
using Members = std::map<std::string, std::uint32_t>;

// Pairs a field's name with its C++ offsetof, so each table can be compared with the reflected
// offsets by member name.
#define MEMBER(record, field) \
  { #field, static_cast < std::uint32_t>(offsetof(record, field)) }

// Comparison is whole-map equality, so a member missing from either the C++ record or the shader's
// block fails the test; every table must list every member, padding included.
const Members kPassMembers = {MEMBER(PassConstants, total_time),
                              MEMBER(PassConstants, delta_time),
                              MEMBER(PassConstants, near_z),
                              MEMBER(PassConstants, far_z),
                              MEMBER(PassConstants, view),
                              MEMBER(PassConstants, inv_view),
                              MEMBER(PassConstants, projection),
                              MEMBER(PassConstants, inv_projection),
                              MEMBER(PassConstants, view_projection),
                              MEMBER(PassConstants, inv_view_projection),
                              MEMBER(PassConstants, eye_pos_w),
                              MEMBER(PassConstants, pass_padding),
                              MEMBER(PassConstants, render_target_size),
                              MEMBER(PassConstants, inv_render_target_size)};

const Members kObjectMembers = {MEMBER(ObjectConstants, gWorld),
                                MEMBER(ObjectConstants, gWorldView),
                                MEMBER(ObjectConstants, gWorldViewProj)};

const Members kMaterialMembers = {MEMBER(MaterialConstants, GlobalAmbient),
                                  MEMBER(MaterialConstants, AmbientColor),
                                  MEMBER(MaterialConstants, EmissiveColor),
                                  MEMBER(MaterialConstants, DiffuseColor),
                                  MEMBER(MaterialConstants, SpecularColor),
                                  MEMBER(MaterialConstants, Reflectance),
                                  MEMBER(MaterialConstants, Opacity),
                                  MEMBER(MaterialConstants, SpecularPower),
                                  MEMBER(MaterialConstants, IndexOfRefraction),
                                  MEMBER(MaterialConstants, HasAmbientTexture),
                                  MEMBER(MaterialConstants, HasEmissiveTexture),
                                  MEMBER(MaterialConstants, HasDiffuseTexture),
                                  MEMBER(MaterialConstants, HasSpecularTexture),
                                  MEMBER(MaterialConstants, HasSpecularPowerTexture),
                                  MEMBER(MaterialConstants, HasNormalTexture),
                                  MEMBER(MaterialConstants, HasBumpTexture),
                                  MEMBER(MaterialConstants, HasOpacityTexture),
                                  MEMBER(MaterialConstants, BumpIntensity),
                                  MEMBER(MaterialConstants, SpecularScale),
                                  MEMBER(MaterialConstants, AlphaThreshold),
                                  MEMBER(MaterialConstants, Padding)};

const Members kLightMembers = {
    MEMBER(LightConstants, PositionWS), MEMBER(LightConstants, DirectionWS),
    MEMBER(LightConstants, PositionVS), MEMBER(LightConstants, DirectionVS),
    MEMBER(LightConstants, Color),      MEMBER(LightConstants, SpotlightAngle),
    MEMBER(LightConstants, Range),      MEMBER(LightConstants, Intensity),
    MEMBER(LightConstants, Enabled),    MEMBER(LightConstants, Selected),
    MEMBER(LightConstants, Type),       MEMBER(LightConstants, Padding)};

// The remaining tables cover the view and sprite records that the interface shaders read.
const Members kViewMembers = {MEMBER(ViewData, ProjectionMatrix), MEMBER(ViewData, ViewMatrix)};

const Members kSpriteMembers = {MEMBER(SpriteData, TransformMatrix), MEMBER(SpriteData, Color),
                                MEMBER(SpriteData, uvMin), MEMBER(SpriteData, uvMax)};

#undef MEMBER

// Holds the SPIR-V words and word count from a generated header, plus the profile that the
// run-time compile test passes to D3DCompileFromFile.
struct EmbeddedShader {
  const char* name;
  const std::uint32_t* words;
  std::size_t count;
  const char* target;
};

// Refers to the g_-prefixed array that the shader build emits; std::size on that array gives its
// length in words.
#define EMBEDDED(name, target) \
  { #name, g_##name, std::size(g_##name), target }
const EmbeddedShader kShaders[] = {
    EMBEDDED(default_vs, "vs_5_0"),          EMBEDDED(default_ps, "ps_5_0"),
    EMBEDDED(debug_default_vs, "vs_5_0"),    EMBEDDED(debug_default_ps, "ps_5_0"),
    EMBEDDED(interface_sprite_vs, "vs_5_0"), EMBEDDED(interface_sprite_ps, "ps_5_0"),
    EMBEDDED(interface_font_vs, "vs_5_0"),   EMBEDDED(interface_font_ps, "ps_5_0")};
#undef EMBEDDED

// Looks the shader up by name. An unknown name records a failure and returns an empty reflection,
// so the caller's comparisons fail instead of crashing.
SpirvReflection Reflect(const char* name) {
  for (const EmbeddedShader& shader : kShaders) {
    if (std::string(shader.name) == name) return ReflectSpirv(shader.words, shader.count);
  }
  ADD_FAILURE() << "no embedded shader " << name;
  return {};
}

// Each shader must be valid SPIR-V with exactly one entry point, named main.
TEST(ShaderLayout, EveryEmbeddedShaderIsSpirvWithMainAsEntryPoint) {
  for (const EmbeddedShader& shader : kShaders) {
    SpirvReflection spirv = ReflectSpirv(shader.words, shader.count);
    EXPECT_TRUE(spirv.valid) << shader.name;
    EXPECT_EQ(spirv.entry_points, std::vector<std::string>{"main"}) << shader.name;
  }
}

TEST(ShaderLayout, ConstantRecordsMatchTheCppRecordsMemberByMember) {
  struct Case {
    const char* shader;
    const char* structure;
    const Members* members;
  } cases[] = {
      {"default_vs", "cbPerObject", &kObjectMembers},
      {"default_ps", "cbPerPass", &kPassMembers},
      {"debug_default_vs", "cbPerPass", &kPassMembers},
      {"default_ps", "Material", &kMaterialMembers},
      {"default_ps", "Light", &kLightMembers},
      {"interface_sprite_vs", "ViewData", &kViewMembers},
      {"interface_sprite_vs", "SpriteData", &kSpriteMembers},
      {"interface_sprite_ps", "SpriteData", &kSpriteMembers},
      {"interface_font_vs", "ViewData", &kViewMembers},
      {"interface_font_vs", "SpriteData", &kSpriteMembers},
      {"interface_font_ps", "SpriteData", &kSpriteMembers},
  };
  // Each case compares every member offset of one block in one shader with the matching C++ table,
  // so a layout change on either side shows up per shader.
  for (const Case& c : cases) {
    SpirvReflection spirv = Reflect(c.shader);
    EXPECT_EQ(spirv.offsets[c.structure], *c.members) << c.shader << " " << c.structure;
  }
  // The material record sits at the start of its buffer, and the light
  // buffer's elements follow each other at the C++ record's size.
  SpirvReflection pixel = Reflect("default_ps");
  // cbPerMaterial contains a single member, material, at offset 0.
  EXPECT_EQ(pixel.offsets["cbPerMaterial"], (Members{{"material", 0}}));
  // The light array's stride must equal sizeof(LightConstants), so element i of the C++ array
  // starts where the shader reads element i.
  EXPECT_EQ(pixel.array_strides["Light"], sizeof(LightConstants));
}

TEST(ShaderLayout, MatricesArriveRowByRow) {
  // glslang models HLSL matrices transposed: row-major HLSL storage is
  // decorated column-major in SPIR-V.
  struct Case {
    const char* shader;
    const char* structure;
    std::vector<std::string> matrices;
  } cases[] = {
      {"default_vs", "cbPerObject", {"gWorld", "gWorldView", "gWorldViewProj"}},
      {"debug_default_vs",
       "cbPerPass",
       {"view", "inv_view", "projection", "inv_projection", "view_projection",
        "inv_view_projection"}},
      {"interface_sprite_vs", "ViewData", {"ProjectionMatrix", "ViewMatrix"}},
      {"interface_sprite_vs", "SpriteData", {"TransformMatrix"}},
      {"interface_font_vs", "SpriteData", {"TransformMatrix"}},
  };
  // Each matrix must carry the "col" decoration; the run-time compile passes
  // D3DCOMPILE_PACK_MATRIX_ROW_MAJOR, and the last test checks that it produces the same layouts.
  for (const Case& c : cases) {
    SpirvReflection spirv = Reflect(c.shader);
    for (const std::string& matrix : c.matrices) {
      EXPECT_EQ(spirv.matrix_layouts[c.structure][matrix], "col")
          << c.shader << " " << c.structure << "." << matrix;
    }
  }
}

TEST(ShaderLayout, RegistersMapToTheirBindings) {
  struct Case {
    const char* shader;
    const char* resource;
    std::uint32_t binding;
  } cases[] = {
      {"default_vs", "cbPerObject", 0},        // b0
      {"default_ps", "cbPerPass", 1},          // b1
      {"default_ps", "cbPerMaterial", 2},      // b2
      {"default_ps", "lights", 24},            // t8
      {"default_ps", "mat_diffuse_map", 18},   // t2
      {"default_ps", "mat_specular_map", 19},  // t3
      {"default_ps", "mat_normal_map", 21},    // t5
      {"default_ps", "samplerPointWrap", 32},  // s0
      {"debug_default_vs", "cbPerPass", 1},
      {"interface_sprite_vs", "ViewData", 0},
      {"interface_sprite_vs", "SpriteData", 1},
      {"interface_sprite_ps", "SpriteData", 1},
      {"interface_sprite_ps", "SpriteTexture", 16},  // t0
      {"interface_sprite_ps", "SpriteSampler", 32},  // s0
      {"interface_font_vs", "ViewData", 0},
      {"interface_font_vs", "SpriteData", 1},
      {"interface_font_ps", "SpriteData", 1},
      {"interface_font_ps", "SpriteTexture", 16},
      {"interface_font_ps", "SpriteSampler", 32},
  };
  for (const Case& c : cases) {
    SpirvReflection spirv = Reflect(c.shader);
    // ASSERT stops at the first missing resource, because the operator[] lookups below would
    // otherwise insert an empty entry and compare against it.
    ASSERT_TRUE(spirv.bindings.count(c.resource)) << c.shader << " " << c.resource;
    EXPECT_EQ(spirv.bindings[c.resource].set, 0u) << c.shader << " " << c.resource;
    EXPECT_EQ(spirv.bindings[c.resource].binding, c.binding) << c.shader << " " << c.resource;
  }
}

TEST(ShaderLayout, StageInterfacesMatchTheInputLayoutsAndEachOther) {
  // The scene vertex's elements in input-layout order.
  EXPECT_EQ(
      Reflect("default_vs").input_semantics,
      (std::vector<std::string>{"POSITION", "NORMAL", "TANGENT", "BITANGENT", "UV", "COLOR"}));
  EXPECT_EQ(Reflect("interface_sprite_vs").input_semantics,
            (std::vector<std::string>{"POSITION", "TEXCOORD"}));
  EXPECT_EQ(Reflect("interface_font_vs").input_semantics,
            (std::vector<std::string>{"POSITION", "TEXCOORD"}));
  // What a pixel shader reads at a location is what its vertex shader wrote
  // there.
  const std::pair<const char*, const char*> pairs[] = {
      {"default_vs", "default_ps"},
      {"debug_default_vs", "debug_default_ps"},
      {"interface_sprite_vs", "interface_sprite_ps"},
      {"interface_font_vs", "interface_font_ps"}};
  for (const auto& [vertex, pixel] : pairs) {
    SpirvReflection vs = Reflect(vertex);
    SpirvReflection ps = Reflect(pixel);
    // A pixel shader with no inputs would pass the loop below without checking anything, so an
    // empty input list fails here.
    EXPECT_FALSE(ps.input_locations.empty()) << pixel;
    for (const auto& [location, semantic] : ps.input_locations) {
      // A location the vertex shader never writes reads back as an empty string through
      // operator[], which fails the match.
      EXPECT_EQ(vs.output_locations[location], semantic) << vertex << " -> " << pixel;
    }
  }
  // The full set of default_vs outputs is checked, so an extra or renumbered output also fails.
  EXPECT_EQ(Reflect("default_vs").output_locations,
            (std::map<std::uint32_t, std::string>{{0, "COLOR0"},
                                                  {1, "COLOR1"},
                                                  {2, "NORMAL"},
                                                  {3, "BINORMAL"},
                                                  {4, "TANGENT"},
                                                  {5, "UV"}}));
}

// Compiles each source at run time with the standard include handler, entry main, the table's
// profile and row-major packing. It then checks that the result reflects the same layout as the
// SPIR-V embedded at build time.
TEST(ShaderLayout, RunTimeCompileOfEachSourceMatchesTheBuild) {
  for (const EmbeddedShader& shader : kShaders) {
    // Tests run in build/bin, two levels below the repository root.
    std::wstring path =
        (std::filesystem::path("../../shaders") / (std::string(shader.name) + ".hlsl")).wstring();
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT hr =
        D3DCompileFromFile(path.c_str(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, "main",
                           shader.target, D3DCOMPILE_PACK_MATRIX_ROW_MAJOR, 0, &code, &errors);
    // Any compiler message is printed with the shader name to explain a failed HRESULT.
    EXPECT_EQ(hr, S_OK) << shader.name << ": "
                        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    // A clean compile: no message at all, not even a warning.
    EXPECT_EQ(errors, nullptr) << shader.name;
    if (errors) errors->Release();
    // A failed compile leaves no code to reflect, so the comparisons are skipped and the failures
    // above stand.
    if (!code) continue;
    SpirvReflection runtime =
        brisnel::testing::ReflectSpirvBytes(code->GetBufferPointer(), code->GetBufferSize());
    SpirvReflection ahead = ReflectSpirv(shader.words, shader.count);
    EXPECT_EQ(runtime.offsets, ahead.offsets) << shader.name;
    EXPECT_EQ(runtime.matrix_layouts, ahead.matrix_layouts) << shader.name;
    EXPECT_EQ(runtime.input_locations, ahead.input_locations) << shader.name;
    EXPECT_EQ(runtime.output_locations, ahead.output_locations) << shader.name;
    // Only binding numbers are compared, taken from the embedded reflection's names; a name
    // missing at run time reads a default entry and fails.
    for (const auto& [name, binding] : ahead.bindings) {
      EXPECT_EQ(runtime.bindings[name].binding, binding.binding) << shader.name << " " << name;
    }
    // code is released only on this path, because the continue above runs only when code is null.
    code->Release();
  }
}

}  // namespace
