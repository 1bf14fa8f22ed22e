// The COM base the Direct3D 12 and DXGI interfaces rest on: interface
// identifiers, IUnknown with reference counting, the result codes and the
// helpers that pair an interface pointer with its identifier.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/win32/win_types.h"

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID&;
using REFGUID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }

// Result codes (the values Windows gives them).
#define S_OK ((HRESULT)0L)
#define S_FALSE ((HRESULT)1L)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

namespace platform_com {

// Each interface type names its identifier through this trait.
template <class Interface>
struct InterfaceId;

template <class Interface>
constexpr const IID& IidOf() {
  return InterfaceId<std::remove_cv_t<Interface>>::value;
}

}  // namespace platform_com

#define PLATFORM_COM_DECLARE_IID(Interface, number)                                                \
  template <>                                                                                      \
  struct platform_com::InterfaceId<Interface> {                                                    \
    static constexpr IID value = {                                                                 \
        0x7a3d0000u + (number), 0x5bd1, 0x4c2e, {0x9b, 0x10, 0x4d, 0x33, 0x44, 0x31, 0x32, 0x00}}; \
  }

// Works on interface type names.
#define __uuidof(Interface) (::platform_com::IidOf<Interface>())

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

  template <class Q>
  HRESULT QueryInterface(Q** object) {
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(object));
  }

 protected:
  ~IUnknown() = default;
};
PLATFORM_COM_DECLARE_IID(IUnknown, 0);

namespace platform_com {
template <class T>
void** PpvArgsHelper(T** pp) {
  static_assert(std::is_base_of_v<IUnknown, T>, "IID_PPV_ARGS needs an interface pointer");
  return reinterpret_cast<void**>(pp);
}
}  // namespace platform_com

#define IID_PPV_ARGS(pp)                                              \
  ::platform_com::IidOf<std::remove_reference_t<decltype(**(pp))>>(), \
      ::platform_com::PpvArgsHelper(pp)
