// What the model importer may do once it knows the files its import reads,
// before Assimp reads a byte of them: read those files, use memory, write on
// its outputs (asking whether they are terminals) and its result descriptor,
// read the clock and end. A model crafted against Assimp's faults gets no
// more than that: no other file, no writing to files, no new process or
// program, no socket. Any other system call ends the importer by SIGSYS,
// which the game reports as the crash it is.
#pragma once

#include <string>
#include <vector>

namespace brisnel {

// Confines the calling process for the rest of its life; call it while it
// runs no other thread. Files are opened for reading only, and where the
// kernel has Landlock only the files in `folder` and below it (what a format
// keeps beside its model) and `files` (regular files, wherever they lie) can
// be opened at all; without Landlock the rest still holds. False, with why in
// `error`, when the kernel refuses any of it (the process may then be
// confined in part).
bool ConfineImporter(const std::string& folder, const std::vector<std::string>& files,
                     std::string* error);

}  // namespace brisnel
