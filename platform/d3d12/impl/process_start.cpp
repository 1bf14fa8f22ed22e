/*
 * Sets NODEVICE_SELECT to 1, without overwriting an existing value, unless DRI_PRIME or
 * MESA_VK_DEVICE_SELECT holds a non-empty value.
 */
#include "platform/d3d12/process_start.h"

#include <cstdlib>
#include <initializer_list>

namespace d3d12 {

void SettleDeviceSelection() {
  for (const char* choice : {"DRI_PRIME", "MESA_VK_DEVICE_SELECT"}) {
    const char* value = std::getenv(choice);
    if (value != nullptr && *value != '\0') return;
  }
  setenv("NODEVICE_SELECT", "1", 0);
}

}  // namespace d3d12
