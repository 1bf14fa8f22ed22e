/*
 * Builds FBX test files by hand from trees of FbxNode, whose typed FbxProperty values hold their
 * payload bytes in host order, and writes them either as binary records or as ASCII text. Binary
 * records start as three blank size words, get their name, properties and children, and then have
 * the words patched, using 4-byte words before version 7500 and 8-byte words from it on. The named
 * builders give a small textured quad scene, with matching OBJ and MTL text, and files whose
 * links, nesting depth or declared sizes push a reader to its limits. ExportAsFbx sends a scene
 * through Assimp's exporter and re-closes its nested lists, while ImportLikeLoader and
 * SceneDifference read two files the loader's way and report the first way their scenes differ.
 */
#include "tests/resources/fbx_fixtures.h"

#include <assimp/postprocess.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <assimp/Exporter.hpp>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace brisnel::testing {
namespace {

// Appends the low `bytes` bytes of value, least significant first, and drops any higher ones;
// 0x1234 with 4 bytes gives 34 12 00 00.
void AppendLe(std::string* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

// Overwrites in place, in the same byte order as AppendLe; the caller must make sure at + bytes
// fits, since operator[] does no check.
void PutLe(std::string* out, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) (*out)[at + i] = static_cast<char>(value >> (8 * i));
}

// The object's raw memory in host byte order, so T has to be trivially copyable.
template <class T>
std::string BytesOf(const T& value) {
  std::string bytes(sizeof(T), '\0');
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

FbxProperty Scalar(char type, std::string bytes) { return FbxProperty{type, std::move(bytes)}; }

// count holds the number of elements, not bytes, and the raw bytes are only deflated at write
// time, and only when encoding is 1.
template <class T>
FbxProperty Array(char type, const std::vector<T>& values, std::uint32_t encoding) {
  FbxProperty property{type, std::string(), static_cast<std::uint32_t>(values.size()), encoding};
  for (const T& value : values) property.bytes += BytesOf(value);
  return property;
}

// compressBound gives the worst-case size, and compress2 at level 9 shrinks `size` to what it
// actually used; a zlib error is only recorded as a test failure.
std::string Deflate(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  const int result = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                               reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9);
  EXPECT_EQ(result, Z_OK);
  out.resize(size);
  return out;
}

// The 23-byte magic holds NULs, so its length is passed explicitly; with the 4-byte version after
// it, the first record always starts at offset 27.
std::string BinaryHeader(std::uint32_t version) {
  std::string out("Kaydara FBX Binary  \0\x1a\0", 23);
  AppendLe(&out, version, 4);
  return out;
}

// Writes the one-byte type code and then its payload: a 4-byte length for S and R, and count,
// encoding and stored length for arrays. Scalars are written bare because their type fixes their
// size.
void WriteBinaryProperty(std::string* out, const FbxProperty& property) {
  out->push_back(property.type);
  switch (property.type) {
    case 'S':
    case 'R':
      AppendLe(out, property.bytes.size(), 4);
      *out += property.bytes;
      break;
    case 'f':
    case 'd':
    case 'l':
    case 'i':
    case 'b': {
      // The array header takes its count from property.count rather than from the bytes, which is
      // what lets FbxArrayBomb declare more elements than it stores.
      const std::string stored = property.encoding == 1 ? Deflate(property.bytes) : property.bytes;
      AppendLe(out, property.count, 4);
      AppendLe(out, property.encoding, 4);
      AppendLe(out, stored.size(), 4);
      *out += stored;
      break;
    }
    default:
      *out += property.bytes;
  }
}

// A record: its end offset (from the file's start), property count and
// property list length, each of `word` bytes, its name, its properties, and
// when it has children, them and a null record.
void WriteBinaryRecord(std::string* out, const FbxNode& node, int word) {
  // The three words are reserved here and filled in at the end, once the record's size is known.
  const std::size_t start = out->size();
  out->append(3 * word, '\0');
  // The name's length is a single byte. For version 7400, a leaf "N" with one FbxInt takes 12 + 1
  // + 1 + 5 = 19 bytes.
  out->push_back(static_cast<char>(node.name.size()));
  *out += node.name;
  const std::size_t properties_start = out->size();
  for (const FbxProperty& property : node.properties) WriteBinaryProperty(out, property);
  const std::size_t properties_end = out->size();
  if (!node.children.empty()) {
    for (const FbxNode& child : node.children) WriteBinaryRecord(out, child, word);
    // The null record closing the children is three zero words plus a zero name length.
    out->append(3 * word + 1, '\0');
  }
  // out already holds the header, so the end offset counts from the start of the file, not of the
  // record.
  PutLe(out, start, out->size(), word);
  PutLe(out, start + word, node.properties.size(), word);
  PutLe(out, start + 2 * word, properties_end - properties_start, word);
}

// Version 7500 and later use 64-bit size words.
int WordSize(std::uint32_t version) { return version >= 7500 ? 8 : 4; }

// Joins the elements with commas; if the bytes end in a partial element, that tail is skipped.
template <class T>
std::string ArrayText(const std::string& bytes, const char* format) {
  std::string text;
  char number[40];
  for (std::size_t at = 0; at + sizeof(T) <= bytes.size(); at += sizeof(T)) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    std::snprintf(number, sizeof(number), format, value);
    if (at > 0) text += ',';
    text += number;
  }
  return text;
}

