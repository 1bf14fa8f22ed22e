#include "core/resources/model_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <assimp/BaseImporter.h>
#include <assimp/importerdesc.h>
#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>
#include <nlohmann/json.hpp>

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

bool IsObjImporter(const aiImporterDesc* description) {
  return description != nullptr && description->mName != nullptr &&
         std::strcmp(description->mName, "Wavefront Object Importer") == 0;
}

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

// The material every OBJ model has before it names any; a material statement
// without a name makes this one again.
constexpr std::string_view kDefaultMaterial = "DefaultMaterial";
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The statements of one kind and their different names, whole lines as keys.
struct NameLookups {
  // True for a line not seen before.
  bool Add(std::string_view line) {
    ++statements;
    longest = std::max(longest, line.size());
    return names.emplace(line).second;
  }
  std::uint64_t Work() const { return statements * names.size() * (1 + longest / 128); }

  std::unordered_set<std::string> names;
  std::uint64_t statements = 0;
  std::size_t longest = 0;
};

// Splits an OBJ model into lines as Assimp 5.2's reader does: a line ends at
// '\n', '\r', '\f' or '\0', except after a '\\', which joins it to the text
// after the next '\n', whose first character is taken whatever it is (a line
// end taken so ends what the reader reads of the line). Only the lines that
// start with a blank or with 'g', 'm', 'o' or 'u' are handed on.
class ObjLines {
 public:
  template <typename Take>
  void Feed(std::string_view text, Take&& take) {
    for (const char c : text) {
      switch (state_) {
        case State::kSkipping:
          if (c == '\n') state_ = State::kTakeNext;
          continue;
        case State::kTakeNext:
          state_ = State::kLine;
          Append(c);
          continue;
        case State::kBackslash:
          if (IsLineEnd(c)) {
            state_ = c == '\n' ? State::kTakeNext : State::kSkipping;
            continue;
          }
          state_ = State::kLine;
          Append('\\');
          break;
        case State::kLine:
          break;
      }
      if (c == '\\') {
        state_ = State::kBackslash;
      } else if (IsLineEnd(c)) {
        End(take);
      } else {
        Append(c);
      }
    }
  }
  // The last line, when the text does not end with a line end.
  template <typename Take>
  void Finish(Take&& take) {
    End(take);
  }

 private:
  enum class State { kLine, kBackslash, kSkipping, kTakeNext };

  void Append(char c) {
    if (IsLineEnd(c)) {
      ended_ = true;
      return;
    }
    if (start_) {
      start_ = false;
      kept_ = IsBlank(c) || c == 'g' || c == 'm' || c == 'o' || c == 'u';
    }
    if (kept_ && !ended_) line_ += c;
  }
  template <typename Take>
  void End(Take& take) {
    if (kept_) take(std::string_view(line_));
    line_.clear();
    state_ = State::kLine;
    start_ = true;
    kept_ = false;
    ended_ = false;
  }

  State state_ = State::kLine;
  std::string line_;
  bool start_ = true;
  bool kept_ = false;
  bool ended_ = false;
};

// The first word of a line (up to a blank) and what follows its blanks.
std::string_view FirstWord(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  return line.substr(0, end);
}
std::string_view AfterFirstWord(std::string_view line) {
  std::size_t at = FirstWord(line).size();
  while (at < line.size() && IsBlank(line[at])) ++at;
  return line.substr(at);
}

// The lines of a material file as Assimp's material reader splits them (see
// MaterialFileIsSafe), each handed to `take` without the blanks that start
// it, with whether the reader passes it over whole (a first line that starts
// with a blank); `take` returns false to stop.
template <typename Take>
void ForEachMaterialLine(std::string_view text, Take&& take) {
  std::size_t at = text.substr(0, 3) == kByteOrderMark ? 3 : 0;
  for (bool first_line = true; at < text.size(); first_line = false) {
    std::size_t end = at;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    std::size_t first = at;
    while (first < end && IsBlank(text[first])) ++first;
    if (!take(text.substr(first, end - first), first_line && first > at)) return;
    at = end + 1;
  }
}

