/*
 * Gives the compiler's ID3DBlob. Each Blob owns a copy of the bytes it was made from, starts with
 * one reference and deletes itself when Release brings the count to zero. CreateBlob turns an
 * allocation failure into null. D3DCreateBlob builds on CreateBlob with no source data, so its
 * bytes stay zero-filled.
 */
#include "platform/d3dcompiler/blob.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/d3dcompiler/d3dcompiler.h"

namespace {

class Blob final : public ID3DBlob {
 public:
  Blob(const void* data, SIZE_T size) : bytes_(size) {
    // With null data, the vector's value-initialised bytes stay zero, which gives D3DCreateBlob
    // its zero fill.
    if (data != nullptr && size > 0) std::memcpy(bytes_.data(), data, size);
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D10Blob)) {
      AddRef();
      *object = static_cast<ID3DBlob*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  LPVOID GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
  SIZE_T GetBufferSize() override { return bytes_.size(); }

 private:
  // Private, so that a blob can end only through Release.
  ~Blob() = default;

  std::atomic<ULONG> references_{1};
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

namespace d3dcompiler_internal {

ID3DBlob* CreateBlob(const void* data, SIZE_T size) {
  try {
    return new Blob(data, size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace d3dcompiler_internal

HRESULT D3DCreateBlob(SIZE_T size, ID3DBlob** blob) {
  if (blob == nullptr) return E_INVALIDARG;
  *blob = d3dcompiler_internal::CreateBlob(nullptr, size);
  return *blob != nullptr ? S_OK : E_OUTOFMEMORY;
}
