#include "tests/support/live_objects.h"

#include <gtest/gtest.h>

#include "platform/d3d12/testing.h"

namespace brisnel::testing {

void ExpectNoLiveGraphicsObjects() {
  const d3d12::testing::LiveObjects live = d3d12::testing::CountLiveObjects();
  EXPECT_EQ(live.Total(), 0) << "left alive after the engine's shutdown: " << live.Describe();
}

}  // namespace brisnel::testing