// The names of the materials a material file makes, in order, as Assimp's
// material reader takes them: a line that starts with "ne" or "Ne" makes
// one, named by what follows the first blanks after that word, less blanks
// at its end (the default material when nothing does).
template <typename Take>
void ForEachMaterialName(std::string_view text, Take&& take) {
  ForEachMaterialLine(text, [&](std::string_view line, bool passed_over) {
    if (!passed_over && line.size() >= 2 && (line[0] == 'n' || line[0] == 'N') &&
        line[1] == 'e') {
      std::string_view name = AfterFirstWord(line);
      while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
      take(name.empty() ? kDefaultMaterial : name);
    }
    return true;
  });
}

// A material file read whole (up to the size that refuses it), and why it is
// refused with the files read before it; null when it is not.
const char* ReadMaterialFile(std::FILE* file, std::string* text, std::uint64_t* bytes_read) {
  const ReadResult read = ReadAll(file, text);
  // A file named again is read again.
  *bytes_read += text->size();
  return read == ReadResult::kTooLarge     ? "is larger than 64 MiB"
         : read == ReadResult::kUnreadable ? "cannot be read"
         : *bytes_read > static_cast<std::uint64_t>(MAX_MATERIAL_FILE_SIZE)
             ? "makes the material files read for the model larger than 64 MiB together"
             : nullptr;
}
constexpr char kTooManyMaterials[] = "makes the model's materials too many to be read in time";
constexpr char kStatementsFirst[] = "has statements before its first newmtl";
constexpr char kNotLookedThrough[] = "was found where the model was not looked through for it";

// The work of Assimp 5.2's OBJ reader that grows faster than the model: the
// look-ups of object names, and the material searches (see
// MaterialSearchCost). It searches the materials twice when a material
// statement switches to another one (making the material first when the name
// is new), and once for the current material when an object or group
// statement makes an object: an "o" of a new name, a "g" of another name
// than the group before. The material files are read when the model names
// them, as the reader does, so that the materials are counted in the order
// it makes them; the statements are counted where they may be such
// statements (more than it takes, never fewer).
class ObjScan {
 public:
  explicit ObjScan(const std::string& model) : model_(model) {
    // The reader names material files from the model's folder, when its path
    // has one; the importer falls back on that folder, or "./".
    const std::size_t separator = model.find_last_of("\\/");
    if (separator != std::string::npos && separator > 0) {
      folder_ = model.substr(0, separator);
      if (folder_.back() != '/') folder_ += '/';
    }
    base_ = separator == std::string::npos ? std::string() : model.substr(0, separator);
    if (base_.empty()) {
      base_ = "./";
    } else if (base_.back() != '/' && base_.back() != '\\') {
      base_ += '/';
    }
    Make(kDefaultMaterial);
  }

