#include "core/resources/model_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <assimp/importerdesc.h>
#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>

#include "core/utilities/regular_file.h"

namespace brisnel {
namespace {

// A material file larger than this is not a material file.
constexpr long MAX_MATERIAL_FILE_SIZE = 64L << 20;

bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == '\f' || c == '\0'; }

class RegularFileStream : public Assimp::IOStream {
 public:
  explicit RegularFileStream(std::FILE* file) : file_(file) {}
  ~RegularFileStream() override { std::fclose(file_); }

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
};

// The whole file from its start, or false when it is too large or unreadable;
// the stream is back at its start afterwards.
bool ReadAll(std::FILE* file, std::string* text) {
  char block[65536];
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof(block), file);
    text->append(block, got);
    if (static_cast<long>(text->size()) > MAX_MATERIAL_FILE_SIZE) return false;
    if (got < sizeof(block)) break;
  }
  const bool read = std::ferror(file) == 0;
  return std::fseek(file, 0, SEEK_SET) == 0 && read;
}

}  // namespace

bool MaterialFileIsSafe(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    std::size_t first = at;
    while (first < end && (text[first] == ' ' || text[first] == '\t')) ++first;
    if (first < end && text[first] != '#') {
      std::size_t word_end = first;
      while (word_end < end && text[word_end] != ' ' && text[word_end] != '\t') ++word_end;
      return text.compare(first, word_end - first, "newmtl") == 0;
    }
    at = end + 1;
  }
  return true;
}

bool ModelFileSystem::Exists(const char* path) const {
  struct stat status;
  return path != nullptr && stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

Assimp::IOStream* ModelFileSystem::Open(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr || std::strchr(mode, 'w') != nullptr ||
      std::strchr(mode, 'a') != nullptr || std::strchr(mode, '+') != nullptr) {
    return nullptr;
  }
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return nullptr;
  }
  auto* stream = new RegularFileStream(file);
  // The OBJ importer keeps the model open while it parses it; a file opened
  // meanwhile is one of its material files.
  if (open_streams_ > 0 && ObjImporterRuns()) {
    std::string text;
    if (!ReadAll(stream->file(), &text) || !MaterialFileIsSafe(text)) {
      if (refused_material_.empty()) refused_material_ = path;
      delete stream;
      return nullptr;
    }
  }
  ++open_streams_;
  return stream;
}

void ModelFileSystem::Close(Assimp::IOStream* stream) {
  if (stream == nullptr) return;
  --open_streams_;
  delete stream;
}

bool ModelFileSystem::ObjImporterRuns() const {
  const int index = importer_->GetPropertyInteger("importerIndex", -1);
  if (index < 0) return false;
  const aiImporterDesc* description = importer_->GetImporterInfo(static_cast<std::size_t>(index));
  return description != nullptr && description->mName != nullptr &&
         std::strcmp(description->mName, "Wavefront Object Importer") == 0;
}

}  // namespace brisnel
