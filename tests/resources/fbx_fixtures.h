// FBX files for the model import tests: a small writer of binary and ASCII
// FBX, a tiny valid scene, the damaged files that bring Assimp 5.2 itself
// down (an assertion, an endless recursion, a stack overflow, a memory
// blow-up), a model exported as FBX by Assimp's own exporter, and a
// comparison of two imported scenes that holds between an OBJ and the FBX
// made from it.
#pragma once

#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace brisnel::testing {

// One property of a node record: its type code and its value's bytes as the
// binary file stores them (little-endian). An array keeps its elements'
// bytes before encoding, the element count it declares and its encoding (0
// as they are, 1 zlib).
struct FbxProperty {
  char type = 'I';
  std::string bytes;
  std::uint32_t count = 0;
  std::uint32_t encoding = 0;
};

FbxProperty FbxShort(std::int16_t value);         // Y
FbxProperty FbxBool(bool value);                  // C
FbxProperty FbxInt(std::int32_t value);           // I
FbxProperty FbxFloat(float value);                // F
FbxProperty FbxDouble(double value);              // D
FbxProperty FbxLong(std::int64_t value);          // L
FbxProperty FbxString(const std::string& value);  // S
FbxProperty FbxRaw(const std::string& bytes);     // R (binary only)
FbxProperty FbxFloats(const std::vector<float>& values, std::uint32_t encoding = 0);        // f
FbxProperty FbxDoubles(const std::vector<double>& values, std::uint32_t encoding = 0);      // d
FbxProperty FbxLongs(const std::vector<std::int64_t>& values, std::uint32_t encoding = 0);  // l
FbxProperty FbxInts(const std::vector<std::int32_t>& values, std::uint32_t encoding = 0);   // i
FbxProperty FbxBools(const std::vector<bool>& values, std::uint32_t encoding = 0);          // b
// An object's name: "name\0\1Class" in a binary file, "Class::name" in an
// ASCII one.
FbxProperty FbxObjectName(const std::string& object_class, const std::string& name);

// A node record. A node with children has a scope ({ } in ASCII, the
// nested list and its null record in binary); one without has none.
struct FbxNode {
  std::string name;
  std::vector<FbxProperty> properties;
  std::vector<FbxNode> children;
};

// The bytes of a binary FBX file of `version` with these top-level nodes:
// 7400 and earlier write 32-bit record offsets, 7500 and later 64-bit ones.
// The file ends with the null record; Assimp reads nothing past it, so the
// footer that real files add is left out.
std::string WriteBinaryFbx(const std::vector<FbxNode>& nodes, std::uint32_t version);
// The text of an ASCII FBX file with these top-level nodes. An array is a
// node's only property; raw bytes (R) have no ASCII form here.
std::string WriteAsciiFbx(const std::vector<FbxNode>& nodes);

// A valid scene: one quad (a Model, its Geometry with normals, UVs and one
// material, the Material with a diffuse texture) of FBX `version`.
std::vector<FbxNode> TinyFbxScene(std::uint32_t version = 7400);
// The same scene as an OBJ that names "tiny.mtl", and that material file.
std::string TinySceneObj();
std::string TinySceneMtl();

// Damaged files, each of which takes a process that imports it with Assimp
// 5.2 down. Never import them in the test process itself.
// Binary 7500: a record whose property list claims 2^64-1 bytes (Assimp's
// binary tokenizer asserts, and Debian's build aborts).
std::string FbxHugePropertyList();
// ASCII: a Model under the root that is also its own parent (the converter
// recurses without end).
std::string FbxSelfParentedModel();
// ASCII: Model A under the root, B under A and A under B.
std::string FbxModelsParentingEachOther();
// Scopes nested `depth` deep, well formed (Assimp's parser recurses twice a
// level and overflows a stack of 8 MiB between 22,000 and 24,000). The
// binary file is 7400.
std::string FbxNestedScopesAscii(int depth = 30'000);
std::string FbxNestedScopesBinary(int depth = 30'000);
// Binary 7400: the tiny scene, one of whose geometry's arrays is zlib-encoded
// and declares kFbxBombCount elements (Vertices one less, as coordinates come
// in threes) but holds only the scene's own (16 bytes of indices, 96 of
// coordinates). Assimp allocates the declared size before inflating (1 GiB
// of indices, 2 GiB of coordinates) and the mesh builder expands the indices
// further.
enum class FbxBombedArray { kVertices, kPolygonVertexIndex };
std::string FbxArrayBomb(FbxBombedArray array);
inline constexpr std::uint32_t kFbxBombCount = 1u << 28;

// The import the model loader runs: read with no flags, then post-process
// with CalcTangentSpace | Triangulate | GenNormals | FlipUVs. Null when
// Assimp fails (its error string says why).
const aiScene* ImportLikeLoader(Assimp::Importer* importer, const std::string& path);

// Reads `source` with Assimp (no post-processing) and writes it to `target`
// with Assimp's exporter, format "fbx" (binary 7500) or "fbxa" (ASCII).
// Assimp 5.2's binary exporter leaves out the null records that close nested
// lists, without which its own reader refuses the file: they are put back.
// Empty on success, else why not.
std::string ExportAsFbx(const std::string& source, const std::string& format,
                        const std::string& target);

// How the meshes of `actual` differ from those of `expected`, or an empty
// string when they do not: the same number of meshes, and mesh by mesh in
// order the same triangles (as a multiset, each triangle's corners taken in
// turn from any one of them; a corner is position, normal, first UV set,
// tangent and bitangent, each within `tolerance`), the same texture paths
// per texture type on its material, and the same world transforms of the
// nodes that hold it. Left out, as they differ between a model and its FBX
// and the loader does not depend on them: material indices (an OBJ has an
// unused default material first), names of the root node, vertex order and
// sharing.
std::string SceneDifference(const aiScene& expected, const aiScene& actual, float tolerance);

}  // namespace brisnel::testing
