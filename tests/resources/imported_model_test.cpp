/*
 * Tests round trips and refusals of the importer result record. EncodeImportedModel and
 * EncodeImportFailure write it, and DecodeImportedModel reads it back against a byte budget,
 * returning kModel, kFailure, kInvalid with a message naming the problem, or kTooLarge. Hand-made
 * records come from Body, which writes 32-bit fields in host order and wraps them in the 20-byte
 * header (magic, version, kind, 64-bit total length) and the 4-byte end mark. A model body holds
 * meshes (material index, vertices, indices), materials (a path count and paths per map kind), and
 * nodes in pre-order, each with a mesh index and a child count. The tests check that refusals
 * leave the output model empty and that the budget matches what decoding takes of the heap.
 */
#include "core/resources/imported_model.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/resources/model_import_process.h"
#include "tests/resources/imported_model_equality.h"

#ifdef BRISNEL_ADDRESS_SANITIZER
// The sanitizer runtime's count; g++ ships no header of it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using brisnel::DecodeImportedModel;
using brisnel::DecodeResult;
using brisnel::EncodeImportedModel;
using brisnel::EncodeImportFailure;
using brisnel::ImportedMaterial;
using brisnel::ImportedMesh;
using brisnel::ImportedModel;
using brisnel::ImportedNode;
using brisnel::Vertex;
using brisnel::testing::ExpectSameModel;

// More than any record here needs.
constexpr std::uint64_t kBudget = std::uint64_t{1} << 30;

// Fills the transform with tag + 0 to tag + 15. With tags 16 apart, each node's values differ from
// every other node's, so a swapped or shifted node is seen.
ImportedNode Node(std::int32_t mesh, std::uint32_t children, float tag) {
  ImportedNode node;
  for (int i = 0; i < 16; ++i) node.transform[i] = tag + static_cast<float>(i);
  node.mesh = mesh;
  node.children = children;
  return node;
}

// Two meshes (the second names a material past the materials, which the
// loader skips), a material with maps of several kinds and one without any,
// and a tree of four nodes.
ImportedModel RichModel() {
  ImportedModel model;
  for (int m = 0; m < 2; ++m) {
    ImportedMesh mesh;
    mesh.material_index = m == 0 ? 0 : 7;
    for (int i = 0; i < 4; ++i) {
      const float f = static_cast<float>(m * 100 + i);
      Vertex v;
      v.position = {f, f + 0.5f, -f};
      v.normal = {0.0f, 1.0f, 0.0f};
      v.tangent = {1.0f, 0.0f, f};
      v.bitangent = {0.0f, 0.0f, -1.0f};
      v.uv = {f / 8.0f, 1.0f - f / 8.0f};
      // The last vertex's alpha is a quiet NaN, which only a bitwise comparison can find returned
      // intact.
      v.color = {0.25f, 0.5f, 0.75f, i == 3 ? std::numeric_limits<float>::quiet_NaN() : 1.0f};
      mesh.vertices.push_back(v);
    }
    mesh.indices = {0, 1, 2, 2, 3, 0};
    model.meshes.push_back(mesh);
  }
  ImportedMaterial textured;
  textured.maps[brisnel::MAP_DIFFUSE] = {"wall.png", "sub/wall2.png"};
  textured.maps[brisnel::MAP_NORMALS] = {"wall_n.png"};
  // A path of exactly kMaxImportedPathBytes, the longest accepted; the one in "path past its
  // bound" is a byte longer.
  textured.maps[brisnel::MAP_SHININESS] = {std::string(brisnel::kMaxImportedPathBytes, 'p')};
  model.materials.push_back(textured);
  model.materials.push_back(ImportedMaterial());
  // root(-1) -> a(0) -> c(-1); root -> b(1)
  model.nodes = {Node(-1, 2, 0.0f), Node(0, 1, 16.0f), Node(-1, 0, 32.0f), Node(1, 0, 48.0f)};
  return model;
}