  void Line(std::string_view line) {
    const std::string_view word = FirstWord(line);
    if (word == "usemtl") {
      std::string_view name = AfterFirstWord(line);
      while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
      if (!name.empty()) SwitchTo(name);
    } else if (word == "mtllib") {
      if (!AfterFirstWord(line).empty()) ReadMaterials(std::string(AfterFirstWord(line)));
    } else if (!line.empty() && line[0] == 'g') {
      if (line != group_) {
        group_ = line;
        SearchCurrent();
      }
    }
    // Object statements with blanks before them count too (the reader skips
    // them).
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] == 'o' && objects_.Add(line)) {
      SearchCurrent();
    }
  }

  bool Stopped() const {
    return objects_.Work() > kMaxObjectLookups || too_many_names_ ||
           search_cost_ > ModelFileSystem::MAX_MATERIAL_SEARCH_COST || !refused_material_.empty();
  }
  // Why the model itself would take too long to read; empty when it would
  // not.
  std::string Problem() const {
    if (objects_.Work() > kMaxObjectLookups)
      return "it has too many object names to be read in time";
    if (too_many_names_) return "it has too many material names to be read in time";
    if (search_cost_ > ModelFileSystem::MAX_MATERIAL_SEARCH_COST) {
      return "it looks its materials up too often to be read in time";
    }
    return std::string();
  }
  // The first material file refused, and why; empty when none was.
  const std::string& RefusedMaterial() const { return refused_material_; }
  const char* RefusalReason() const { return refusal_reason_; }
  // The paths of the material files read, in the order they were.
  const std::vector<std::string>& MaterialFiles() const { return read_; }
  // The names of the materials made, the default one among them.
  std::unordered_set<std::string> Names() const {
    std::unordered_set<std::string> names;
    for (const auto& [name, material] : materials_) names.insert(name);
    return names;
  }

 private:
  struct Material {
    std::uint64_t position;
    // The materials before it whose names are as long.
    std::uint64_t same_length_before;
  };

  // The material of the name, made when it is new.
  const std::string& Make(std::string_view name) {
    auto [found, made] = materials_.try_emplace(std::string(name), Material{materials_.size(), 0});
    if (made) found->second.same_length_before = lengths_[name.size()]++;
    return found->first;
  }
  // The number of materials made, the default one aside.
  std::uint64_t Made() const { return materials_.size() - 1; }

  void Search(const std::string& name) {
    const Material& material = materials_.at(name);
    search_cost_ += ModelFileSystem::MaterialSearchCost(
        material.position, material.same_length_before, name.size(), lengths_.at(name.size()));
  }
  void SearchCurrent() {
    if (current_ != nullptr) Search(*current_);
  }
  void SwitchTo(std::string_view name) {
    if (current_ != nullptr && *current_ == name) return;
    current_ = &Make(name);
    if (Made() > kMaxMaterials) too_many_names_ = true;
    Search(*current_);
    Search(*current_);
  }

  // The material file a "mtllib" statement names, or when it cannot be
  // opened the one named as the model with "mtl" for an ending, as the reader
  // does; each found as the importer finds a file (see Find).
  void ReadMaterials(const std::string& name) {
    std::string path = folder_ + name;
    int fd = Find(&path);
    if (fd < 0) {
      path = model_.substr(0, model_.size() >= 3 ? model_.size() - 3 : model_.size()) + "mtl";
      fd = Find(&path);
      if (fd < 0) return;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
      close(fd);
      return;
    }
    read_.push_back(path);
    std::string text;
    const char* refusal = ReadMaterialFile(file, &text, &material_bytes_);
    std::fclose(file);
    if (refusal == nullptr) {
      ForEachMaterialName(text, [&](std::string_view material) {
        if (Made() <= kMaxMaterials) current_ = &Make(material);
      });
      if (Made() > kMaxMaterials) {
        refusal = kTooManyMaterials;
      } else if (!MaterialFileIsSafe(text)) {
        refusal = kStatementsFirst;
      }
    }
    if (refusal != nullptr) {
      refused_material_ = path;
      refusal_reason_ = refusal;
    }
  }

  // Opens the file as Assimp 5.2's importer finds it: at the path; else in
  // its folder (the model's, ending in '/') after the path, or with the path's
  // last part alone; else so with the path's '\\' made '/' and doubled '/'
  // made one. The path becomes the one opened; -1 when none is.
  int Find(std::string* path) const {
    int fd = OpenRegularFile(*path, O_RDONLY);
    for (int attempt = 0; fd < 0 && attempt < 2; ++attempt) {
      std::string tried = *path;
      if (attempt == 1) {
        std::replace(tried.begin(), tried.end(), '\\', '/');
        tried.erase(std::unique(tried.begin(), tried.end(),
                                [](char a, char b) { return a == '/' && b == '/'; }),
                    tried.end());
      }
      if (tried.size() >= 3 && !IsRegularFile(tried)) {
        std::size_t last = tried.rfind('/');
        if (last == std::string::npos) last = tried.rfind('\\');
        if (tried[1] != ':' && IsRegularFile(base_ + tried)) {
          tried = base_ + tried;
        } else if (last != std::string::npos &&
                   IsRegularFile(base_ + '/' + tried.substr(last + 1))) {
          tried = base_ + '/' + tried.substr(last + 1);
        }
      }
      fd = OpenRegularFile(tried, O_RDONLY);
      if (fd >= 0) *path = tried;
    }
    return fd;
  }
  static bool IsRegularFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  }

  std::string model_;
  std::string folder_;
  std::string base_;
  // The material files read, in order.
  std::vector<std::string> read_;
  NameLookups objects_;
  std::string group_;
  std::unordered_map<std::string, Material> materials_;
  // How many material names of each length were made.
  std::unordered_map<std::size_t, std::uint64_t> lengths_;
  const std::string* current_ = nullptr;
  bool too_many_names_ = false;
  std::uint64_t search_cost_ = 0;
  std::uint64_t material_bytes_ = 0;
  std::string refused_material_;
  const char* refusal_reason_ = nullptr;
};

