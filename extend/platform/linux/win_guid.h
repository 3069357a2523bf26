// New GUIDs of the stand-in layer: random (version 4, RFC 4122 variant)
// GUIDs from the kernel's random source, as Windows makes them.
#pragma once

#include "win_types.h"

// S_OK and a new GUID; E_INVALIDARG for a null pointer, E_FAIL when the
// random source cannot be read.
HRESULT CoCreateGuid(GUID* guid);