// Hand-made records: the header and end mark right, the body as a test says.
class Body {
 public:
  // Appends value's 4 bytes as they lie in memory, that is, in host byte order.
  Body& U32(std::uint32_t value) {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof(value));
    return *this;
  }
  // A string as its 32-bit length followed by its bytes, with no terminator.
  Body& Text(const std::string& text) {
    U32(static_cast<std::uint32_t>(text.size()));
    bytes_ += text;
    return *this;
  }
  // count vertices of zero bytes, sizeof(Vertex) each. That size is 72: the message for 4294967295
  // vertices counts 309237645240 bytes.
  Body& Vertices(int count) {
    bytes_.append(static_cast<std::size_t>(count) * sizeof(Vertex), '\0');
    return *this;
  }
  // A node as 16 zero floats, its mesh (-1 is stored as 0xffffffff) and its child count, 72 bytes
  // in all.
  Body& Node(std::int32_t mesh, std::uint32_t children) {
    bytes_.append(16 * sizeof(float), '\0');
    U32(static_cast<std::uint32_t>(mesh));
    return U32(children);
  }
  // A material with no maps.
  Body& BareMaterial() {
    for (std::uint32_t k = 0; k < brisnel::MAP_KIND_COUNT; ++k) U32(0);
    return *this;
  }

  // Wraps the body in the magic, version and kind as 32-bit words, the 64-bit total length, the
  // body and the end mark. total counts the 20-byte header and the 4-byte mark, so an empty body
  // gives 24. version and end can be set wrong for a test.
  std::string Record(std::uint32_t kind, std::uint32_t version = brisnel::kImportedModelVersion,
                     std::uint32_t end = brisnel::kImportedModelEndMark) const {
    std::string out;
    auto put32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    put32(brisnel::kImportedModelMagic);
    put32(version);
    put32(kind);
    const std::uint64_t total = 20 + bytes_.size() + 4;
    out.append(reinterpret_cast<const char*>(&total), 8);
    out += bytes_;
    put32(end);
    return out;
  }
  // Kind 1 is a model; the tests build failures with Record(2).
  std::string Model() const { return Record(1); }

 private:
  std::string bytes_;
};

// The meshes of most hand-made models: one of three vertices and one
// triangle.
Body OneTriangle() {
  Body body;
  // One mesh: material 0, three zero vertices and the indices 0, 1, 2.
  body.U32(1).U32(0).U32(3).Vertices(3).U32(3).U32(0).U32(1).U32(2);
  return body;
}

// Adds a material count of 0, so what a test appends next is the node count.
Body NoMaterials() { return OneTriangle().U32(0); }

TEST(ImportedModelTest, AModelComesBackWithEveryField) {
  const ImportedModel model = RichModel();
  ImportedModel decoded;
  // Starts non-empty so the test sees that success clears the message.
  std::string text = "stale";
  ASSERT_EQ(DecodeImportedModel(EncodeImportedModel(model), kBudget, &decoded, &text),
            DecodeResult::kModel)
      << text;
  EXPECT_EQ(text, "");
  ExpectSameModel(decoded, model);
}

TEST(ImportedModelTest, AFailureComesBackWithItsMessage) {
  const std::string message = "Couldn't import model \"a.fbx\": FBX-DOM unexpected end";
  ImportedModel model = RichModel();
  std::string text;
  ASSERT_EQ(DecodeImportedModel(EncodeImportFailure(message), kBudget, &model, &text),
            DecodeResult::kFailure);
  EXPECT_EQ(text, message);
  // The model is not touched.
  EXPECT_EQ(model.meshes.size(), 2u);

  // A message past the bound is cut to it, and still comes back.
  const std::string long_message(brisnel::kMaxImportFailureMessageBytes + 10, 'm');
  ASSERT_EQ(DecodeImportedModel(EncodeImportFailure(long_message), kBudget, &model, &text),
            DecodeResult::kFailure);
  EXPECT_EQ(text, long_message.substr(0, brisnel::kMaxImportFailureMessageBytes));
}

// Every proper prefix of a model and of a failure, from empty to one byte short, must be refused
// as cut short with nothing put into the model.
TEST(ImportedModelTest, AResultCutShortAtAnyLengthIsRefused) {
  for (const std::string& whole :
       {EncodeImportedModel(RichModel()), EncodeImportFailure("Couldn't import model \"x\"")}) {
    for (std::size_t length = 0; length < whole.size(); ++length) {
      ImportedModel model;
      std::string text;
      ASSERT_EQ(
          DecodeImportedModel(std::string_view(whole).substr(0, length), kBudget, &model, &text),
          DecodeResult::kInvalid)
          << length;
      EXPECT_NE(text.find("cut short"), std::string::npos) << length << ": " << text;
      EXPECT_TRUE(model.meshes.empty() && model.nodes.empty());
    }
  }
}

