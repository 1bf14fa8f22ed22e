// Base of every component: behaviour attached to one scene node and indexed
// by its concrete type in the component manager.
#pragma once

#include <cstddef>
#include <typeindex>
#include <typeinfo>

namespace brisnel {

class SGNode;

class Component {
 public:
  // The type is the null-pointer type, which no component has, until the
  // node that adds the component sets the real one.
  Component() : type_(typeid(std::nullptr_t)) {}

  // Run when the node removes its components; the component's only clean-up,
  // since no component destructor runs.
  virtual void OnRemove() {}

  SGNode* GetNode() const { return node_; }
  std::type_index GetType() const { return type_; }
  void SetOwner(SGNode* node, std::type_index type) {
    node_ = node;
    type_ = type;
  }

 private:
  std::type_index type_;
  SGNode* node_;
};

}  // namespace brisnel
