// Indexes components by type, one container per type, and runs the loop's
// four passes over the containers in the byte order of their class names.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "core/scene_graph/component.h"
#include "core/scene_graph/component_vector.h"

namespace brisnel {

// The unqualified class name of a type ("Camera" for brisnel::Camera), from
// its mangled name.
std::string ComponentClassName(const char* mangled_name);

// A container's key: the class name decides the order. The platform's own
// type order (by mangled name, "5Light" before "6Camera") would not; the type
// only tells apart classes of one name in different namespaces.
struct ComponentTypeKey {
  std::string_view name;
  std::type_index type;
};

struct ComponentTypeLess {
  bool operator()(const ComponentTypeKey& a, const ComponentTypeKey& b) const {
    if (a.name != b.name) return a.name < b.name;
    return a.type < b.type;
  }
};

// The key of T; its name is kept for the whole run.
template <class T>
const ComponentTypeKey& ComponentKeyOf() {
  static const std::string name = ComponentClassName(typeid(T).name());
  static const ComponentTypeKey key{name, std::type_index(typeid(T))};
  return key;
}

class ComponentManager {
 public:
  // Releases the containers too; the components belong to their nodes.
  ~ComponentManager();

  // Registers a component in its type's container, creating the container
  // the first time.
  template <class T>
  void AddComponent(T* component) {
    Vector<T>()->Add(component);
  }

  // T's component list, creating T's empty container the first time.
  template <class T>
  std::vector<T*>& GetComponents() {
    return Vector<T>()->GetComponents();
  }

  // Takes a component out of the container of its type.
  void RemoveComponent(Component* component);

  void Start();
  void Update();
  void PrePhysicsUpdate();
  void PostPhysicsUpdate();

 private:
  template <class T>
  ComponentVector<T>* Vector() {
    const ComponentTypeKey& key = ComponentKeyOf<T>();
    auto iter = vectors_.find(key);
    if (iter == vectors_.end()) {
      iter = vectors_.emplace(key, new ComponentVector<T>()).first;
    }
    return static_cast<ComponentVector<T>*>(iter->second);
  }

  std::map<ComponentTypeKey, BaseComponentVector*, ComponentTypeLess> vectors_;
};

}  // namespace brisnel
