// The model importer: reads one model file with Assimp under limits on memory
// and time, apart from the game, and writes the model it made (or why it
// could not) on the result descriptor. The game starts it for every model.
// Before Assimp reads the model it is confined to reading the files the
// import needs: those in the model's folder and below, and those the model
// names elsewhere (see confinement.h).
#include <string>
#include <utility>
#include <vector>

#include "core/resources/imported_model.h"
#include "core/resources/model_import.h"
#include "importer/confinement.h"
#include "importer/importer_child.h"

int main(int argc, char** argv) {
  std::string path;
  if (!brisnel::StartImporter(argc, argv, &path)) return 2;
  std::string bytes;
  {
    // What a format keeps beside its model, wherever the model lies: the
    // folder the path names, the working folder for a bare name.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const auto confine = [&](const std::vector<std::string>& files, std::string* error) {
      std::string why;
      if (brisnel::ConfineImporter(folder, files, &why)) return true;
      *error = "Couldn't import model \"" + path + "\": the importer cannot be confined: " + why;
      return false;
    };
    brisnel::ImportedModel model;
    std::string error;
    bytes = brisnel::ImportModelFile(path, confine, &model, &error)
                ? brisnel::EncodeImportedModel(model)
                : brisnel::EncodeImportFailure(error);
  }
  // A normal exit after the result, so that the sanitizer's leak check runs.
  return brisnel::WriteImporterResult(bytes) ? 0 : 1;
}
