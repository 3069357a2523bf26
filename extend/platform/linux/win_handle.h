// Kernel-object handles of the stand-in layer. Each concern (device I/O,
// pipes, processes) puts its objects behind a handle here, and CloseHandle
// closes any of them. Every object carries its kind, so a look-up gives back
// the concern's own type or nothing, without run-time type information.
#pragma once

#include <functional>
#include <memory>

#include "win_types.h"

namespace linux_layer {

enum class HandleKind { PipeEnd, Process, Thread, NdisDevice };

class HandleObject {
 public:
  explicit HandleObject(HandleKind kind) : kind_(kind) {}
  virtual ~HandleObject() = default;
  HandleKind kind() const { return kind_; }

  // HANDLE_FLAG_INHERIT: whether a child started with handle inheritance
  // gets this object.
  bool inheritable = false;

 private:
  const HandleKind kind_;
};

// Takes ownership; the handle stays valid until CloseHandle.
HANDLE AddHandle(std::unique_ptr<HandleObject> object);
// The object behind an open handle, or null (last error ERROR_INVALID_HANDLE).
HandleObject* FindHandle(HANDLE handle);
// The object behind an open handle when it is of the kind of T (a class with
// a `static constexpr HandleKind kKind`), else null.
template <typename T>
T* FindHandleAs(HANDLE handle) {
  HandleObject* object = FindHandle(handle);
  return object != nullptr && object->kind() == T::kKind ? static_cast<T*>(object) : nullptr;
}
// Calls `visit` for every open object of `kind`, in the order the handles
// were made, under the table's lock (so `visit` must not call back into it).
void ForEachHandle(HandleKind kind, const std::function<void(HandleObject&)>& visit);
template <typename T>
void ForEachHandleOf(const std::function<void(T&)>& visit) {
  ForEachHandle(T::kKind, [&visit](HandleObject& object) { visit(static_cast<T&>(object)); });
}

}  // namespace linux_layer
