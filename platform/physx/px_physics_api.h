// Everything the engine uses of the PhysX 3 stand-in.
#pragma once

#include "platform/physx/px_character.h"
#include "platform/physx/px_core.h"
#include "platform/physx/px_foundation.h"
#include "platform/physx/px_physics.h"
