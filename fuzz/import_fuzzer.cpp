// The import itself, in this process, where libFuzzer sees its coverage and
// the sanitizer its faults: an OBJ model and the material file it names go
// through the look before Assimp reads them, Assimp's import, the face
// splitter and the conversion the importer process hands the game. The input
// is the OBJ text, then a line "#mtl" and the material text, the OBJ naming
// "model.mtl" (as the model target's). A model that imports must decode, as
// the game decodes it, from the bytes it encodes to (every index in range,
// whole triangles, one node tree), back to the same bytes: the encoding
// holds every field, floats by their bits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/resources/imported_model.h"
#include "core/resources/model_import.h"
#include "core/resources/model_import_process.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisnel;
  const std::string path =
      fuzz::WriteObjAndMaterial(std::string_view(reinterpret_cast<const char*>(data), size));
  ImportedModel model;
  std::string error;
  if (!ImportModelFile(path, &model, &error)) {
    if (error.empty()) fuzz::Fail("a refusal without a message");
    return 0;
  }
  const std::string bytes = EncodeImportedModel(model);
  ImportedModel decoded;
  std::string text;
  // Within the budget the game gives it.
  if (DecodeImportedModel(bytes, kImporterMemoryMiB << 20, &decoded, &text) !=
      DecodeResult::kModel) {
    fuzz::Fail("the encoded model does not decode: " + text);
  }
  if (EncodeImportedModel(decoded) != bytes) {
    fuzz::Fail("the decoded model differs from the one encoded");
  }
  return 0;
}
