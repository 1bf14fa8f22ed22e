#include "core/resources/obj_material_file.h"

#include <sys/stat.h>

namespace brisnel {
namespace obj {
namespace {

// A material file larger than this is not a material file.
constexpr long MAX_MATERIAL_FILE_SIZE = 64L << 20;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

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

}  // namespace

std::uint64_t MaterialSearchCost(std::uint64_t position, std::uint64_t same_length_before,
                                 std::size_t length, std::uint64_t same_length_made) {
  // Measured: a name of another length passed in up to 1 ns; one of the same
  // length compared in up to 3 ns when it is held in the string itself (15
  // bytes), else in up to 2 + same_length_made / 500 + length / 10 ns more
  // (29 ns for each of 16,000 names of 16 bytes, 93 ns for 1,000 bytes).
  constexpr std::size_t kHeldInTheString = 15;
  const std::uint64_t same_length =
      length <= kHeldInTheString ? 20 : 20 + same_length_made / 50 + length;
  return position * 10 + same_length_before * same_length;
}

void ForEachMaterialName(std::string_view text, const std::function<void(std::string_view)>& take) {
  ForEachMaterialLine(text, [&](std::string_view line, bool passed_over) {
    if (!passed_over && line.size() >= 2 && (line[0] == 'n' || line[0] == 'N') && line[1] == 'e') {
      std::string_view name = AfterFirstWord(line);
      while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
      take(name.empty() ? kDefaultMaterial : name);
    }
    return true;
  });
}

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

}  // namespace obj

// Assimp's material reader drops one UTF-8 byte-order mark, ends a line at
// any of '\n', '\r', '\f' and '\0', skips the blanks (' ', '\t') that start a
// line, and passes over lines it does not know, '#' ones among them. Only its
// first line is read without skipping blanks: one that starts with a blank
// is passed over whole, so a newmtl there does not count.
bool MaterialFileIsSafe(const std::string& text) {
  bool safe = true;
  obj::ForEachMaterialLine(text, [&](std::string_view line, bool passed_over) {
    if (line.empty() || line[0] == '#') return true;
    safe = !passed_over && obj::FirstWord(line) == "newmtl";
    return false;
  });
  return safe;
}

}  // namespace brisnel
