// The FBX writers of the tests themselves: the bytes they lay out, the valid
// files Assimp imports as the OBJ they stand for, and the damage each damaged
// file carries. The damaged files are never imported here: they take the
// importing process down.
#include "tests/resources/fbx_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/resources/resource_fixtures.h"

namespace {

using namespace brisnel::testing;

// Reads size bytes starting at at as a little-endian unsigned number, from the last (most
// significant) byte down, shifting the sum left by 8 before each. For example, bytes 0x34 0x12
// with size 2 give 0x1234. The caller keeps at + size within bytes.
std::uint64_t ReadLe(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// The inverse of ReadLe: the low size bytes of value, least significant first, with any higher
// bytes dropped. For example, Le(7, 2) is 0x07 0x00.
std::string Le(std::uint64_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  return bytes;
}

// Decompresses one zlib stream into a buffer of room bytes, then trims the buffer to what
// uncompress reports written. Output that needs more than room fails the expectation, so callers
// pass a room just above what they expect and never a bomb's declared size.
std::string Inflate(const std::string& stream, std::size_t room) {
  std::string out(room, '\0');
  uLongf size = room;
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
            Z_OK);
  out.resize(size);
  return out;
}

// An array property of the record named `name`: its declared count,
// encoding and stored bytes.
struct StoredArray {
  char type = 0;
  std::uint32_t count = 0, encoding = 0;
  // The property's bytes as written, still compressed when encoding is 1. Their length is the
  // property's byte-length word.
  std::string stored;
};

// Finds the first record named name in a binary file and reads its first property as an array. The
// layout is a type byte, then 32-bit count, encoding and stored length, then the stored bytes, at
// 1, 5, 9 and 13 bytes past the type. word is the record offset width: 4 for 7400 files, 8 for
// 7500.
StoredArray FindArray(const std::string& file, const std::string& name, int word) {
  // Searches for the name field as the writer lays it out, a length byte followed by the name, and
  // takes the first match.
  const std::size_t at = file.find(static_cast<char>(name.size()) + name);
  StoredArray array;
  if (at == std::string::npos) {
    ADD_FAILURE() << "no record " << name;
    return array;
  }
  // The record's property count is the second of the three words before
  // its name.
  EXPECT_EQ(ReadLe(file, at - 2 * word, word), 1u) << name << " has one property";
  const std::size_t property = at + 1 + name.size();
  array.type = file[property];
  array.count = ReadLe(file, property + 1, 4);
  array.encoding = ReadLe(file, property + 5, 4);
  array.stored = file.substr(property + 13, ReadLe(file, property + 9, 4));
  return array;
}

// Lays out by hand the whole file expected for one record with three properties and one child of
// one property, and compares it byte for byte at both offset widths. Record end offsets are
// absolute positions in the file.
TEST(FbxWriterTest, BinaryRecordsHaveTheirVersionsWordsAndNullRecords) {
  for (const std::uint32_t version : {7400u, 7500u}) {
    const int word = version >= 7500 ? 8 : 4;
    const std::string file = WriteBinaryFbx(
        {{"Ab", {FbxInt(-2), FbxString("xy"), FbxDouble(0.5)}, {{"C", {FbxShort(7)}}}}}, version);

    const std::string header = std::string("Kaydara FBX Binary  \0\x1a\0", 23) + Le(version, 4);
    const std::string properties = "I" + Le(static_cast<std::uint32_t>(-2), 4) + "S" + Le(2, 4) +
                                   "xy" + "D" + std::string("\0\0\0\0\0\0\xe0\x3f", 8);
    // The child starts after the 27-byte header, the parent's three words, its length byte, its
    // two-letter name and its 21 bytes of properties (5 + 7 + 9). That puts it at 63 in a 7400
    // file and 75 in a 7500 one.
    const std::size_t child_at = header.size() + 3 * word + 3 + properties.size();
    // The child ends after its three words, "\x01C" and its Y property of a type byte and two
    // value bytes. Having no children, it has no null record, so it ends at 80 (7400) or 104
    // (7500).
    const std::size_t child_end = child_at + 3 * word + 2 + 3;
    // The parent ends after the null record that closes its nested list, 3 * word + 1 zero bytes:
    // 93 at 7400, 129 at 7500.
    const std::size_t parent_end = child_end + 3 * word + 1;
    // The two runs of zero bytes at the end are the null records closing the parent's list and
    // then the top level.
    const std::string expected =
        header + Le(parent_end, word) + Le(3, word) + Le(properties.size(), word) +
        "\x02"
        "Ab" +
        properties + Le(child_end, word) + Le(1, word) + Le(3, word) +
        "\x01"
        "C" +
        "Y" + Le(7, 2) + std::string(3 * word + 1, '\0') + std::string(3 * word + 1, '\0');
    EXPECT_EQ(file, expected) << version;
  }
}

TEST(FbxWriterTest, ArraysStoreTheirCountAndEncoding) {
  const std::vector<std::int32_t> values = {3, -1, 70000};
  // raw copies the vector's memory, which equals the file's little-endian element bytes on a
  // little-endian host.
  const std::string raw(reinterpret_cast<const char*>(values.data()), 12);
  for (const std::uint32_t encoding : {0u, 1u}) {
    const std::string file = WriteBinaryFbx({{"Ints", {FbxInts(values, encoding)}}}, 7400);
    const StoredArray array = FindArray(file, "Ints", 4);
    EXPECT_EQ(array.type, 'i');
    EXPECT_EQ(array.count, 3u);
    EXPECT_EQ(array.encoding, encoding);
    // 64 bytes of room is more than the 12 bytes the three ints inflate to.
    EXPECT_EQ(encoding == 1 ? Inflate(array.stored, 64) : array.stored, raw);
  }
}

TEST(FbxWriterTest, AsciiNodesArraysAndObjectNames) {
  const std::string text =
      WriteAsciiFbx({{"Model",
                      {FbxLong(3), FbxObjectName("Model", "a"), FbxString("Mesh")},
                      {{"Vertices", {FbxDoubles({0.5, 1, -2})}}, {"Version", {FbxInt(232)}}}}});
  EXPECT_EQ(text,
            "; FBX project file\n"
            "Model: 3, \"Model::a\", \"Mesh\" {\n"
            "\tVertices: *3 {\n"
            "\t\ta: 0.5,1,-2\n"
            "\t}\n"
            "\tVersion: 232\n"
            "}\n");
}

// The OBJ import is the reference: one mesh, with its quad triangulated into two faces. Each FBX
// form is written over the same tiny.fbx and must compare equal to it within 1e-6.
TEST(FbxFixturesTest, TinySceneImportsAsItsObj) {
  ScratchFolder folder;
  folder.Write("tiny.mtl", TinySceneMtl());
  // An Assimp::Importer owns the scene it returns, so obj_importer has to live until the last
  // comparison below.
  Assimp::Importer obj_importer;
  const aiScene* obj = ImportLikeLoader(&obj_importer, folder.Write("tiny.obj", TinySceneObj()));
  ASSERT_NE(obj, nullptr) << obj_importer.GetErrorString();
  ASSERT_EQ(obj->mNumMeshes, 1u);
  EXPECT_EQ(obj->mMeshes[0]->mNumFaces, 2u);

  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"binary 7400", WriteBinaryFbx(TinyFbxScene(7400), 7400)},
      {"binary 7500", WriteBinaryFbx(TinyFbxScene(7500), 7500)},
      {"ASCII", WriteAsciiFbx(TinyFbxScene())},
  };
  for (const auto& c : cases) {
    Assimp::Importer importer;
    const aiScene* fbx = ImportLikeLoader(&importer, folder.Write("tiny.fbx", c.file));
    ASSERT_NE(fbx, nullptr) << c.name << ": " << importer.GetErrorString();
    EXPECT_EQ(SceneDifference(*obj, *fbx, 1e-6f), "") << c.name;
  }
}

