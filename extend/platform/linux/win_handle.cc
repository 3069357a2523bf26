#include "win_handle.h"

#include <cstdint>
#include <map>
#include <mutex>

#include "win_process.h"

namespace linux_layer {
namespace {

std::mutex tableLock;
// Ordered by handle value, which grows with every handle made.
std::map<uintptr_t, std::unique_ptr<HandleObject>>& Table() {
  static auto* table = new std::map<uintptr_t, std::unique_ptr<HandleObject>>();
  return *table;
}
uintptr_t nextHandle = 0x100;  // multiples of 4, never 0 or -1, as on Windows

}  // namespace

HANDLE AddHandle(std::unique_ptr<HandleObject> object) {
  std::lock_guard<std::mutex> hold(tableLock);
  const uintptr_t value = nextHandle;
  nextHandle += 4;
  Table()[value] = std::move(object);
  return reinterpret_cast<HANDLE>(value);
}

HandleObject* FindHandle(HANDLE handle) {
  std::lock_guard<std::mutex> hold(tableLock);
  auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
  if (it == Table().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

void ForEachHandle(HandleKind kind, const std::function<void(HandleObject&)>& visit) {
  std::lock_guard<std::mutex> hold(tableLock);
  for (auto& entry : Table()) {
    if (entry.second->kind() == kind) visit(*entry.second);
  }
}

}  // namespace linux_layer

BOOL CloseHandle(HANDLE handle) {
  std::unique_ptr<linux_layer::HandleObject> object;
  {
    std::lock_guard<std::mutex> hold(linux_layer::tableLock);
    auto& table = linux_layer::Table();
    auto it = table.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(it->second);
    table.erase(it);
  }
  return TRUE;  // the object's destructor releases what it holds
}

BOOL SetHandleInformation(HANDLE object, DWORD mask, DWORD flags) {
  if (mask & ~static_cast<DWORD>(HANDLE_FLAG_INHERIT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Pipe ends, processes and threads can be handed to a child; an open
  // device cannot.
  linux_layer::HandleObject* target = linux_layer::FindHandle(object);
  if (!target || target->kind() == linux_layer::HandleKind::NdisDevice) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (mask & HANDLE_FLAG_INHERIT) target->inheritable = (flags & HANDLE_FLAG_INHERIT) != 0;
  return TRUE;
}
