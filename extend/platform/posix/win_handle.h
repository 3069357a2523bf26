// Kernel-object handles of the stand-in layer. Each concern (device I/O,
// pipes, processes) puts its objects behind a handle here, and CloseHandle
// closes any of them.
#pragma once

#include <memory>

#include "win_types.h"

namespace posix_layer {

class HandleObject {
 public:
  virtual ~HandleObject() = default;
};

// Takes ownership; the handle stays valid until CloseHandle.
HANDLE AddHandle(std::unique_ptr<HandleObject> object);
// The object behind an open handle, or null (last error ERROR_INVALID_HANDLE).
HandleObject* FindHandle(HANDLE handle);
template <typename T>
T* FindHandleAs(HANDLE handle) {
  return dynamic_cast<T*>(FindHandle(handle));
}

}  // namespace posix_layer


