// An OBJ model's material files as Assimp 5.2's material reader takes them:
// how it splits their lines, the materials they make, what crashes it, and
// how much of them one model may have read. The look-through reads each
// material file before the import; the model file system checks each again
// as the import opens it. The words and line ends are the OBJ reader's too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace brisnel {

// True when every line of a material file before its first "newmtl"
// statement is blank or a comment, after a UTF-8 byte-order mark if it has
// one.
bool MaterialFileIsSafe(const std::string& text);

// What the look-through and the file system share of how Assimp reads OBJ
// text.
namespace obj {

// Line ends and blanks as the readers take them.
inline bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == '\f' || c == '\0'; }
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The first word of a line (up to a blank) and what follows its blanks.
inline std::string_view FirstWord(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  return line.substr(0, end);
}
inline std::string_view AfterFirstWord(std::string_view line) {
  std::size_t at = FirstWord(line).size();
  while (at < line.size() && IsBlank(line[at])) ++at;
  return line.substr(at);
}

// Each material costs Assimp 5.2's OBJ reader about 0.15 ms to make, whether
// a material file defines it or the model names it without one, and each new
// material name a comparison with every one before (20,000 names take 4 s).
// A large export with a material per object has thousands; at this many,
// each on an object of its own, a file reads in about 3 s.
inline constexpr std::uint64_t kMaxMaterials = 16384;

// The material every OBJ model has before it names any; a material statement
// without a name makes this one again.
inline constexpr std::string_view kDefaultMaterial = "DefaultMaterial";

// Why a material file is refused beside what ReadMaterialFile says.
inline constexpr char kTooManyMaterials[] =
    "makes the model's materials too many to be read in time";
inline constexpr char kStatementsFirst[] = "has statements before its first newmtl";

// The names of the materials a material file makes, in order, as Assimp's
// material reader takes them: a line that starts with "ne" or "Ne" makes
// one, named by what follows the first blanks after that word, less blanks
// at its end (the default material when nothing does).
void ForEachMaterialName(std::string_view text, const std::function<void(std::string_view)>& take);

// A material file read whole (up to the size that refuses it), and why it is
// refused with the files read before it; null when it is not.
const char* ReadMaterialFile(std::FILE* file, std::string* text, std::uint64_t* bytes_read);

}  // namespace obj
}  // namespace brisnel