// Reads the model from its start, stopping early at a problem.
void ScanObj(std::FILE* file, ObjScan* scan) {
  ObjLines lines;
  auto take = [&](std::string_view line) {
    if (!scan->Stopped()) scan->Line(line);
  };
  char block[65536];
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof(block), file);
    lines.Feed(std::string_view(block, got), take);
    if (got < sizeof(block) || scan->Stopped()) break;
  }
  lines.Finish(take);
}

// The URIs of a glTF document's buffers (an array of them in glTF 2, an
// object of named ones in glTF 1), as written; nothing else of it is kept.
class GltfBufferUris : public nlohmann::json_sax<nlohmann::json> {
 public:
  const std::vector<std::string>& uris() const { return uris_; }

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t& value) override {
    // The document, "buffers", a buffer, its "uri".
    if (keys_.size() == 3 && keys_[1] == "buffers" && key_ == "uri") uris_.push_back(value);
    return Value();
  }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Open(); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(); }
  bool end_array() override { return Close(); }
  bool key(string_t& key) override {
    key_ = key;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool Value() {
    key_.clear();
    return true;
  }
  // Each open container, by the key it is under (none in an array).
  bool Open() {
    keys_.push_back(std::move(key_));
    key_.clear();
    return true;
  }
  bool Close() {
    keys_.pop_back();
    key_.clear();
    return true;
  }

  std::vector<std::string> keys_;
  std::string key_;
  std::vector<std::string> uris_;
};

