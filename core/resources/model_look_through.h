// The look-through of a model before Assimp reads it, while the importer is
// not yet confined, so that the files the import reads are known before it
// starts: whether Assimp will read the model with its OBJ reader, as far as
// the readers that look at a few first bytes tell; an OBJ model's statements
// and the material files they name, read as Assimp will read them, to refuse
// a model that would take it too long; and the files a glTF model's buffers
// name. It reads the model and an OBJ model's material files, and asks no
// reader but the OBJ and DirectX ones, which look at a few first bytes.
#pragma once

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

struct aiImporterDesc;

namespace Assimp {
class Importer;
class IOSystem;
}  // namespace Assimp

namespace brisnel {

bool IsObjReader(const aiImporterDesc* description);

// Whether Assimp 5.2 will pick its OBJ reader for the file, opened through
// `files`, as far as readers that look at a few first bytes tell: when it
// alone has the extension that ends the path, or when it takes the file's
// first bytes as its own and the only readers asked before it (of those that
// have the extension, then of all) are ones that look at a few first bytes
// and refuse the file. Where Assimp asks another reader first, false.
bool ObjReaderWillRead(const Assimp::Importer& importer, Assimp::IOSystem* files,
                       const std::string& path);

// What an OBJ model's look-through found.
struct ObjLookThrough {
  // Why Assimp would take too long to read the model; empty when it would
  // not.
  std::string problem;
  // The first material file refused, and why; empty and null when none was.
  std::string refused_material;
  const char* refusal_reason = nullptr;
  // The names of the materials made, the default one among them.
  std::unordered_set<std::string> names;
  // The material files read, in the order Assimp will read them.
  std::vector<std::string> material_files;
};

// Reads the OBJ model from the stream's start, stopping early at a problem.
ObjLookThrough LookThroughObj(const std::string& path, std::FILE* file);

// The files a glTF model's buffers name, as Assimp opens them: the URI as
// written (Assimp 5.2 decodes no escapes), after the model's folder. Data
// URIs are no files. Empty for a file that is not glTF, text (a JSON object)
// or binary (its JSON part); what a document that breaks off names before
// that is kept, as granting it harms nothing.
std::vector<std::string> GltfBufferFiles(const std::string& path, std::FILE* file);

}  // namespace brisnel