// The text form of one property. An S holding the "\0\x01" separator is written back to front, so
// "m1\0\x01Model" becomes "Model::m1".
std::string AsciiValue(const FbxProperty& property) {
  char number[40];
  switch (property.type) {
    case 'Y':
      return std::to_string(*reinterpret_cast<const std::int16_t*>(property.bytes.data()));
    case 'C':
      // Booleans are shown as T or F.
      return property.bytes[0] != 0 ? "T" : "F";
    case 'I':
      return std::to_string(*reinterpret_cast<const std::int32_t*>(property.bytes.data()));
    case 'L':
      return std::to_string(*reinterpret_cast<const std::int64_t*>(property.bytes.data()));
    case 'F':
      std::snprintf(number, sizeof(number), "%.9g",
                    *reinterpret_cast<const float*>(property.bytes.data()));
      return number;
    case 'D':
      std::snprintf(number, sizeof(number), "%.17g",
                    *reinterpret_cast<const double*>(property.bytes.data()));
      return number;
    case 'S': {
      const std::size_t separator = property.bytes.find(std::string("\0\x01", 2));
      if (separator == std::string::npos) return '"' + property.bytes + '"';
      return '"' + property.bytes.substr(separator + 2) +
             "::" + property.bytes.substr(0, separator) + '"';
    }
    case 'f':
      return ArrayText<float>(property.bytes, "%.9g");
    case 'd':
      return ArrayText<double>(property.bytes, "%.17g");
    case 'i':
      return ArrayText<std::int32_t>(property.bytes, "%d");
    case 'l':
      return ArrayText<std::int64_t>(property.bytes, "%lld");
    case 'b':
      return ArrayText<std::uint8_t>(property.bytes, "%u");
    // R properties also land here, since raw bytes have no ASCII form.
    default:
      ADD_FAILURE() << "no ASCII form for FBX type " << property.type;
      return std::string();
  }
}

// Array type codes are lower case (f d l i b). S and R are upper case, so they count as scalars.
bool IsArray(const FbxProperty& property) { return std::islower(property.type) != 0; }

// Indents with one tab per depth. A node whose only property is an array is written as " *count {"
// with an "a:" line, and gives an ASCII Vertices node like "Vertices: *12 {".
void WriteAsciiNode(std::string* out, const FbxNode& node, int depth) {
  const std::string indent(depth, '\t');
  *out += indent + node.name + ":";
  if (node.properties.size() == 1 && IsArray(node.properties[0])) {
    *out += " *" + std::to_string(node.properties[0].count) + " {\n" + indent +
            "\ta: " + AsciiValue(node.properties[0]) + "\n" + indent + "}\n";
    // This form writes none of the node's children.
    return;
  }
  for (std::size_t i = 0; i < node.properties.size(); ++i) {
    *out += (i == 0 ? " " : ", ") + AsciiValue(node.properties[i]);
  }
  if (node.children.empty()) {
    *out += "\n";
    return;
  }
  *out += " {\n";
  for (const FbxNode& child : node.children) WriteAsciiNode(out, child, depth + 1);
  *out += indent + "}\n";
}

