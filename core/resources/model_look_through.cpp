#include "core/resources/model_look_through.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <assimp/BaseImporter.h>
#include <assimp/importerdesc.h>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <nlohmann/json.hpp>

#include "core/resources/obj_material_file.h"
#include "core/utilities/regular_file.h"

namespace brisnel {
namespace {

using obj::AfterFirstWord;
using obj::FirstWord;
using obj::ForEachMaterialName;
using obj::IsBlank;
using obj::IsLineEnd;
using obj::kDefaultMaterial;
using obj::kMaxMaterials;
using obj::kStatementsFirst;
using obj::kTooManyMaterials;
using obj::MaterialSearchCost;
using obj::MAX_MATERIAL_SEARCH_COST;
using obj::ReadMaterialFile;

// Assimp 5.2's OBJ reader looks each object statement's name up among all the
// object names before it, one comparison at a time: its reading time grows
// with statements x different names, and with the length of the names
// (80,000 object names take 18 s). They are bounded in statements x different
// names x (1 + longest line / 128): at the bound (46,340 short names, the
// objects of the largest scenes exported and more), a file reads in about
// 5 s.
constexpr std::uint64_t kMaxObjectLookups = std::uint64_t{1} << 31;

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
           search_cost_ > MAX_MATERIAL_SEARCH_COST || !refused_material_.empty();
  }
  // Why the model itself would take too long to read; empty when it would
  // not.
  std::string Problem() const {
    if (objects_.Work() > kMaxObjectLookups)
      return "it has too many object names to be read in time";
    if (too_many_names_) return "it has too many material names to be read in time";
    if (search_cost_ > MAX_MATERIAL_SEARCH_COST) {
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
    search_cost_ += MaterialSearchCost(material.position, material.same_length_before, name.size(),
                                       lengths_.at(name.size()));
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

bool IsReaderNamed(const aiImporterDesc* description, const char* name) {
  return description != nullptr && description->mName != nullptr &&
         std::strcmp(description->mName, name) == 0;
}

// Assimp 5.2's DirectX reader takes a file by its first four bytes.
bool IsDirectXReader(const aiImporterDesc* description) {
  return IsReaderNamed(description, "Direct3D XFile Importer");
}

}  // namespace

bool IsObjReader(const aiImporterDesc* description) {
  return IsReaderNamed(description, "Wavefront Object Importer");
}

bool ObjReaderWillRead(const Assimp::Importer& importer, Assimp::IOSystem* files,
                       const std::string& path) {
  if (!files->Exists(path.c_str())) return false;
  auto ends_with = [&](const std::string& ending) {
    return ending.size() <= path.size() &&
           std::equal(ending.rbegin(), ending.rend(), path.rbegin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  };
  const std::size_t count = importer.GetImporterCount();
  std::vector<std::size_t> by_extension;
  for (std::size_t i = 0; i < count; ++i) {
    const aiImporterDesc* description = importer.GetImporterInfo(i);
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
  if (by_extension.size() == 1) return IsObjReader(importer.GetImporterInfo(by_extension[0]));
  // Otherwise Assimp asks the readers of the extension in order, then all
  // readers in order, whether they take the file, and the first that does
  // reads it. Before the importer is confined, only readers that look at a
  // few first bytes are asked: the OBJ reader and the DirectX reader before
  // it (glTF 1's reader reads the whole model to answer). When another reader
  // would be asked before the OBJ reader, the model is left to the confined
  // import, which looks it through as the OBJ reader opens it.
  std::vector<std::size_t> asked = by_extension;
  for (std::size_t i = 0; i < count; ++i) asked.push_back(i);
  for (const std::size_t i : asked) {
    const aiImporterDesc* description = importer.GetImporterInfo(i);
    const Assimp::BaseImporter* reader = importer.GetImporter(i);
    const bool obj = IsObjReader(description);
    if (reader == nullptr || (!obj && !IsDirectXReader(description))) return false;
    if (reader->CanRead(path, files, true)) return obj;
  }
  return false;
}

ObjLookThrough LookThroughObj(const std::string& path, std::FILE* file) {
  ObjScan scan(path);
  ObjLines lines;
  auto take = [&](std::string_view line) {
    if (!scan.Stopped()) scan.Line(line);
  };
  char block[65536];
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof(block), file);
    lines.Feed(std::string_view(block, got), take);
    if (got < sizeof(block) || scan.Stopped()) break;
  }
  lines.Finish(take);
  return {scan.Problem(), scan.RefusedMaterial(), scan.RefusalReason(), scan.Names(),
          scan.MaterialFiles()};
}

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

}  // namespace brisnel
