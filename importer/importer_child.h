// What every importer program does before it reads anything and after: it
// takes the command line the game gives it, dies with the game, sets its own
// limits, and writes its result on the result descriptor. The model importer
// and the suites' stand-in for it share this.
#pragma once

#include <string>

namespace brisnel {

// Reads "<parent pid> <memory limit MiB> <model path>" and sets the limits:
// the process ends when the game does, leaves no core file, and an allocation
// past the memory limit ends it with kImporterOutOfMemoryExit (the address
// space is limited only without AddressSanitizer, whose shadow memory takes
// terabytes of it; the game watches the resident memory there). False, after
// a line on standard error, for a command line not the game's; a game that
// is already gone ends the process.
bool StartImporter(int argc, char** argv, std::string* path);

// Writes all the bytes on the result descriptor and closes it.
bool WriteImporterResult(const std::string& bytes);

}  // namespace brisnel
