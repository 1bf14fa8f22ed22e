#include "core/resources/model_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include <assimp/importerdesc.h>
#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>

#include "core/resources/model_look_through.h"
#include "core/utilities/log.h"
#include "core/utilities/regular_file.h"

namespace brisnel {
namespace {

using obj::ForEachMaterialName;
using obj::kDefaultMaterial;
using obj::kMaxMaterials;
using obj::kStatementsFirst;
using obj::kTooManyMaterials;
using obj::ReadMaterialFile;

// Counted open from its making to its end, however it ends: Assimp's readers
// free the streams they open to test a file's first bytes with delete, not
// through Close.
class RegularFileStream : public Assimp::IOStream {
 public:
  RegularFileStream(std::FILE* file, int* open_streams) : file_(file), open_streams_(open_streams) {
    ++*open_streams_;
  }
  ~RegularFileStream() override {
    std::fclose(file_);
    --*open_streams_;
  }

  size_t Read(void* buffer, size_t size, size_t count) override {
    return std::fread(buffer, size, count, file_);
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    const int whence = origin == aiOrigin_SET   ? SEEK_SET
                       : origin == aiOrigin_CUR ? SEEK_CUR
                                                : SEEK_END;
    return std::fseek(file_, static_cast<long>(offset), whence) == 0 ? aiReturn_SUCCESS
                                                                     : aiReturn_FAILURE;
  }
  size_t Tell() const override {
    const long at = std::ftell(file_);
    return at < 0 ? 0 : static_cast<size_t>(at);
  }
  size_t FileSize() const override {
    struct stat status;
    if (fstat(fileno(file_), &status) != 0) return 0;
    return static_cast<size_t>(status.st_size);
  }
  void Flush() override {}

  std::FILE* file() { return file_; }

 private:
  std::FILE* file_;
  int* open_streams_;
};

constexpr char kNotLookedThrough[] = "was found where the model was not looked through for it";

}  // namespace

bool ModelFileSystem::Exists(const char* path) const {
  struct stat status;
  return path != nullptr && stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

Assimp::IOStream* ModelFileSystem::Open(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr || std::strchr(mode, 'w') != nullptr ||
      std::strchr(mode, 'a') != nullptr || std::strchr(mode, '+') != nullptr) {
    return nullptr;
  }
  // The OBJ importer keeps the model open while it parses it; a file opened
  // meanwhile is one of its material files.
  const bool first = open_streams_ == 0;
  const bool material = !first && ObjImporterRuns();
  if (first) model_ = path;
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) {
    int error = errno;
    // Where Landlock confines the import to the files it reads, any other
    // is refused before it is looked at; a folder or a device is told apart
    // as an unconfined import tells it.
    struct stat status;
    if (error == EACCES && stat(path, &status) == 0 && !S_ISREG(status.st_mode)) {
      error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    }
    if (material) WarnOfUnopenedMaterial(path, error);
    return nullptr;
  }
  last_withheld_.clear();
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return nullptr;
  }
  auto* stream = new RegularFileStream(file, &open_streams_);
  // The OBJ importer opens the model twice: to see that it can read it, and
  // to read it. It was looked through before, unless Assimp picked its OBJ
  // reader otherwise than foreseen.
  if (first && ObjImporterRuns() && path != scanned_model_) {
    Scan(path, stream->file());
  }
  if (first && (!model_refusal_.empty() || !refused_material_.empty())) {
    delete stream;
    return nullptr;
  }
  if (material) {
    // The files were read before the model, in this order; one found
    // otherwise would make materials that were not counted, so the import
    // stops at once (the importer gives the exception's message).
    if (material_files_opened_ >= material_files_.size() ||
        material_files_[material_files_opened_] != path) {
      delete stream;
      if (refused_material_.empty()) {
        refused_material_ = path;
        refusal_reason_ = kNotLookedThrough;
      }
      throw std::runtime_error(std::string("The material file \"") + path + "\" " +
                               kNotLookedThrough);
    }
    ++material_files_opened_;
    // This read is checked again, as a file may have changed since.
    std::string text;
    const char* refusal = ReadMaterialFile(stream->file(), &text, &material_bytes_);
    if (refusal == nullptr) {
      ForEachMaterialName(text, [&](std::string_view name) {
        if (material_names_.size() <= kMaxMaterials + 1) material_names_.emplace(name);
      });
      // The default material aside.
      if (material_names_.size() - material_names_.count(std::string(kDefaultMaterial)) >
          kMaxMaterials) {
        refusal = kTooManyMaterials;
      } else if (!MaterialFileIsSafe(text)) {
        refusal = kStatementsFirst;
      }
    }
    if (refusal != nullptr) {
      if (refused_material_.empty()) {
        refused_material_ = path;
        refusal_reason_ = refusal;
      }
      last_withheld_ = path;
      delete stream;
      return nullptr;
    }
  }
  return stream;
}

std::vector<std::string> ModelFileSystem::LookThrough(const std::string& path) {
  std::vector<std::string> files = {path};
  const bool obj = ObjReaderWillRead(*importer_, this, path);
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return files;
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return files;
  }
  if (obj) {
    Scan(path, file);
    files.insert(files.end(), material_files_.begin(), material_files_.end());
  } else {
    const std::vector<std::string> buffers = GltfBufferFiles(path, file);
    files.insert(files.end(), buffers.begin(), buffers.end());
  }
  std::fclose(file);
  return files;
}

void ModelFileSystem::Scan(const std::string& path, std::FILE* file) {
  scanned_model_ = path;
  ObjLookThrough scan = LookThroughObj(path, file);
  model_refusal_ = std::move(scan.problem);
  if (model_refusal_.empty() && !scan.refused_material.empty()) {
    refused_material_ = std::move(scan.refused_material);
    refusal_reason_ = scan.refusal_reason;
  }
  material_names_ = std::move(scan.names);
  material_files_ = std::move(scan.material_files);
  if (model_refusal_.empty() && (std::ferror(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0)) {
    model_refusal_ = "it cannot be read";
  }
}

void ModelFileSystem::WarnOfUnopenedMaterial(const std::string& path, int error) {
  // When it does not get a material file, the importer tries the model's own
  // name with "mtl" for an ending; nobody named that one.
  const bool fallback = !last_withheld_.empty() && last_withheld_ != path && model_.size() >= 3 &&
                        path == model_.substr(0, model_.size() - 3) + "mtl";
  last_withheld_ = path;
  // The importer asks again for a file it did not get.
  if (!warned_.insert(path).second || fallback) return;
  const std::string why = error == ENOENT                      ? "it is missing"
                          : error == EISDIR || error == EINVAL ? "it is not a regular file"
                                                               : std::strerror(error);
  Log("Couldn't open the material file \"" + path + "\" of model \"" + model_ + "\": " + why +
      "; the model goes without it");
}

void ModelFileSystem::Close(Assimp::IOStream* stream) { delete stream; }

bool ModelFileSystem::ObjImporterRuns() const {
  const int index = importer_->GetPropertyInteger("importerIndex", -1);
  if (index < 0) return false;
  return IsObjReader(importer_->GetImporterInfo(static_cast<std::size_t>(index)));
}

}  // namespace brisnel
