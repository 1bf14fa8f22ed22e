// The part of a model load that reads outside data with Assimp: it runs in
// the importer process, never in the game's. It reads the file, splits its
// faces of many corners into triangles, post-processes it as the loader asks
// and hands back what the loader builds the model from.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/resources/imported_model.h"

namespace brisnel {

// Called once the files an import reads are known (the model, and the
// material files an OBJ model names that are there), before Assimp reads any
// of them; false, with the message in `error`, ends the import.
using BeforeImportReads =
    std::function<bool(const std::vector<std::string>& files, std::string* error)>;

// True with `model` filled; false with the message the loader reports in
// `error` (the importer's own text, or "Couldn't import model \"<path>\": "
// and why).
bool ImportModelFile(const std::string& path, ImportedModel* model, std::string* error);
bool ImportModelFile(const std::string& path, const BeforeImportReads& before_reads,
                     ImportedModel* model, std::string* error);

}  // namespace brisnel
