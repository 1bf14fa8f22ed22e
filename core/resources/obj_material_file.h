// An OBJ model's material files as Assimp 5.2's material reader takes them:
// how it splits their lines, the materials they make, what crashes it, how
// much of them one model may have read, and what finding its materials may
// cost. The look-through reads each material file before the import; the
// model file system checks each again as the import opens it. The words and
// line ends are the OBJ reader's too.
#pragma once

#include <cstddef>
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

// Assimp 5.2's OBJ reader finds a material by comparing its name with each
// material made before it, in the order they were made. What one such search
// costs it, in tenths of a nanosecond (release build): the material is at
// `position`, after `same_length_before` names of its `length`, of the
// `same_length_made` made so far. A name of another length is passed at
// once; one of the same length is compared byte by byte, in the string itself
// up to 15 bytes, else where it was allocated, which misses the cache more
// often the more such names there are.
std::uint64_t MaterialSearchCost(std::uint64_t position, std::uint64_t same_length_before,
                                 std::size_t length, std::uint64_t same_length_made);
// The most the material searches of one model may cost together, 10 s by the
// measure above: at the bound, switches between the last two of 16,000
// materials of short names of one length (where the measure is nearest the
// real cost) read in about 7 s. 5,000 materials with 500,000 switches among
// them at random, all names of one short length, cost 7.5 s by it (5 to
// 6.5 s measured); names of varied lengths cost far less.
inline constexpr std::uint64_t MAX_MATERIAL_SEARCH_COST = 100'000'000'000;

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