// The FBX version is written into the tree as an FbxInt.
FbxNode HeaderExtension(std::uint32_t version) {
  return {"FBXHeaderExtension",
          {},
          {{"FBXHeaderVersion", {FbxInt(1003)}}, {"FBXVersion", {FbxInt(version)}}}};
}

// An "OO" link from object to object, child first and then parent.
FbxNode Connection(std::int64_t child, std::int64_t parent) {
  return {"C", {FbxString("OO"), FbxLong(child), FbxLong(parent)}};
}

// The nodes of a file of Models with no geometry, joined as `links` (child,
// parent) say; 0 is the root.
std::vector<FbxNode> ModelTree(const std::vector<std::int64_t>& ids,
                               const std::vector<std::pair<std::int64_t, std::int64_t>>& links) {
  // Every model is named "m<id>", is of type Null and has Version 232. Links are written exactly
  // as given, so cyclic or repeated ones come through unchanged.
  FbxNode objects{"Objects"};
  for (std::int64_t id : ids) {
    objects.children.push_back(
        {"Model",
         {FbxLong(id), FbxObjectName("Model", "m" + std::to_string(id)), FbxString("Null")},
         {{"Version", {FbxInt(232)}}}});
  }
  FbxNode connections{"Connections"};
  for (const auto& [child, parent] : links)
    connections.children.push_back(Connection(child, parent));
  // The header always says 7400, whatever format the tree is written in.
  return {HeaderExtension(7400), objects, connections};
}

// Points the layer at index 0 of the element of this type, matching the FbxInt(0) each
// LayerElement node in TinyFbxScene carries.
FbxNode LayerElement(const std::string& type) {
  return {"LayerElement", {}, {{"Type", {FbxString(type)}}, {"TypedIndex", {FbxInt(0)}}}};
}

// The quad's corners, counter-clockwise seen from above (+y).
const std::vector<double> kQuadPositions = {-1, 0, 1, 1, 0, 1, 1, 0, -1, -1, 0, -1};
// One UV pair per corner, in the same order as the positions, so UVIndex 0..3 sends corner k to UV
// k.
const std::vector<double> kQuadUvs = {0, 0, 1, 0, 1, 1, 0, 1};

// Assimp 5.2's binary exporter leaves out the null record that must close
// each nested list, and its own reader then refuses the file ("block offset
// is out of range"). Copies the records up to `end` (or a null record) to
// `out` with those null records, and returns where the copy stopped.
std::size_t CopyRecordsClosed(const std::string& in, std::size_t at, std::size_t end, int word,
                              std::string* out) {
  // Reads one little-endian size word of `word` bytes at `from`.
  auto read = [&](std::size_t from) {
    std::uint64_t value = 0;
    for (int i = word - 1; i >= 0; --i)
      value = value << 8 | static_cast<std::uint8_t>(in[from + i]);
    return value;
  };
  // Stops when fewer bytes remain than a null record needs.
  while (at + 3 * word + 1 <= end) {
    const std::uint64_t record_end = read(at);
    // A null record ends the current list; returning the position just after it lets the caller
    // carry on from there.
    if (record_end == 0) return at + 3 * word + 1;
    // Properties end after the three words, the name-length byte, the name and the property list
    // length read from the third word.
    const std::size_t properties_end =
        at + 3 * word + 1 + static_cast<std::uint8_t>(in[at + 3 * word]) + read(at + 2 * word);
    // Turns down records that end before they start, run past their parent or have properties past
    // their own end; returning `end` ends the copy.
    if (record_end <= at || record_end > end || properties_end > record_end) {
      ADD_FAILURE() << "a record of the exported FBX file that does not fit at " << at;
      return end;
    }
    const std::size_t start = out->size();
    // Copies the header, name and properties as they are, so the count and list-length words stay
    // valid.
    out->append(in, at, properties_end - at);
    // Anything between the properties and the record's end is children. They are copied
    // recursively, and the null record is added after them.
    if (properties_end < record_end) {
      CopyRecordsClosed(in, properties_end, record_end, word, out);
      out->append(3 * word + 1, '\0');
    }
    // Added null records move everything after them, so the copied end offset, which points into
    // `in`, is replaced with the record's place in `out`.
    PutLe(out, start, out->size(), word);
    // Moves on to the next sibling in the input.
    at = record_end;
  }
  return at;
}

