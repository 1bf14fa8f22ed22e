// The model loader's file access for Assimp. Every file the importer opens
// is a regular file opened without blocking, so a named pipe or a device in
// place of a model or a material file is refused instead of waited on. While
// the OBJ importer reads a model, each material file it opens is checked
// first (MaterialFileIsSafe): Assimp 5.2's material reader dereferences its
// current material without looking, so a statement before the first "newmtl"
// crashes it. A material file that is missing or not a regular file is
// skipped with a warning, as the importer goes on without it. Before Assimp
// reads the model, it is looked through (model_look_through.h), so that the
// files the import reads are known before it starts; an OBJ model whose
// names would take Assimp too long to read is refused then, and the OBJ
// importer is handed only the material files the look-through read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <assimp/IOSystem.hpp>

#include "core/resources/obj_material_file.h"

namespace Assimp {
class Importer;
}

namespace brisnel {

class ModelFileSystem : public Assimp::IOSystem {
 public:
  // The importer is asked which of its readers runs; it must outlive this.
  explicit ModelFileSystem(const Assimp::Importer* importer) : importer_(importer) {}

  // Looks the model through before Assimp is asked to read it, and keeps
  // what it found of an OBJ model for the import. The files the import reads that the
  // model names: the model, and the material files an OBJ model names that
  // were found, as the importer will find them, or the files a glTF model's
  // buffers name (its images are the game's to read).
  std::vector<std::string> LookThrough(const std::string& path);

  bool Exists(const char* path) const override;
  char getOsSeparator() const override { return '/'; }
  // Reading only; null for a file that is missing, not regular, or a
  // material file that fails the check. A material file other than the ones
  // the model was looked through with throws, which ends the import.
  Assimp::IOStream* Open(const char* path, const char* mode = "rb") override;
  void Close(Assimp::IOStream* stream) override;

  // The first material file refused; empty when none was.
  const std::string& RefusedMaterial() const { return refused_material_; }
  // Why it was refused: "cannot be read", "is larger than 64 MiB", "has
  // statements before its first newmtl", or that it makes the material files
  // read for the model larger than 64 MiB together (a file named again is
  // read again) or the model's materials too many to be read in time (a
  // material named again is the same material). An OBJ model's material
  // files are refused before the model is read.
  const std::string& RefusalReason() const { return refusal_reason_; }
  // Why the OBJ model itself was refused before Assimp read it (it would
  // take too long to read); empty when it was not.
  const std::string& ModelRefusal() const { return model_refusal_; }

 private:
  bool ObjImporterRuns() const;
  // Looks the OBJ model through from its start and keeps what was found;
  // the stream is back at its start.
  void Scan(const std::string& path, std::FILE* file);
  // Logs once per file that a material file could not be opened (errno in
  // `error`).
  void WarnOfUnopenedMaterial(const std::string& path, int error);

  const Assimp::Importer* importer_;
  // The streams handed out and not yet destroyed; they count themselves.
  int open_streams_ = 0;
  std::string refused_material_;
  std::string refusal_reason_;
  std::string model_refusal_;
  // The OBJ model looked at before the importer read it.
  std::string scanned_model_;
  // The bytes of the material files read so far together, and the names of
  // the materials the model makes: its own and its material files'.
  std::uint64_t material_bytes_ = 0;
  std::unordered_set<std::string> material_names_;
  // The material files the model was looked through with, in order, and how
  // many of them the importer has opened.
  std::vector<std::string> material_files_;
  std::size_t material_files_opened_ = 0;
  // The file opened when nothing else was open: the model.
  std::string model_;
  // The material file last withheld from the importer (not opened or
  // refused); empty once a file is handed over.
  std::string last_withheld_;
  std::set<std::string> warned_;
};

}  // namespace brisnel
