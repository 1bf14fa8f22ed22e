/*
 * Maps each result code to a fixed, readable message; any value outside the enumeration falls
 * through to the unknown-error text.
 */
#include "platform/fmod/fmod_errors.h"

const char* FMOD_ErrorString(FMOD_RESULT errcode) {
  switch (errcode) {
    case FMOD_OK:
      return "No errors.";
    case FMOD_ERR_FILE_NOTFOUND:
      return "File not found. ";
    case FMOD_ERR_FORMAT:
      return "Unsupported file or audio format. ";
    case FMOD_ERR_INITIALIZED:
      return "Cannot call this command after System::init. ";
    case FMOD_ERR_INTERNAL:
      return "An error occurred inside the sound system. ";
    case FMOD_ERR_INVALID_PARAM:
      return "An invalid parameter was passed to this function. ";
    case FMOD_ERR_MEMORY:
      return "Not enough memory or resources. ";
    case FMOD_ERR_OUTPUT_INIT:
      return "Error initializing output device. ";
    case FMOD_ERR_UNINITIALIZED:
      return "This command failed because System::init was not called. ";
  }
  // Reached only for values that name no enumerator, such as a code cast in from an integer.
  return "Unknown error.";
}
