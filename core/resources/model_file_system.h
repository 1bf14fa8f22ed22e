// The model loader's file access for Assimp. Every file the importer opens
// is a regular file opened without blocking, so a named pipe or a device in
// place of a model or a material file is refused instead of waited on. While
// the OBJ importer reads a model, each material file it opens is checked
// first: Assimp 5.2's material reader dereferences its current material
// without looking, so a statement before the first "newmtl" crashes it. A
// material file that is missing or not a regular file is skipped with a
// warning, as the importer goes on without it. An OBJ model whose names would
// take Assimp too long to read is refused before it is read.
#pragma once

#include <cstddef>
#include <cstdint>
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
  // Why it was refused: "cannot be read", "is larger than 64 MiB", "has
  // statements before its first newmtl", or that it makes the material files
  // read for the model larger than 64 MiB together (a file named again is
  // read again) or the model's materials too many to be read in time.
  const std::string& RefusalReason() const { return refusal_reason_; }
  // Why the OBJ model itself was refused before Assimp read it (it would
  // take too long to read); empty when it was not.
  const std::string& ModelRefusal() const { return model_refusal_; }

 private:
  bool ObjImporterRuns() const;
  // Logs once per file that a material file could not be opened (errno in
  // `error`).
  void WarnOfUnopenedMaterial(const std::string& path, int error);

  const Assimp::Importer* importer_;
  int open_streams_ = 0;
  std::string refused_material_;
  std::string refusal_reason_;
  std::string model_refusal_;
  // The OBJ model looked at before the importer read it.
  std::string scanned_model_;
  // What the material files read so far hold together (bytes, materials
  // started), and the different material names the model itself uses.
  std::uint64_t material_bytes_ = 0;
  std::uint64_t file_materials_ = 0;
  std::uint64_t model_materials_ = 0;
  // The file opened when nothing else was open: the model.
  std::string model_;
  // The material file last withheld from the importer (not opened or
  // refused); empty once a file is handed over.
  std::string last_withheld_;
  std::set<std::string> warned_;
};

}  // namespace brisnel
