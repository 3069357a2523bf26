/*
 * A plain switch folds several errno values into one Windows code, so the mapping cannot be
 * reversed; values without a case, 0 included, become ERROR_GEN_FAILURE.
 */
#include "errno_map.h"

#include "win_process.h"  // ERROR_ACCESS_DENIED

#include <cerrno>

namespace linux_layer {

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case ENOEXEC:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace linux_layer
