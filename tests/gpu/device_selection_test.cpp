// Mesa's device-selection layer stays out of the stand-in's instances, as it
// connects to the display at each, unless the player chose a GPU through it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d12/comdef.h"
#include "platform/d3d12/dxgi.h"
#include "platform/d3d12/process_start.h"

namespace {

// Whether the layer's library is mapped into the process.
bool LayerLoaded() {
  std::ifstream maps("/proc/self/maps");
  const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  return text.find("libVkLayer_MESA_device_select") != std::string::npos;
}

TEST(DeviceSelection, TheLayerRunsOnlyWhereThePlayerChoseAGpuThroughIt) {
  if (!std::ifstream("/usr/share/vulkan/implicit_layer.d/VkLayer_MESA_device_select.json")) {
    GTEST_SKIP() << "Mesa's device-selection layer is not installed";
  }
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> environment;
    bool loaded;
  } cases[] = {
      {"nothing chosen", {}, false},
      {"empty choices", {{"DRI_PRIME", ""}, {"MESA_VK_DEVICE_SELECT", ""}}, false},
      {"DRI_PRIME", {{"DRI_PRIME", "1"}}, true},
      {"MESA_VK_DEVICE_SELECT", {{"MESA_VK_DEVICE_SELECT", "10005:0"}}, true},
      // The player's own switch holds.
      {"DRI_PRIME and NODEVICE_SELECT", {{"DRI_PRIME", "1"}, {"NODEVICE_SELECT", "1"}}, false},
  };
  for (const auto& c : cases) {
    // In a process of its own, started afresh: the suite's entry settled the
    // environment already.
    const auto run = [&] {
      for (const char* name : {"DRI_PRIME", "MESA_VK_DEVICE_SELECT", "NODEVICE_SELECT"}) {
        unsetenv(name);
      }
      for (const auto& [name, value] : c.environment) setenv(name, value, 1);
      d3d12::SettleDeviceSelection();
      IDXGIFactory1* factory = nullptr;
      if (CreateDXGIFactory1(IID_PPV_ARGS(&factory)) != S_OK) std::_Exit(2);
      const bool loaded = LayerLoaded();
      factory->Release();
      std::_Exit(loaded == c.loaded ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "") << c.name;
  }
}

}  // namespace