// Reads the arena OBJ at a path relative to the working directory. With more than one mesh, mesh
// order, per-mesh textures and node transforms all take part in the comparison. The files written
// by both exporter formats must import to the same scene.
TEST(FbxFixturesTest, ArenaExportedAsFbxImportsAsTheObj) {
  const std::string arena = "../../models/arena/arena.obj";
  Assimp::Importer obj_importer;
  const aiScene* obj = ImportLikeLoader(&obj_importer, arena);
  ASSERT_NE(obj, nullptr) << obj_importer.GetErrorString();
  ASSERT_GT(obj->mNumMeshes, 1u);

  ScratchFolder folder;
  for (const std::string format : {"fbx", "fbxa"}) {
    const std::string path = folder.path() + "arena_" + format + ".fbx";
    ASSERT_EQ(ExportAsFbx(arena, format, path), "") << format;
    Assimp::Importer importer;
    const aiScene* fbx = ImportLikeLoader(&importer, path);
    ASSERT_NE(fbx, nullptr) << format << ": " << importer.GetErrorString();
    EXPECT_EQ(SceneDifference(*obj, *fbx, 1e-6f), "") << format;
  }
}

// Each case changes the tiny OBJ or its MTL in one way and expects SceneDifference, at a tolerance
// of 1e-3, to report a text containing the given phrase. Every change made is larger than that
// tolerance: the smallest moves a coordinate by 0.01. The turned-over case reverses the order of
// the face's corners, so its triangles wind the other way.
TEST(FbxFixturesTest, SceneDifferenceSeesWhatTheLoaderWouldTakeDifferently) {
  ScratchFolder folder;
  folder.Write("tiny.mtl", TinySceneMtl());
  Assimp::Importer tiny_importer;
  const aiScene* tiny = ImportLikeLoader(&tiny_importer, folder.Write("tiny.obj", TinySceneObj()));
  ASSERT_NE(tiny, nullptr) << tiny_importer.GetErrorString();

  const std::string obj = TinySceneObj();
  // Returns the OBJ with the first occurrence of from replaced by to. A missing pattern is
  // reported as a failure first, since replace at npos throws std::out_of_range.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = obj;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const struct {
    const char* name;
    std::string obj;
    std::string mtl;
    const char* difference;
  } cases[] = {
      {"a corner moved", replaced("v 1.000000 0.000000 1.000000", "v 1.000000 0.000000 1.01"),
       TinySceneMtl(), "has no triangle like"},
      {"a UV moved", replaced("vt 1.000000 1.000000", "vt 1.000000 0.9"), TinySceneMtl(),
       "has no triangle like"},
      {"turned over", replaced("f 1/1/1 2/2/1 3/3/1 4/4/1", "f 4/4/1 3/3/1 2/2/1 1/1/1"),
       TinySceneMtl(), "has no triangle like"},
      {"another texture", obj, "newmtl tiny\nmap_Kd textures/other.png\n",
       "a material of other texture paths"},
      {"a second object", obj + "o more\nf 1/1/1 2/2/1 3/3/1\n", TinySceneMtl(),
       "2 meshes instead of 1"},
      {"one triangle only", replaced("f 1/1/1 2/2/1 3/3/1 4/4/1", "f 1/1/1 2/2/1 3/3/1"),
       TinySceneMtl(), "has 1 triangles instead of 2"},
  };
  for (const auto& c : cases) {
    // Each case rewrites tiny.mtl, because the changed OBJ still names it. tiny was imported
    // earlier, so it keeps the original material.
    folder.Write("tiny.mtl", c.mtl);
    Assimp::Importer importer;
    const aiScene* other = ImportLikeLoader(&importer, folder.Write("other.obj", c.obj));
    ASSERT_NE(other, nullptr) << c.name << ": " << importer.GetErrorString();
    EXPECT_NE(SceneDifference(*tiny, *other, 1e-3f).find(c.difference), std::string::npos)
        << c.name << ": " << SceneDifference(*tiny, *other, 1e-3f);
  }
}

