// The model the suites' stand-in importer writes when it behaves.
#pragma once

#include "core/resources/imported_model.h"

namespace brisnel::testing {

// One triangle with a textured material, below a root node.
inline ImportedModel FakeImporterModel() {
  ImportedModel model;
  ImportedMesh mesh;
  for (int i = 0; i < 3; ++i) {
    Vertex vertex{};
    vertex.position = {static_cast<float>(i), 2.0f, 3.0f};
    vertex.color = {1.0f, 0.5f, 0.25f, 1.0f};
    mesh.vertices.push_back(vertex);
  }
  mesh.indices = {0, 1, 2};
  model.meshes.push_back(mesh);
  ImportedMaterial material;
  material.maps[MAP_DIFFUSE] = {"fake.png"};
  model.materials.push_back(material);
  ImportedNode root;
  root.transform[0] = root.transform[5] = root.transform[10] = root.transform[15] = 1.0f;
  root.children = 1;
  ImportedNode child = root;
  child.mesh = 0;
  child.children = 0;
  model.nodes = {root, child};
  return model;
}

}  // namespace brisnel::testing
