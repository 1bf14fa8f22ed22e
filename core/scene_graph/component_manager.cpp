#include "core/scene_graph/component_manager.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "core/utilities/assert.h"

namespace brisnel {

std::string ComponentClassName(const char* mangled_name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled_name, nullptr, nullptr, &status), std::free);
  const std::string name = (status == 0 && demangled) ? demangled.get() : mangled_name;
  // Drop namespaces and enclosing classes: everything up to the last "::"
  // outside a template argument list.
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] == '<') {
      ++depth;
    } else if (name[i] == '>') {
      --depth;
    } else if (depth == 0 && name[i] == ':' && name[i + 1] == ':') {
      start = i + 2;
      ++i;
    }
  }
  return name.substr(start);
}

ComponentManager::~ComponentManager() {
  for (auto& entry : vectors_) delete entry.second;
}

void ComponentManager::RemoveComponent(Component* component) {
  const std::type_index type = component->GetType();
  const std::string name = ComponentClassName(type.name());
  auto iter = vectors_.find(ComponentTypeKey{name, type});
  BRISNEL_ASSERT(iter != vectors_.end() &&
                 "You are trying to delete a component, which there is 0 instances of");
  if (iter == vectors_.end()) return;
  iter->second->Remove(component);
}

// Each pass takes the end of the map afresh at every step, so a container
// created during the pass is visited when its key sorts after the current one.
void ComponentManager::Start() {
  for (auto iter = vectors_.begin(); iter != vectors_.end(); ++iter) iter->second->Start();
}

void ComponentManager::Update() {
  for (auto iter = vectors_.begin(); iter != vectors_.end(); ++iter) iter->second->Update();
}

void ComponentManager::PrePhysicsUpdate() {
  for (auto iter = vectors_.begin(); iter != vectors_.end(); ++iter) {
    iter->second->PrePhysicsUpdate();
  }
}

void ComponentManager::PostPhysicsUpdate() {
  for (auto iter = vectors_.begin(); iter != vectors_.end(); ++iter) {
    iter->second->PostPhysicsUpdate();
  }
}

}  // namespace brisnel
