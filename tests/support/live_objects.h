// The check the engine fixtures make after an engine's shutdown: nothing the
// graphics stand-in made is left alive.
#pragma once

namespace brisnel::testing {

void ExpectNoLiveGraphicsObjects();

}  // namespace brisnel::testing
