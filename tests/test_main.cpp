// The entry of every test suite. Death tests run in the "threadsafe" style:
// the child starts the suite afresh by exec instead of forking a process that
// already holds other threads (the CPU Vulkan driver's, the sound mixer's),
// whose locks the fork may catch held. A command-line flag still overrides.
#include <gtest/gtest.h>

#include "platform/d3d12/process_start.h"

int main(int argc, char** argv) {
  d3d12::SettleDeviceSelection();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
