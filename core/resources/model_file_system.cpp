#include "core/resources/model_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <assimp/importerdesc.h>
#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>

#include "core/utilities/log.h"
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

enum class ReadResult { kRead, kTooLarge, kUnreadable };

// The whole file from its start; the stream is back at its start afterwards.
ReadResult ReadAll(std::FILE* file, std::string* text) {
  struct stat status;
  if (fstat(fileno(file), &status) == 0 && status.st_size > MAX_MATERIAL_FILE_SIZE) {
    return ReadResult::kTooLarge;
  }
  // The size is only a hint: the file may grow while it is read.
  char block[65536];
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof(block), file);
    text->append(block, got);
    if (static_cast<long>(text->size()) > MAX_MATERIAL_FILE_SIZE) return ReadResult::kTooLarge;
    if (got < sizeof(block)) break;
  }
  const bool read = std::ferror(file) == 0;
  return std::fseek(file, 0, SEEK_SET) == 0 && read ? ReadResult::kRead : ReadResult::kUnreadable;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Assimp's material reader drops one UTF-8 byte-order mark, ends a line at
// any of '\n', '\r', '\f' and '\0', skips the blanks (' ', '\t') that start a
// line, and passes over lines it does not know, '#' ones among them. Only its
// first line is read without skipping blanks: one that starts with a blank
// is passed over whole, so a newmtl there does not count.
bool MaterialFileIsSafe(const std::string& text) {
  static const char kByteOrderMark[] = "\xEF\xBB\xBF";
  std::size_t at = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  for (bool first_line = true; at < text.size(); first_line = false) {
    std::size_t end = at;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    std::size_t first = at;
    while (first < end && IsBlank(text[first])) ++first;
    if (first < end && text[first] != '#') {
      if (first_line && first > at) return false;
      std::size_t word_end = first;
      while (word_end < end && !IsBlank(text[word_end])) ++word_end;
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
  // The OBJ importer keeps the model open while it parses it; a file opened
  // meanwhile is one of its material files.
  const bool material = open_streams_ > 0 && ObjImporterRuns();
  if (open_streams_ == 0) model_ = path;
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) {
    if (material) WarnOfUnopenedMaterial(path, errno);
    return nullptr;
  }
  last_withheld_.clear();
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return nullptr;
  }
  auto* stream = new RegularFileStream(file);
  if (material) {
    std::string text;
    const ReadResult read = ReadAll(stream->file(), &text);
    const char* refusal = read == ReadResult::kTooLarge     ? "is larger than 64 MiB"
                          : read == ReadResult::kUnreadable ? "cannot be read"
                          : !MaterialFileIsSafe(text) ? "has statements before its first newmtl"
                                                      : nullptr;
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
  ++open_streams_;
  return stream;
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
