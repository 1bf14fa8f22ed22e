// Reference counting and interface lookup shared by the stand-in's objects.
#pragma once

#include <atomic>
#include <string>
#include <utility>

#include "platform/d3d12/unknwn.h"

namespace d3d12_impl {

// An owning interface pointer for the stand-in's own bookkeeping.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Adopts a reference the caller already holds.
  static Ref Adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static Ref Share(T* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference to a caller.
  T* Detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

// The objects alive of each most derived interface, for the live-object report.
template <class Interface>
std::atomic<int>& LiveObjectsOf() {
  static std::atomic<int> count{0};
  return count;
}

// Implements IUnknown for an object whose interfaces form one chain:
// `Interfaces` lists the most derived interface first, IUnknown last.
template <class... Interfaces>
class ComObject;

template <class Top, class... Rest>
class ComObject<Top, Rest...> : public Top {
 public:
  ComObject() { ++LiveObjectsOf<Top>(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (Matches<Top, Rest...>(riid)) {
      AddRef();
      *object = static_cast<Top*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  using Top::QueryInterface;

 protected:
  virtual ~ComObject() { --LiveObjectsOf<Top>(); }

 private:
  template <class... Is>
  static bool Matches(REFIID riid) {
    return ((riid == platform_com::IidOf<Is>()) || ...);
  }
  std::atomic<ULONG> refs_{1};
};

// Hands an object to a caller as the interface it asked for.
template <class T>
HRESULT Hand(Ref<T> object, REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!object) return E_FAIL;
  return object->QueryInterface(riid, out);
}

std::string ToUtf8(const wchar_t* text);
std::wstring FromUtf8(const std::string& text);

}  // namespace d3d12_impl