// A triangle corner as the loader takes it: position, normal, first UV set,
// tangent and bitangent (zero where the mesh has none).
struct Corner {
  // Components a mesh lacks are left as zero, so two meshes that both lack them still compare
  // equal.
  aiVector3D position, normal, uv, tangent, bitangent;
};
using Triangle = std::array<Corner, 3>;

// Each component is compared on its own against an absolute tolerance.
bool Near(const aiVector3D& a, const aiVector3D& b, float tolerance) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
         std::fabs(a.z - b.z) <= tolerance;
}

bool Near(const Corner& a, const Corner& b, float tolerance) {
  return Near(a.position, b.position, tolerance) && Near(a.normal, b.normal, tolerance) &&
         Near(a.uv, b.uv, tolerance) && Near(a.tangent, b.tangent, tolerance) &&
         Near(a.bitangent, b.bitangent, tolerance);
}

// The same corners in the same turn, starting from any of them.
bool SameTriangle(const Triangle& a, const Triangle& b, float tolerance) {
  for (int first = 0; first < 3; ++first) {
    if (Near(a[0], b[first], tolerance) && Near(a[1], b[(first + 1) % 3], tolerance) &&
        Near(a[2], b[(first + 2) % 3], tolerance)) {
      return true;
    }
  }
  return false;
}

std::string Text(const aiVector3D& v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// The mesh's triangles; false when it has a face that is not one.
bool Triangles(const aiMesh& mesh, std::vector<Triangle>* triangles) {
  const aiVector3D zero(0.0f, 0.0f, 0.0f);
  for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
    if (mesh.mFaces[f].mNumIndices != 3) return false;
    Triangle triangle;
    for (int k = 0; k < 3; ++k) {
      const unsigned int v = mesh.mFaces[f].mIndices[k];
      triangle[k] = {mesh.mVertices[v], mesh.HasNormals() ? mesh.mNormals[v] : zero,
                     mesh.HasTextureCoords(0) ? mesh.mTextureCoords[0][v] : zero,
                     mesh.HasTangentsAndBitangents() ? mesh.mTangents[v] : zero,
                     mesh.HasTangentsAndBitangents() ? mesh.mBitangents[v] : zero};
    }
    triangles->push_back(triangle);
  }
  return true;
}

// An empty string means the meshes agree.
std::string MeshDifference(const aiMesh& expected, const aiMesh& actual, float tolerance) {
  std::vector<Triangle> wanted, found;
  if (!Triangles(expected, &wanted) || !Triangles(actual, &found)) {
    return "has faces that are not triangles";
  }
  if (wanted.size() != found.size()) {
    return "has " + std::to_string(found.size()) + " triangles instead of " +
           std::to_string(wanted.size());
  }
  // Each expected triangle takes one found triangle like it; the search
  // starts at its own place, where the like one is when the order is kept.
  std::vector<bool> taken(found.size(), false);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    bool matched = false;
    for (std::size_t n = 0; n < found.size() && !matched; ++n) {
      // Wrapping from i means a mesh in the same order finds each match at n = 0; a shuffled order
      // can make the search quadratic.
      const std::size_t j = (i + n) % found.size();
      // A found triangle that is already taken cannot match a second expected one, so duplicated
      // triangles have to appear as often in both meshes.
      if (!taken[j] && SameTriangle(wanted[i], found[j], tolerance)) matched = taken[j] = true;
    }
    if (!matched) {
      return "has no triangle like the expected triangle " + std::to_string(i) + " at " +
             Text(wanted[i][0].position) + ", " + Text(wanted[i][1].position) + ", " +
             Text(wanted[i][2].position);
    }
  }
  return std::string();
}

