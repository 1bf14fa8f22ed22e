// The model loader's file access for Assimp. Every file the importer opens
// is a regular file opened without blocking, so a named pipe or a device in
// place of a model or a material file is refused instead of waited on. While
// the OBJ importer reads a model, each material file it opens is checked
// first: Assimp 5.2's material reader dereferences its current material
// without looking, so a statement before the first "newmtl" crashes it. A
// material file that is missing or not a regular file is skipped with a
// warning, as the importer goes on without it.
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include <assimp/IOSystem.hpp>

namespace Assimp {
class Importer;
}

namespace brisnel {

// True when every line of a material file before its first "newmtl"
// statement is blank or a comment, after a UTF-8 byte-order mark if it has
// one.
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
  // Why it was refused: "cannot be read", "is larger than 64 MiB" or "has
  // statements before its first newmtl".
  const std::string& RefusalReason() const { return refusal_reason_; }

 private:
  bool ObjImporterRuns() const;
  // Logs once per file that a material file could not be opened (errno in
  // `error`).
  void WarnOfUnopenedMaterial(const std::string& path, int error);

  const Assimp::Importer* importer_;
  int open_streams_ = 0;
  std::string refused_material_;
  std::string refusal_reason_;
  // The file opened when nothing else was open: the model.
  std::string model_;
  // The material file last withheld from the importer (not opened or
  // refused); empty once a file is handed over.
  std::string last_withheld_;
  std::set<std::string> warned_;
};

}  // namespace brisnel
