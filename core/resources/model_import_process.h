// The game's side of a model import: the import runs in the importer program
// (brisnel_model_importer, beside the game's executable), so that a damaged
// file that crashes Assimp, or makes it take gigabytes or for ever, ends that
// process instead of the game. The importer gets limits on memory and time;
// its log lines reach the game's standard output, its result comes back on
// a descriptor of its own, and only a complete result from an importer that
// exited normally is taken. Nothing it writes is trusted: the bytes the game
// reads of its result and the model it decodes them into are held together
// within the importer's memory limit, and it is started and reaped whatever
// signal dispositions the game inherited.
#pragma once

#include <cstdint>
#include <string>

#include "core/resources/imported_model.h"

#if defined(__SANITIZE_ADDRESS__)
#define BRISNEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRISNEL_ADDRESS_SANITIZER 1
#endif
#endif

namespace brisnel {

inline constexpr char kModelImporterProgram[] = "brisnel_model_importer";

// The importer's command line is: <program> <parent pid> <memory limit MiB>
// <model path>; it writes the encoded result on this descriptor.
inline constexpr int kImporterResultDescriptor = 3;
// The importer's exit status when an allocation fails under its limit.
inline constexpr int kImporterOutOfMemoryExit = 86;

// The importer's measured peaks (resident memory / address space, wall time
// on an idle machine; under the sanitizers resident memory and time):
//   models/arena/arena.obj            27 / 36 MiB,   0.03 s;  sanitized  43 MiB, 0.1 s
//   a 200,000-triangle OBJ (17 MB)   161 / 170 MiB,  0.6 s;   sanitized 340 MiB, 1.6 s
//   a 48 MB OBJ (524,288 triangles)  352 / 360 MiB,  2.2 s;   sanitized 765 MiB, 4.9 s
// The sanitized 48 MB OBJ takes 10.5 s with four at once on two cores. The
// limits clear these four to six times over, and keep the few imports that
// may blow up at once (one per suite) well inside a 24 GiB machine.
#ifdef BRISNEL_ADDRESS_SANITIZER
// The importer's resident memory, watched by the game: the sanitizer's
// shadow memory takes terabytes of address space, so the address space
// cannot be limited, and the sanitizer's quarantine, redzones and shadow
// double what the import holds.
inline constexpr std::uint64_t kImporterMemoryMiB = 3072;
inline constexpr std::uint32_t kImporterSeconds = 120;
#else
// The importer's address space (and, as a second guard, its resident
// memory).
inline constexpr std::uint64_t kImporterMemoryMiB = 2048;
inline constexpr std::uint32_t kImporterSeconds = 60;
#endif

struct ModelImporterOptions {
  // The importer program; empty for the one beside the game's executable.
  std::string program;
  std::uint64_t memory_mib = kImporterMemoryMiB;
  std::uint32_t seconds = kImporterSeconds;
};

// `name` in the folder of the running executable (whatever the working
// directory); empty when the executable's path cannot be read.
std::string ProgramBesideExecutable(const std::string& name);

// Imports the model file in the importer process. True with `model` filled;
// false with the message the loader reports in `error`: the importer's own
// when it ran to the end, else "Couldn't import model \"<path>\": " and how
// the importer ended (crashed with a signal, needed more memory or time than
// its limit, wrote a result larger than its memory limit, exited without a
// valid result, or could not be started).
bool RunModelImporter(const std::string& path, ImportedModel* model, std::string* error);
bool RunModelImporter(const std::string& path, const ModelImporterOptions& options,
                      ImportedModel* model, std::string* error);

}  // namespace brisnel
