// The model loader's file access for Assimp. Every file the importer opens
// is a regular file opened without blocking, so a named pipe or a device in
// place of a model or a material file is refused instead of waited on. While
// the OBJ importer reads a model, each material file it opens is checked
// first: Assimp 5.2's material reader dereferences its current material
// without looking, so a statement before the first "newmtl" crashes it.
#pragma once

#include <cstddef>
#include <string>

#include <assimp/IOSystem.hpp>

namespace Assimp {
class Importer;
}

namespace brisnel {

// True when every line of a material file before its first "newmtl"
// statement is blank or a comment.
bool MaterialFileIsSafe(const std::string& text);

class ModelFileSystem : public Assimp::IOSystem {
 public:
  // The importer is asked which of its readers runs; it must outlive this.
  explicit ModelFileSystem(const Assimp::Importer* importer) : importer_(importer) {}

  bool Exists(const char* path) const override;
  char getOsSeparator() const override { return '/'; }
  // Reading only; null for a file that is missing, not regular, or a
  // material file that fails the check.
  Assimp::IOStream* Open(const char* path, const char* mode = "rb") override;
  void Close(Assimp::IOStream* stream) override;

  // The first material file refused; empty when none was.
  const std::string& RefusedMaterial() const { return refused_material_; }

 private:
  bool ObjImporterRuns() const;

  const Assimp::Importer* importer_;
  int open_streams_ = 0;
  std::string refused_material_;
};

}  // namespace brisnel
