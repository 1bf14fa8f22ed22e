// Models go through the model loader as the game's do: the importer process
// reads them with Assimp, the game builds the model from its result. An input
// that starts as an FBX file does (binary or ASCII) is the file "model.fbx";
// any other is an OBJ file and the material file it names: the OBJ text, then
// a line "#mtl" and the material text, the OBJ naming "model.mtl". A file
// Assimp cannot import, or whose import crashes or runs out of its limits, is
// refused (the game then ends, by design); anything else gives a model whose
// triangles index their own vertices.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/resources/mesh.h"
#include "core/resources/model.h"
#include "core/resources/model_loader.h"
#include "core/scene_graph/accessors.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisnel;
  fuzz::Engine();
  static FreeListAllocator* allocator = GetMemoryManager()->CreateAllocator<FreeListAllocator>(
      FreeListAllocator::RequiredSize(sizeof(Model), 1));
  if (allocator == nullptr) fuzz::Fail("no model allocator");

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string path;
  if (input.substr(0, 18) == "Kaydara FBX Binary" || input.substr(0, 5) == "; FBX") {
    path = fuzz::WriteInput("model.fbx", data, size);
  } else {
    path = fuzz::WriteObjAndMaterial(input);
  }

  std::string import_error;
  Model* model = ModelLoader::ReadModel(path, allocator, &import_error);
  if (model == nullptr) return 0;
  if (!import_error.empty()) fuzz::Fail("a model with an import error");
  for (const Mesh* mesh : model->GetMeshArray()) {
    const MeshData& mesh_data = mesh->GetData();
    if (mesh_data.vertices.size() > ModelLoader::MAX_MESH_VERTICES) fuzz::Fail("too many vertices");
    if (mesh_data.indices.empty() || mesh_data.indices.size() % 3 != 0) {
      fuzz::Fail("a mesh that is not whole triangles");
    }
    for (const std::uint16_t index : mesh_data.indices) {
      if (index >= mesh_data.vertices.size()) fuzz::Fail("an index past the vertices");
    }
  }
  allocator->Delete(model);
  return 0;
}