TEST(ImportedModelTest, TheDeclaredLengthIsReadOnceTheHeaderHasCome) {
  const std::string whole = EncodeImportedModel(RichModel());
  // Fewer than 20 bytes hold no whole header, so no length is known yet and 0 comes back. From 20
  // bytes on, the total field gives the whole record's size.
  for (std::size_t length = 0; length < 20; ++length) {
    EXPECT_EQ(brisnel::DeclaredRecordBytes(std::string_view(whole).substr(0, length)), 0u)
        << length;
  }
  EXPECT_EQ(brisnel::DeclaredRecordBytes(std::string_view(whole).substr(0, 20)), whole.size());
  EXPECT_EQ(brisnel::DeclaredRecordBytes(whole), whole.size());
  std::string not_a_record = whole;
  // Flipping a bit of the first byte breaks the magic, which also yields 0.
  not_a_record[0] ^= 1;
  EXPECT_EQ(brisnel::DeclaredRecordBytes(not_a_record), 0u);
}

TEST(ImportedModelTest, BytesLeftOverAreRefused) {
  ImportedModel model;
  std::string text;
  EXPECT_EQ(DecodeImportedModel(EncodeImportedModel(RichModel()) + "x", kBudget, &model, &text),
            DecodeResult::kInvalid);
  // The appended byte lies past the announced length.
  EXPECT_EQ(text.find("1 bytes left over"), 0u) << text;

  // Inside the announced length: after the nodes, after a failure's message.
  Body model_body = NoMaterials();
  // One node of mesh 0 with no children makes the model whole, so the trailing 9 is 4 bytes the
  // decoder has no use for.
  model_body.U32(1).Node(0, 0).U32(9);
  EXPECT_EQ(DecodeImportedModel(model_body.Model(), kBudget, &model, &text),
            DecodeResult::kInvalid);
  EXPECT_EQ(text, "4 bytes left over after the nodes");
  Body failure_body;
  // The failure's message "why", followed by a stray 32-bit word.
  failure_body.Text("why").U32(0);
  EXPECT_EQ(DecodeImportedModel(failure_body.Record(2), kBudget, &model, &text),
            DecodeResult::kInvalid);
  EXPECT_EQ(text, "4 bytes left over after the failure's message");
}

