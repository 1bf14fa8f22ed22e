// One container per component type: runs that type's pass operations on its
// components, in the order of addition, with no virtual call per component.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/scene_graph/component.h"
#include "core/utilities/assert.h"

namespace brisnel {

class BaseComponentVector {
 public:
  virtual void Start() = 0;
  virtual void Update() = 0;
  virtual void PrePhysicsUpdate() = 0;
  virtual void PostPhysicsUpdate() = 0;
  virtual void Remove(Component* component) = 0;
  // Declared after the passes so that they keep the first slots; lets the
  // component manager release its containers.
  virtual ~BaseComponentVector() = default;
};

// A component type takes part in a pass by declaring a member of that pass's
// name (Start, Update, PrePhysicsUpdate or PostPhysicsUpdate).
template <class T>
class ComponentVector : public BaseComponentVector {
 public:
  void Start() override {
    if constexpr (requires(T & t) { t.Start(); }) {
      ForEach([](T* c) { c->Start(); });
    }
  }
  void Update() override {
    if constexpr (requires(T & t) { t.Update(); }) {
      ForEach([](T* c) { c->Update(); });
    }
  }
  void PrePhysicsUpdate() override {
    if constexpr (requires(T & t) { t.PrePhysicsUpdate(); }) {
      ForEach([](T* c) { c->PrePhysicsUpdate(); });
    }
  }
  void PostPhysicsUpdate() override {
    if constexpr (requires(T & t) { t.PostPhysicsUpdate(); }) {
      ForEach([](T* c) { c->PostPhysicsUpdate(); });
    }
  }

  // Takes the component out of the list, keeping the others' order; does not
  // destroy it.
  void Remove(Component* component) override {
    auto found_comp = std::find(components_.begin(), components_.end(), component);
    BRISNEL_ASSERT(found_comp != components_.end() &&
                   "You are trying to delete a component that doesn't exist");
    if (found_comp == components_.end()) return;
    components_.erase(found_comp);
  }

  void Add(T* component) { components_.push_back(component); }
  std::vector<T*>& GetComponents() { return components_; }

 private:
  // By index and up to the count at the start: a component added during the
  // pass would otherwise invalidate the loop; it joins from the next pass.
  template <class F>
  void ForEach(F f) {
    const std::size_t count = components_.size();
    for (std::size_t i = 0; i < count && i < components_.size(); ++i) f(components_[i]);
  }

  std::vector<T*> components_;
};

}  // namespace brisnel
