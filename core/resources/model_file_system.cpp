#include "core/resources/model_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>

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

// Assimp 5.2's OBJ reader looks each object statement's name up among all the
// object names before it, one comparison at a time: its reading time grows
// with statements x different names, and with the length of the names
// (80,000 object names take 18 s). They are bounded in statements x different
// names x (1 + longest line / 128): at the bound (46,340 short names, the
// objects of the largest scenes exported and more), a file reads in about
// 5 s.
constexpr std::uint64_t kMaxObjectLookups = std::uint64_t{1} << 31;
// Each material costs it about 0.15 ms to make, whether a material file
// defines it or the model names it without one, and each new material name a
// comparison with every one before (20,000 names take 4 s). A large export
// with a material per object has thousands; at this many, each on an object
// of its own, a file reads in about 3 s.
constexpr std::uint64_t kMaxMaterials = 16384;

// The statements of one kind and their different names, whole lines as keys.
struct NameLookups {
  void Add(std::string line) {
    ++statements;
    longest = std::max(longest, line.size());
    names.insert(std::move(line));
  }
  std::uint64_t Work() const { return statements * names.size() * (1 + longest / 128); }

  std::unordered_set<std::string> names;
  std::uint64_t statements = 0;
  std::size_t longest = 0;
};

// The object and material statements of an OBJ model. Lines end as in the
// material reader; a line is an object statement when it starts with 'o' and
// a material statement when it starts with "usemtl", blanks before either
// allowed (more than Assimp takes for either).
struct ObjNames {
  void Line(std::string_view line) {
    std::size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first == line.size()) return;
    if (line[first] == 'o') {
      objects.Add(std::string(line));
    } else if (line.compare(first, 6, "usemtl") == 0) {
      materials.Add(std::string(line));
    }
  }
  // Why Assimp would take too long to read them; empty when it would not.
  std::string Problem() const {
    if (objects.Work() > kMaxObjectLookups)
      return "it has too many object names to be read in time";
    if (materials.names.size() > kMaxMaterials) {
      return "it has too many material names to be read in time";
    }
    return std::string();
  }

  NameLookups objects;
  NameLookups materials;
};

// Reads the model from its start, stopping early at a problem.
std::string ObjReadingProblem(std::FILE* file, std::uint64_t* material_names) {
  ObjNames names;
  std::string partial;
  char block[65536];
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof(block), file);
    std::size_t at = 0;
    while (at < got) {
      std::size_t end = at;
      while (end < got && !IsLineEnd(block[end])) ++end;
      if (end == got) {
        partial.append(block + at, end - at);
        break;
      }
      if (partial.empty()) {
        names.Line(std::string_view(block + at, end - at));
      } else {
        partial.append(block + at, end - at);
        names.Line(partial);
        partial.clear();
      }
      at = end + 1;
    }
    if (got < sizeof(block)) break;
    if (!names.Problem().empty()) break;
  }
  names.Line(partial);
  *material_names = names.materials.names.size();
  return names.Problem();
}

// Lines that make Assimp's material reader start a material: "ne" or "Ne"
// after the blanks.
std::uint64_t CountMaterialStarts(const std::string& text) {
  std::uint64_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    std::size_t first = at;
    while (first < end && IsBlank(text[first])) ++first;
    if (end - first >= 2 && (text[first] == 'n' || text[first] == 'N') && text[first + 1] == 'e') {
      ++count;
    }
    at = end + 1;
  }
  return count;
}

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
  // The OBJ importer opens the model twice: to see that it can read it, and
  // to read it. One look is enough.
  if (open_streams_ == 0 && ObjImporterRuns() && path != scanned_model_) {
    scanned_model_ = path;
    model_refusal_ = ObjReadingProblem(stream->file(), &model_materials_);
    if (model_refusal_.empty() &&
        (std::ferror(stream->file()) != 0 || std::fseek(stream->file(), 0, SEEK_SET) != 0)) {
      model_refusal_ = "it cannot be read";
    }
  }
  if (open_streams_ == 0 && !model_refusal_.empty()) {
    delete stream;
    return nullptr;
  }
  if (material) {
    std::string text;
    const ReadResult read = ReadAll(stream->file(), &text);
    // A file named again is read again.
    material_bytes_ += text.size();
    file_materials_ += CountMaterialStarts(text);
    // The names the model uses are mostly the materials its files define; of
    // all the materials made, the larger count is at least half.
    const std::uint64_t materials = std::max(model_materials_, file_materials_);
    const char* refusal =
        read == ReadResult::kTooLarge     ? "is larger than 64 MiB"
        : read == ReadResult::kUnreadable ? "cannot be read"
        : material_bytes_ > static_cast<std::uint64_t>(MAX_MATERIAL_FILE_SIZE)
            ? "makes the material files read for the model larger than 64 MiB together"
        : materials > kMaxMaterials ? "makes the model's materials too many to be read in time"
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