// Each hand-made record is wrong in one way; the decoder says which, and a
// count far past the bytes is refused before anything is sized by it (an
// allocation of the size it claims, tens or hundreds of gigabytes, would end
// the suite).
TEST(ImportedModelTest, ARecordThatLiesOrBreaksARuleIsRefused) {
  // One byte past the bound: 4097 against the 4096 the message names.
  const std::string long_path(brisnel::kMaxImportedPathBytes + 1, 'p');
  // Each "at least" figure is the count times the fewest bytes one element takes: 12 per mesh
  // (material, vertex count, index count), 72 per vertex, 4 per index or texture path, 24 per
  // material (a path count for each map kind), and 72 per node. For example, 2147483647 meshes
  // give 25769803764. The tree cases list nodes in pre-order: "a second root" closes after node 0,
  // and in "a tree that does not close" node 2 still wants a child when the nodes run out.
  const struct {
    const char* name;
    std::string bytes;
    std::string problem;
  } cases[] = {
      {"mesh count", Body().U32(0x7fffffff).Model(),
       "claims 2147483647 meshes (at least 25769803764 bytes) with only 0 bytes left"},
      {"vertex count", Body().U32(1).U32(0).U32(0xffffffff).U32(0).Model(),
       "claims 4294967295 vertices (at least 309237645240 bytes) with only 4 bytes left"},
      {"index count", Body().U32(1).U32(0).U32(0).U32(0xfffffffc).Model(),
       "claims 4294967292 indices (at least 17179869168 bytes) with only 0 bytes left"},
      {"indices not in threes",
       Body().U32(1).U32(0).U32(3).Vertices(3).U32(4).U32(0).U32(1).U32(2).U32(0).Model(),
       "mesh 0 has 4 indices, not whole triangles"},
      {"index past the vertices",
       Body().U32(1).U32(0).U32(3).Vertices(3).U32(3).U32(0).U32(1).U32(3).Model(),
       "mesh 0 has index 3 with only 3 vertices"},
      {"material count", OneTriangle().U32(0x10000000).Model(),
       "claims 268435456 materials (at least 6442450944 bytes) with only 0 bytes left"},
      {"path count",
       OneTriangle().U32(1).U32(0).U32(0x40000000).U32(0).U32(0).U32(0).U32(0).Model(),
       "claims 1073741824 texture paths (at least 4294967296 bytes) with only 16 bytes left"},
      {"path past its bound",
       OneTriangle().U32(1).U32(1).Text(long_path).U32(0).U32(0).U32(0).U32(0).Model(),
       "a texture path of 4097 bytes is longer than the 4096 allowed"},
      {"empty path", OneTriangle().U32(1).U32(1).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).Model(),
       "an empty texture path"},
      {"path past the bytes",
       OneTriangle().U32(1).U32(1).U32(100).U32(0).U32(0).U32(0).U32(0).U32(0).Model(),
       "a texture path of 100 bytes with only 20 bytes left"},
      {"node count", NoMaterials().U32(0x7fffffff).Model(),
       "claims 2147483647 nodes (at least 154618822584 bytes) with only 0 bytes left"},
      {"no nodes", NoMaterials().U32(0).Model(), "has no root node"},
      {"node mesh past the meshes", NoMaterials().U32(1).Node(1, 0).Model(),
       "node 0 names mesh 1 of 1"},
      {"node mesh below -1", NoMaterials().U32(1).Node(-2, 0).Model(), "node 0 names mesh -2 of 1"},
      {"children past the end", NoMaterials().U32(2).Node(-1, 2).Node(0, 0).Model(),
       "node 0 has children past the last of the 2 nodes"},
      {"a tree that does not close",
       NoMaterials().U32(3).Node(-1, 1).Node(-1, 1).Node(0, 1).Model(),
       "node 2 has children past the last of the 3 nodes"},
      {"a second root", NoMaterials().U32(2).Node(-1, 0).Node(0, 0).Model(),
       "node 1 is outside the tree, which closed before it"},
      {"child counts past the count", NoMaterials().U32(2).Node(-1, 0xffffffff).Node(0, 0).Model(),
       "node 0 has children past the last of the 2 nodes"},
      {"cut short inside", Body().U32(1).U32(0).U32(1).Vertices(1).Model(),
       "cut short in indices: 4 bytes needed, 0 left"},
      {"wrong version", Body().Record(1, 2), "an importer result of version 2, not 1"},
      {"unknown kind", Body().Record(3), "of unknown kind 3"},
      {"no end mark", Body().Record(1, 1, 0), "does not end with the end mark"},
      {"failure without a message", Body().Text("").Record(2), "a failure without a message"},
      {"failure past its bound",
       Body().Text(std::string(brisnel::kMaxImportFailureMessageBytes + 1, 'm')).Record(2),
       "the failure's message of 65537 bytes is longer than the 65536 allowed"},
      {"wrong mark", std::string(24, 'z'), "not an importer result (wrong mark)"},
  };
  for (const auto& c : cases) {
    ImportedModel model;
    std::string text;
    EXPECT_EQ(DecodeImportedModel(c.bytes, kBudget, &model, &text), DecodeResult::kInvalid)
        << c.name;
    EXPECT_EQ(text, c.problem) << c.name;
    // A refused record leaves the model as it was given, empty.
    EXPECT_TRUE(model.meshes.empty() && model.nodes.empty()) << c.name;
  }
}

TEST(ImportedModelTest, AnAnnouncedLengthThatDoesNotMatchIsRefused) {
  std::string bytes = EncodeImportedModel(RichModel());
  const std::uint64_t claimed = std::numeric_limits<std::uint64_t>::max();
  // Offset 12 is the 64-bit total after the magic, version and kind. Claiming the maximum there
  // makes the record cut short.
  std::memcpy(bytes.data() + 12, &claimed, sizeof(claimed));
  ImportedModel model;
  std::string text;
  EXPECT_EQ(DecodeImportedModel(bytes, kBudget, &model, &text), DecodeResult::kInvalid);
  EXPECT_EQ(text, "cut short: " + std::to_string(bytes.size()) + " of the " +
                      std::to_string(claimed) + " bytes it announces");
  // 23 is one less than the 24 bytes of an empty record, header plus end mark.
  const std::uint64_t too_few = 23;
  std::memcpy(bytes.data() + 12, &too_few, sizeof(too_few));
  EXPECT_EQ(DecodeImportedModel(bytes, kBudget, &model, &text), DecodeResult::kInvalid);
  EXPECT_EQ(text, "announces 23 bytes, too few for a result");
}