// Per texture type, the material's texture paths in order.
std::vector<std::vector<std::string>> TexturePaths(const aiMaterial& material) {
  // One slot for each type from 0 to AI_TEXTURE_TYPE_MAX inclusive, so comparing the results
  // checks both the types and the order of paths.
  std::vector<std::vector<std::string>> paths(AI_TEXTURE_TYPE_MAX + 1);
  for (int type = 0; type <= AI_TEXTURE_TYPE_MAX; ++type) {
    const auto kind = static_cast<aiTextureType>(type);
    for (unsigned int i = 0; i < material.GetTextureCount(kind); ++i) {
      aiString path;
      material.GetTexture(kind, i, &path);
      paths[type].push_back(path.C_Str());
    }
  }
  return paths;
}

// Per mesh, the world transforms of the nodes that hold it, in the order of
// a depth-first walk.
void MeshPlaces(const aiNode& node, const aiMatrix4x4& parent,
                std::vector<std::vector<aiMatrix4x4>>* places) {
  // Assimp multiplies parent by child, so a node's world transform is its parent's world transform
  // times its own local one.
  const aiMatrix4x4 world = parent * node.mTransformation;
  for (unsigned int i = 0; i < node.mNumMeshes; ++i) {
    // Mesh indices outside the list are ignored.
    if (node.mMeshes[i] < places->size()) (*places)[node.mMeshes[i]].push_back(world);
  }
  for (unsigned int i = 0; i < node.mNumChildren; ++i)
    MeshPlaces(*node.mChildren[i], world, places);
}

bool Near(const aiMatrix4x4& a, const aiMatrix4x4& b, float tolerance) {
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      if (std::fabs(a[row][column] - b[row][column]) > tolerance) return false;
    }
  }
  return true;
}

}  // namespace

FbxProperty FbxShort(std::int16_t value) { return Scalar('Y', BytesOf(value)); }
// Stored as a single byte, 0 or 1.
FbxProperty FbxBool(bool value) { return Scalar('C', std::string(1, value ? 1 : 0)); }
FbxProperty FbxInt(std::int32_t value) { return Scalar('I', BytesOf(value)); }
FbxProperty FbxFloat(float value) { return Scalar('F', BytesOf(value)); }
FbxProperty FbxDouble(double value) { return Scalar('D', BytesOf(value)); }
FbxProperty FbxLong(std::int64_t value) { return Scalar('L', BytesOf(value)); }
// The 4-byte length is added at write time, not stored here.
FbxProperty FbxString(const std::string& value) { return Scalar('S', value); }
FbxProperty FbxRaw(const std::string& bytes) { return Scalar('R', bytes); }
FbxProperty FbxFloats(const std::vector<float>& values, std::uint32_t encoding) {
  return Array('f', values, encoding);
}
FbxProperty FbxDoubles(const std::vector<double>& values, std::uint32_t encoding) {
  return Array('d', values, encoding);
}
FbxProperty FbxLongs(const std::vector<std::int64_t>& values, std::uint32_t encoding) {
  return Array('l', values, encoding);
}
FbxProperty FbxInts(const std::vector<std::int32_t>& values, std::uint32_t encoding) {
  return Array('i', values, encoding);
}
// vector<bool> packs bits and has no bytes to copy, so each value is first widened to a byte.
FbxProperty FbxBools(const std::vector<bool>& values, std::uint32_t encoding) {
  std::vector<std::uint8_t> bytes(values.begin(), values.end());
  return Array('b', bytes, encoding);
}
// The binary form "name\0\x01class"; AsciiValue turns it back into "class::name".
FbxProperty FbxObjectName(const std::string& object_class, const std::string& name) {
  return FbxString(name + std::string("\0\x01", 2) + object_class);
}

