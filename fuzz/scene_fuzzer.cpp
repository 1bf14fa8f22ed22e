// The scene file: any bytes add a bounded tree of static nodes below the
// parent, or nothing.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/resources/scene_loader.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "fuzz/fuzz_support.h"

namespace {

using brisnel::SGNode;

// Depth of the subtree below `node`, 0 for a leaf; every node must be static.
int CheckTree(SGNode* node) {
  int depth = 0;
  for (SGNode* child : node->GetChildren()) {
    if (!child->IsStatic()) brisnel::fuzz::Fail("a scene node is not static");
    const int below = CheckTree(child) + 1;
    if (below > depth) depth = below;
  }
  return depth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisnel;
  fuzz::Engine();
  static SGNode* parent = GetSceneGraph()->AddChild(true, Vector3(0.0f, 0.0f, 0.0f),
                                                    Vector3(0.0f, 0.0f, 0.0f),
                                                    Vector3(1.0f, 1.0f, 1.0f));
  if (parent == nullptr) fuzz::Fail("no parent node");

  const std::string path = fuzz::WriteInput("scene.json", data, size);
  GetSceneLoader()->LoadScene(path, parent);
  // The top-level nodes sit one level below the parent.
  if (CheckTree(parent) > SceneLoader::MAX_NODE_DEPTH + 1) fuzz::Fail("scene nested too deep");
  parent->RemoveAllChildren();
  return 0;
}
