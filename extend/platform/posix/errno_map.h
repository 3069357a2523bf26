// The Windows error code (for SetLastError) that stands for a Linux errno
// value.
#pragma once

#include "win_types.h"

namespace posix_layer {

DWORD ErrorFromErrno(int err);

}  // namespace posix_layer