// The tree is checked without recursion: a chain as deep as its bytes allow
// would overflow a recursive check's stack.
TEST(ImportedModelTest, ADeepChainOfNodesIsOneTree) {
  ImportedModel model;
  constexpr std::uint32_t kDepth = 200000;
  model.nodes.resize(kDepth);
  // Every node but the last has one child, so the chain is 200000 deep.
  for (std::uint32_t n = 0; n + 1 < kDepth; ++n) model.nodes[n].children = 1;
  ImportedModel decoded;
  std::string text;
  ASSERT_EQ(DecodeImportedModel(EncodeImportedModel(model), kBudget, &decoded, &text),
            DecodeResult::kModel)
      << text;
  ExpectSameModel(decoded, model);
}

// The heap in use now, as the allocator counts it: with its own overhead, or
// under the sanitizer the bytes asked for.
std::uint64_t HeapInUse() {
#ifdef BRISNEL_ADDRESS_SANITIZER
  return __sanitizer_get_current_allocated_bytes();
#else
  // In glibc's mallinfo2, uordblks counts bytes in chunks allocated from the heap arenas and
  // hblkhd counts bytes in blocks mapped separately, so large vectors are counted too.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// The least budget a record decodes in is what its model really takes of
// the heap, for every kind of element and whether it is small or mapped
// apart; one byte less is refused before the model is made.
TEST(ImportedModelTest, TheBudgetIsWhatTheModelTakes) {
  // The cases cover thousands of one-vertex meshes beside one of 3000 vertices and 30000 indices
  // (all of value 2), thousands of texture paths of 16, 9 and 3000 characters, and a 30000-node
  // chain. Each case has nodes, since a model without any is refused as having no root node.
  ImportedModel meshes;
  meshes.meshes.resize(3000);
  for (ImportedMesh& mesh : meshes.meshes) mesh.vertices.resize(1);
  meshes.meshes[7].vertices.resize(3000);
  meshes.meshes[7].indices.assign(30000, 2);
  meshes.nodes.resize(1);
  ImportedModel paths;
  paths.materials.resize(2);
  paths.materials[0].maps[brisnel::MAP_DIFFUSE].assign(3000, "0123456789abcdef");
  paths.materials[1].maps[brisnel::MAP_NORMALS].assign(3000, "short.png");
  paths.materials[1].maps[brisnel::MAP_AMBIENT].assign(3, std::string(3000, 'p'));
  paths.nodes.resize(1);
  ImportedModel nodes;
  nodes.nodes.resize(30000);
  for (std::uint32_t n = 0; n + 1 < 30000; ++n) nodes.nodes[n].children = 1;
  const struct {
    const char* name;
    ImportedModel model;
  } cases[] = {{"a rich model", RichModel()},
               {"meshes of one vertex and one of many", meshes},
               {"paths long, short and in place", paths},
               {"a chain of nodes", nodes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = EncodeImportedModel(c.model);
    std::string text;
    std::uint64_t least = 0;
    // A binary search for the least budget not refused as too large. Budgets below least are known
    // to be too large, and most is known to pass. The midpoint is least + (most - least) / 2, and
    // the loop ends with least == most. Any result other than kTooLarge counts as passing here;
    // the ASSERT after the loop requires kModel.
    for (std::uint64_t most = kBudget; least < most;) {
      const std::uint64_t budget = least + (most - least) / 2;
      ImportedModel model;
      if (DecodeImportedModel(bytes, budget, &model, &text) == DecodeResult::kTooLarge) {
        least = budget + 1;
      } else {
        most = budget;
      }
    }
    ImportedModel model;
    // The heap is read just before and after the decode, so taken is what the decoded model holds.
    const std::uint64_t before = HeapInUse();
    ASSERT_EQ(DecodeImportedModel(bytes, least, &model, &text), DecodeResult::kModel) << text;
    const std::uint64_t taken = HeapInUse() - before;
    // The budget the decoder asks for never falls short of what the model takes. For example, at a
    // least of 1 MiB, the slack allowed below is 16384 + 4096 = 20480 bytes.
    EXPECT_LE(taken, least);
#ifndef BRISNEL_ADDRESS_SANITIZER
    // Nor is much more asked than is taken: a real model is not refused.
    EXPECT_LE(least - taken, least / 64 + 4096) << "taken " << taken;
#endif
    ExpectSameModel(model, c.model);

    ImportedModel refused;
    // One byte under the least budget is refused as too large, with a message about the budget and
    // an empty model.
    EXPECT_EQ(DecodeImportedModel(bytes, least - 1, &refused, &text), DecodeResult::kTooLarge);
    EXPECT_NE(text.find("left in the budget"), std::string::npos) << text;
    EXPECT_TRUE(refused.meshes.empty() && refused.nodes.empty());
  }
}

}  // namespace