TEST(FbxFixturesTest, HugePropertyListClaimsAllOfMemory) {
  const std::string file = FbxHugePropertyList();
  EXPECT_EQ(file.size(), 83u);
  EXPECT_EQ(file.substr(0, 18), "Kaydara FBX Binary");
  // The version sits right after the 23-byte magic, and the one record's three 8-byte words follow
  // at 27, 35 and 43. Its end, 58 of the 83 bytes, leaves room only for the top level's closing
  // null record of 3 * 8 + 1 = 25 bytes.
  EXPECT_EQ(ReadLe(file, 23, 4), 7500u);
  // The one record ends inside the file and has one property, whose list
  // claims 2^64-1 bytes.
  EXPECT_EQ(ReadLe(file, 27, 8), file.size() - 25);
  EXPECT_EQ(ReadLe(file, 35, 8), 1u);
  EXPECT_EQ(ReadLe(file, 43, 8), ~std::uint64_t{0});
}

// Connections read as child id then parent id, with 0 the root. In "self", model 1 hangs under the
// root and under itself. In "each other", 1 is under the root and under 2, and 2 is under 1.
// Counting every "C: " line shows that no other connection is present.
TEST(FbxFixturesTest, ModelsAreTheirOwnAncestors) {
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> connections;
  } cases[] = {
      {"self", FbxSelfParentedModel(), {"C: \"OO\", 1, 0\n", "C: \"OO\", 1, 1\n"}},
      {"each other",
       FbxModelsParentingEachOther(),
       {"C: \"OO\", 1, 0\n", "C: \"OO\", 2, 1\n", "C: \"OO\", 1, 2\n"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountOccurrences(c.file, "C: "), static_cast<int>(c.connections.size())) << c.name;
    for (const std::string& connection : c.connections) {
      EXPECT_EQ(CountOccurrences(c.file, connection), 1) << c.name << ": " << connection;
    }
  }
}

