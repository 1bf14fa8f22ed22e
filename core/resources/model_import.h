// The part of a model load that reads outside data with Assimp: it runs in
// the importer process, never in the game's. It reads the file, splits its
// faces of many corners into triangles, post-processes it as the loader asks
// and hands back what the loader builds the model from.
#pragma once

#include <string>

#include "core/resources/imported_model.h"

namespace brisnel {

// True with `model` filled; false with the message the loader reports in
// `error` (the importer's own text, or "Couldn't import model \"<path>\": "
// and why).
bool ImportModelFile(const std::string& path, ImportedModel* model, std::string* error);

}  // namespace brisnel
