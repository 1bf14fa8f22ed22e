// Readable texts for the sound system's result codes.
#pragma once

#include "platform/fmod/fmod.h"

const char* FMOD_ErrorString(FMOD_RESULT errcode);