TEST(FbxFixturesTest, NestedScopesReachTheirDepth) {
  const int depth = 30'000;
  const std::string text = FbxNestedScopesAscii();
  int level = 0, deepest = 0;
  for (const char c : text) {
    // A running balance of braces: its peak is the nesting depth, and it must end at 0 for every
    // scope to close.
    level += c == '{' ? 1 : c == '}' ? -1 : 0;
    deepest = std::max(deepest, level);
  }
  EXPECT_EQ(deepest, depth);
  EXPECT_EQ(level, 0);

  // Each binary record holds the next one right after its name and ends
  // with the null record after it; the innermost holds nothing.
  const std::string file = FbxNestedScopesBinary();
  EXPECT_EQ(ReadLe(file, 23, 4), 7400u);
  // Records start after the 27-byte header. A 7400 record's three 4-byte words, its length byte
  // and its one-letter name N take 14 bytes, after which its child begins.
  std::size_t at = 27;
  std::uint64_t enclosing_end = file.size();  // the top level closes with a null record too
  int records = 0;
  // An end offset of 0 marks a null record. The first one met closes the innermost record's
  // parent, since the innermost holds nothing and so has no null record of its own.
  while (ReadLe(file, at, 4) != 0) {
    const std::uint64_t end = ReadLe(file, at, 4);
    // Each record ends 13 bytes before the record around it, that gap being the null record that
    // closes the enclosing list. For example, with depth 2 and a file of 81 bytes, the outer
    // record ends at 68 and the inner at 55.
    ASSERT_EQ(end, enclosing_end - 13) << records;
    ASSERT_EQ(file.substr(at + 12, 2), "\x01N") << records;
    enclosing_end = end;
    at += 14;
    ++records;
  }
  EXPECT_EQ(records, depth);
  // The innermost record ends right where its header ends, as it holds nothing.
  EXPECT_EQ(enclosing_end, at);
}

TEST(FbxFixturesTest, BombArraysDeclareFarMoreThanTheyHold) {
  const struct {
    FbxBombedArray array;
    const char* name;
    char type;
    std::uint32_t count;
    std::size_t holds;
  } cases[] = {
      {FbxBombedArray::kPolygonVertexIndex, "PolygonVertexIndex", 'i', 1u << 28, 16},
      {FbxBombedArray::kVertices, "Vertices", 'd', (1u << 28) - 1, 96},
  };
  for (const auto& c : cases) {
    const std::string file = FbxArrayBomb(c.array);
    EXPECT_EQ(ReadLe(file, 23, 4), 7400u);
    const StoredArray array = FindArray(file, c.name, 4);
    EXPECT_EQ(array.type, c.type) << c.name;
    EXPECT_EQ(array.count, c.count) << c.name;
    EXPECT_EQ(array.encoding, 1u) << c.name;
    // With only 1024 bytes of room, inflating shows what each array really holds: 4 indices (16
    // bytes) or 12 coordinates (96 bytes). Their declared counts, meanwhile, are 2^28 and 2^28 -
    // 1.
    EXPECT_EQ(Inflate(array.stored, 1024).size(), c.holds) << c.name;
    EXPECT_LT(file.size(), 4096u) << c.name;
  }
}

}  // namespace
