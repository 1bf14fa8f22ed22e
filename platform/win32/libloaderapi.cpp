#include "platform/win32/libloaderapi.h"

namespace {

// Any distinct non-null value serves: the handle is only passed back to us.
struct HINSTANCE__ {
  int unused;
};
HINSTANCE__ g_program_module{0};

}  // namespace

HMODULE GetModuleHandleA(LPCSTR module_name) {
  if (module_name != nullptr) return nullptr;
  return reinterpret_cast<HMODULE>(&g_program_module);
}