std::uint32_t LittleEndian32(const unsigned char* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The files a glTF model's buffers name, as Assimp opens them: the URI as
// written (Assimp 5.2 decodes no escapes), after the model's folder. Data
// URIs are no files. Empty for a file that is not glTF, text (a JSON object)
// or binary (its JSON part); what a document that breaks off names before
// that is kept, as granting it harms nothing.
std::vector<std::string> GltfBufferFiles(const std::string& path, std::FILE* file) {
  GltfBufferUris buffers;
  unsigned char header[20] = {};
  const std::size_t got = std::fread(header, 1, sizeof(header), file);
  if (got >= 12 && std::memcmp(header, "glTF", 4) == 0) {
    // The JSON part: the first chunk, marked "JSON", in version 2; the
    // content of format 0 after the header in version 1.
    const std::uint32_t version = LittleEndian32(header + 4);
    const std::uint32_t length = LittleEndian32(header + 12);
    const std::uint32_t kind = LittleEndian32(header + 16);
    struct stat status;
    if (got < sizeof(header) || (version == 2 && kind != 0x4E4F534A) ||
        (version == 1 && kind != 0) || (version != 1 && version != 2) ||
        fstat(fileno(file), &status) != 0 ||
        std::uint64_t{length} + sizeof(header) > static_cast<std::uint64_t>(status.st_size)) {
      return {};
    }
    std::string json(length, '\0');
    if (std::fread(json.data(), 1, length, file) != length) return {};
    nlohmann::json::sax_parse(json, &buffers);
  } else {
    std::size_t at = got >= 3 && std::memcmp(header, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (at < got && std::isspace(header[at])) ++at;
    if (at == got || header[at] != '{' || std::fseek(file, 0, SEEK_SET) != 0) return {};
    nlohmann::json::sax_parse(file, &buffers);
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::vector<std::string> files;
  for (const std::string& uri : buffers.uris()) {
    if (uri.compare(0, 5, "data:") != 0) files.push_back(folder + uri);
  }
  return files;
}

}  // namespace

// Assimp's material reader drops one UTF-8 byte-order mark, ends a line at
// any of '\n', '\r', '\f' and '\0', skips the blanks (' ', '\t') that start a
// line, and passes over lines it does not know, '#' ones among them. Only its
// first line is read without skipping blanks: one that starts with a blank
// is passed over whole, so a newmtl there does not count.
bool MaterialFileIsSafe(const std::string& text) {
  bool safe = true;
  ForEachMaterialLine(text, [&](std::string_view line, bool passed_over) {
    if (line.empty() || line[0] == '#') return true;
    safe = !passed_over && FirstWord(line) == "newmtl";
    return false;
  });
  return safe;
}

std::uint64_t ModelFileSystem::MaterialSearchCost(std::uint64_t position,
                                                  std::uint64_t same_length_before,
                                                  std::size_t length,
                                                  std::uint64_t same_length_made) {
  // Measured: a name of another length passed in up to 1 ns; one of the same
  // length compared in up to 3 ns when it is held in the string itself (15
  // bytes), else in up to 2 + same_length_made / 500 + length / 10 ns more
  // (29 ns for each of 16,000 names of 16 bytes, 93 ns for 1,000 bytes).
  constexpr std::size_t kHeldInTheString = 15;
  const std::uint64_t same_length =
      length <= kHeldInTheString ? 20 : 20 + same_length_made / 50 + length;
  return position * 10 + same_length_before * same_length;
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
  auto* stream = new RegularFileStream(file);
  // The OBJ importer opens the model twice: to see that it can read it, and
  // to read it. It was looked through before, unless Assimp picked its OBJ
  // reader otherwise than foreseen.
  if (open_streams_ == 0 && ObjImporterRuns() && path != scanned_model_) {
    Scan(path, stream->file());
  }
  if (open_streams_ == 0 && (!model_refusal_.empty() || !refused_material_.empty())) {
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
  ++open_streams_;
  return stream;
}

std::vector<std::string> ModelFileSystem::LookThrough(const std::string& path) {
  std::vector<std::string> files = {path};
  const bool obj = ObjImporterWillRead(path);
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
  ObjScan scan(path);
  ScanObj(file, &scan);
  model_refusal_ = scan.Problem();
  if (model_refusal_.empty() && !scan.RefusedMaterial().empty()) {
    refused_material_ = scan.RefusedMaterial();
    refusal_reason_ = scan.RefusalReason();
  }
  material_names_ = scan.Names();
  material_files_ = scan.MaterialFiles();
  if (model_refusal_.empty() && (std::ferror(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0)) {
    model_refusal_ = "it cannot be read";
  }
}

bool ModelFileSystem::ObjImporterWillRead(const std::string& path) {
  if (!Exists(path.c_str())) return false;
  auto ends_with = [&](const std::string& ending) {
    return ending.size() <= path.size() &&
           std::equal(ending.rbegin(), ending.rend(), path.rbegin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  };
  const std::size_t count = importer_->GetImporterCount();
  std::vector<std::size_t> by_extension;
  for (std::size_t i = 0; i < count; ++i) {
    const aiImporterDesc* description = importer_->GetImporterInfo(i);
    if (description == nullptr || description->mFileExtensions == nullptr) continue;
    std::istringstream extensions(description->mFileExtensions);
    std::string extension;
    while (extensions >> extension) {
      if (ends_with("." + extension)) {
        by_extension.push_back(i);
        break;
      }
    }
  }
  if (by_extension.size() == 1) return IsObjImporter(importer_->GetImporterInfo(by_extension[0]));
  // Otherwise Assimp asks the readers of the extension in order, then all
  // readers in order, whether they take the file. Only the OBJ reader's look
  // at the first bytes is let before the importer is confined (glTF 1's
  // reader reads the whole model to answer): when another reader would be
  // asked first, the model is left to the confined import, which looks it
  // through as the OBJ reader opens it.
  const std::size_t first = by_extension.empty() ? 0 : by_extension[0];
  if (first >= count || !IsObjImporter(importer_->GetImporterInfo(first))) return false;
  const Assimp::BaseImporter* reader = importer_->GetImporter(first);
  return reader != nullptr && reader->CanRead(path, this, true);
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
  return IsObjImporter(importer_->GetImporterInfo(static_cast<std::size_t>(index)));
}

}  // namespace brisnel
