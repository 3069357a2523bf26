// Scripted CoCreateGuid: the test gives the GUIDs it hands out, in order,
// or the status it fails with. Each call is logged as "CoCreateGuid".
#pragma once

#include <vector>

#include "scripted_platform.h"

namespace scripted {

// The next calls return these GUIDs, one per call; after the last one (or
// when none are given) every call fails with E_FAIL.
void SetNextGuids(std::vector<GUID> guids);
// Every call fails with `status` (any value but S_OK).
void FailGuid(HRESULT status);

}  // namespace scripted
