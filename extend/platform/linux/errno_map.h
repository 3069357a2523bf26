// The Windows error code (for SetLastError) that stands for a Linux errno
// value.
#pragma once

#include "win_types.h"

namespace linux_layer {

DWORD ErrorFromErrno(int err);

}  // namespace linux_layer