// Writes the header, the top-level records and the null record closing the top list. No footer
// follows.
std::string WriteBinaryFbx(const std::vector<FbxNode>& nodes, std::uint32_t version) {
  std::string out = BinaryHeader(version);
  for (const FbxNode& node : nodes) WriteBinaryRecord(&out, node, WordSize(version));
  out.append(3 * WordSize(version) + 1, '\0');
  return out;
}

std::string WriteAsciiFbx(const std::vector<FbxNode>& nodes) {
  std::string out = "; FBX project file\n";
  for (const FbxNode& node : nodes) WriteAsciiNode(&out, node, 0);
  return out;
}

// Geometry 1001 hangs under model 1002, which hangs under the root. Material 1003 sits on the
// model, and texture 1004 is linked to the material's DiffuseColor by an "OP" link.
std::vector<FbxNode> TinyFbxScene(std::uint32_t version) {
  // ByPolygonVertex with Direct mapping needs one normal per corner, so 4 corners times 3 gives 12
  // doubles, all pointing up.
  const std::vector<double> normals = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
  // In PolygonVertexIndex the last corner of a polygon is stored as -(index + 1), so -4 closes the
  // quad at corner 3.
  FbxNode geometry{"Geometry",
                   {FbxLong(1001), FbxObjectName("Geometry", "quad"), FbxString("Mesh")},
                   {{"Vertices", {FbxDoubles(kQuadPositions)}},
                    {"PolygonVertexIndex", {FbxInts({0, 1, 2, -4})}},
                    {"LayerElementNormal",
                     {FbxInt(0)},
                     {{"MappingInformationType", {FbxString("ByPolygonVertex")}},
                      {"ReferenceInformationType", {FbxString("Direct")}},
                      {"Normals", {FbxDoubles(normals)}}}},
                    {"LayerElementUV",
                     {FbxInt(0)},
                     {{"MappingInformationType", {FbxString("ByPolygonVertex")}},
                      {"ReferenceInformationType", {FbxString("IndexToDirect")}},
                      {"UV", {FbxDoubles(kQuadUvs)}},
                      {"UVIndex", {FbxInts({0, 1, 2, 3})}}}},
                    {"LayerElementMaterial",
                     {FbxInt(0)},
                     {{"MappingInformationType", {FbxString("AllSame")}},
                      {"ReferenceInformationType", {FbxString("IndexToDirect")}},
                      {"Materials", {FbxInts({0})}}}},
                    {"Layer",
                     {FbxInt(0)},
                     {LayerElement("LayerElementNormal"), LayerElement("LayerElementUV"),
                      LayerElement("LayerElementMaterial")}}}};
  FbxNode model{"Model",
                {FbxLong(1002), FbxObjectName("Model", "quad"), FbxString("Mesh")},
                {{"Version", {FbxInt(232)}}}};
  FbxNode material{"Material",
                   {FbxLong(1003), FbxObjectName("Material", "tiny"), FbxString("")},
                   {{"ShadingModel", {FbxString("phong")}}}};
  FbxNode texture{"Texture",
                  {FbxLong(1004), FbxObjectName("Texture", "tiny_diffuse"), FbxString("")},
                  {{"FileName", {FbxString("textures/tiny_diffuse.png")}},
                   {"RelativeFilename", {FbxString("textures/tiny_diffuse.png")}}}};
  // The last link connects the texture to one named property of the material, not to the material
  // as a whole.
  FbxNode connections{
      "Connections",
      {},
      {Connection(1002, 0),
       Connection(1001, 1002),
       Connection(1003, 1002),
       {"C", {FbxString("OP"), FbxLong(1004), FbxLong(1003), FbxString("DiffuseColor")}}}};
  return {
      HeaderExtension(version), {"Objects", {}, {geometry, model, material, texture}}, connections};
}

