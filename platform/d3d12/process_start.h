// What the Direct3D 12 stand-in needs settled in the process before any
// thread starts.
#pragma once

namespace d3d12 {

// Turns off Mesa's Vulkan device-selection layer for the instances the
// stand-in makes, unless the player chose a GPU through it (DRI_PRIME or
// MESA_VK_DEVICE_SELECT set) or set NODEVICE_SELECT already. The layer
// connects to the X display at every instance made, to rank the GPUs; such a
// connection can be the display's last client, whose leaving resets the
// server and drops what connects meanwhile, and one the server drops ends
// the process with SIGPIPE at its first write. Without the layer, the
// adapters keep the order the drivers list the GPUs in. It is told through the
// environment, which may change only while no other thread can read it:
// call this first thing in main.
void SettleDeviceSelection();

}  // namespace d3d12