// The same quad as OBJ text, with 1-based indices and one normal shared by all four corners. The
// face has four corners, so the loader's triangulation splits it. std::to_string writes six
// decimals, as in "-1.000000".
std::string TinySceneObj() {
  std::string obj = "mtllib tiny.mtl\n";
  for (std::size_t i = 0; i < kQuadPositions.size(); i += 3) {
    obj += "v " + std::to_string(kQuadPositions[i]) + " " + std::to_string(kQuadPositions[i + 1]) +
           " " + std::to_string(kQuadPositions[i + 2]) + "\n";
  }
  for (std::size_t i = 0; i < kQuadUvs.size(); i += 2) {
    obj += "vt " + std::to_string(kQuadUvs[i]) + " " + std::to_string(kQuadUvs[i + 1]) + "\n";
  }
  return obj + "vn 0 1 0\no quad\nusemtl tiny\nf 1/1/1 2/2/1 3/3/1 4/4/1\n";
}

// Uses the same diffuse path as the FBX texture, so TexturePaths agrees between the two.
std::string TinySceneMtl() { return "newmtl tiny\nKd 1 1 1\nmap_Kd textures/tiny_diffuse.png\n"; }

std::string FbxHugePropertyList() {
  // One record with one property; its property list length is the third
  // word, after the end offset and the property count.
  std::string file = WriteBinaryFbx({{"N", {FbxInt(0)}}}, 7500);
  // Version 7500 uses 8-byte words and the record starts at 27, so the third word sits at 27 + 16
  // = 43. Setting it to all ones claims a property list far longer than the 5 bytes the record
  // holds.
  PutLe(&file, 27 + 2 * 8, ~std::uint64_t{0}, 8);
  return file;
}

// Model 1 is linked both to the root and to itself.
std::string FbxSelfParentedModel() { return WriteAsciiFbx(ModelTree({1}, {{1, 0}, {1, 1}})); }

// Models 1 and 2 are each other's parent, and 1 is also linked to the root.
std::string FbxModelsParentingEachOther() {
  return WriteAsciiFbx(ModelTree({1, 2}, {{1, 0}, {2, 1}, {1, 2}}));
}

// All on one line, so depth 2 gives "N:{N:{}}"; depth 0 gives only the comment line.
std::string FbxNestedScopesAscii(int depth) {
  std::string out = "; FBX project file\n";
  for (int i = 0; i < depth; ++i) out += "N:{";
  out.append(depth, '}');
  return out + "\n";
}

std::string FbxNestedScopesBinary(int depth) {
  // Written flat: a node tree this deep would overflow the writer's own
  // stack. Each level is a record "N" holding the next; all but the
  // innermost close with a null record.
  constexpr std::uint32_t kVersion = 7400;
  const int word = WordSize(kVersion);
  // With 4-byte words a record without properties takes 12 + 2 = 14 bytes, and a null record 13.
  const std::size_t record = 3 * word + 2, null_record = 3 * word + 1;
  std::string out = BinaryHeader(kVersion);
  // Offset 27 plus one 14-byte header per level, because every header comes before any null
  // record.
  const std::size_t innermost_end = out.size() + record * depth;
  for (int i = 0; i < depth; ++i) {
    // Each level ends after the null records of the levels inside it. With depth 2, level 1 ends
    // at 55 and level 0 at 68.
    AppendLe(&out, innermost_end + null_record * (depth - 1 - i), word);
    AppendLe(&out, 0, word);
    AppendLe(&out, 0, word);
    out += "\x01N";
  }
  // depth - 1 of these close the inner lists and the last one closes the top list; with depth 2
  // the file ends at 81.
  out.append(null_record * depth, '\0');
  return out;
}

std::string FbxArrayBomb(FbxBombedArray array) {
  // The array is looked up by name inside the Geometry object of the tiny scene.
  std::vector<FbxNode> scene = TinyFbxScene(7400);
  const std::string name = array == FbxBombedArray::kVertices ? "Vertices" : "PolygonVertexIndex";
  for (FbxNode& node : scene) {
    if (node.name != "Objects") continue;
    for (FbxNode& object : node.children) {
      if (object.name != "Geometry") continue;
      for (FbxNode& child : object.children) {
        if (child.name != name) continue;
        FbxProperty& values = child.properties[0];
        // With encoding 1 the original 12 doubles or 4 ints are deflated as before, while the
        // array header declares the count set below.
        values.encoding = 1;
        // Coordinates come in threes: Assimp refuses a count that is not.
        values.count = array == FbxBombedArray::kVertices ? kFbxBombCount - 1 : kFbxBombCount;
      }
    }
  }
  return WriteBinaryFbx(scene, 7400);
}

// Reads with no post-processing and then runs the loader's steps as a separate pass. The returned
// scene belongs to the importer, and nullptr means the read or a step failed.
const aiScene* ImportLikeLoader(Assimp::Importer* importer, const std::string& path) {
  if (importer->ReadFile(path, 0) == nullptr) return nullptr;
  return importer->ApplyPostProcessing(aiProcess_CalcTangentSpace | aiProcess_Triangulate |
                                       aiProcess_GenNormals | aiProcess_FlipUVs);
}

std::string ExportAsFbx(const std::string& source, const std::string& format,
                        const std::string& target) {
  // On success returns an empty string, otherwise Assimp's error text.
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(source, 0);
  if (scene == nullptr) return importer.GetErrorString();
  Assimp::Exporter exporter;
  // The blob belongs to the exporter and is copied into file before the exporter is destroyed.
  const aiExportDataBlob* blob = exporter.ExportToBlob(scene, format);
  if (blob == nullptr) return exporter.GetErrorString();
  std::string file(static_cast<const char*>(blob->data), blob->size);
  // Only binary FBX output is rewritten; the version word sits at 23 and the first record at 27.
  if (format == "fbx") {
    std::uint32_t version = 0;
    std::memcpy(&version, file.data() + 23, 4);
    std::string closed = file.substr(0, 27);
    const std::size_t stop = CopyRecordsClosed(file, 27, file.size(), WordSize(version), &closed);
    // Closes the top-level list before the remaining bytes after `stop` are added back.
    closed.append(3 * WordSize(version) + 1, '\0');
    file = closed + file.substr(stop);  // the footer
  }
  std::ofstream(target, std::ios::binary) << file;
  return std::string();
}

// Meshes are paired by index and the first difference found is returned; an empty string means the
// scenes agree.
std::string SceneDifference(const aiScene& expected, const aiScene& actual, float tolerance) {
  if (expected.mNumMeshes != actual.mNumMeshes) {
    return std::to_string(actual.mNumMeshes) + " meshes instead of " +
           std::to_string(expected.mNumMeshes);
  }
  std::vector<std::vector<aiMatrix4x4>> wanted_places(expected.mNumMeshes);
  std::vector<std::vector<aiMatrix4x4>> found_places(actual.mNumMeshes);
  // Both walks start from the identity matrix, so places are compared as world transforms.
  MeshPlaces(*expected.mRootNode, aiMatrix4x4(), &wanted_places);
  MeshPlaces(*actual.mRootNode, aiMatrix4x4(), &found_places);
  for (unsigned int m = 0; m < expected.mNumMeshes; ++m) {
    const aiMesh& wanted = *expected.mMeshes[m];
    const aiMesh& found = *actual.mMeshes[m];
    const std::string mesh = "mesh " + std::to_string(m) + " (\"" + wanted.mName.C_Str() + "\") ";
    const std::string difference = MeshDifference(wanted, found, tolerance);
    if (!difference.empty()) return mesh + difference;
    // Materials are compared only by their texture paths.
    if (TexturePaths(*expected.mMaterials[wanted.mMaterialIndex]) !=
        TexturePaths(*actual.mMaterials[found.mMaterialIndex])) {
      return mesh + "has a material of other texture paths";
    }
    if (wanted_places[m].size() != found_places[m].size()) {
      return mesh + "is held by " + std::to_string(found_places[m].size()) + " nodes instead of " +
             std::to_string(wanted_places[m].size());
    }
    // Places are compared in depth-first order, so the same transforms reached through nodes in
    // another order count as a difference.
    for (std::size_t i = 0; i < wanted_places[m].size(); ++i) {
      if (!Near(wanted_places[m][i], found_places[m][i], tolerance)) {
        return mesh + "is placed elsewhere by its node " + std::to_string(i);
      }
    }
  }
  return std::string();
}

}  // namespace brisnel::testing
