/*
 * Holds the state that the scripted Windows calls share: the log, the live heap blocks, the open
 * handles and the reset hooks. HeapAlloc takes real memory from the C heap and HeapFree accepts
 * only blocks still recorded as live; CloseHandle does the same for handles and runs the hook
 * given to NewHandle. ResetAll runs the registered hooks first, then clears the state kept here.
 */
#include "scripted_platform.h"

#include <cstdlib>
#include <map>

namespace scripted {
namespace {

std::vector<std::string>& LogStore() {
  static std::vector<std::string> log;
  return log;
}
// A function-local static, because OnReset is called from static initialisers in other files,
// whose order relative to this one is not fixed.
std::vector<std::function<void()>>& Resets() {
  static std::vector<std::function<void()>> resets;
  return resets;
}

struct HeapState {
  std::map<void*, size_t> live;
  int failAt = 0;  // 0: never
  int calls = 0;
};
HeapState& Heap() {
  static HeapState heap;
  return heap;
}
// Only its address matters: it serves as the process heap's handle.
int heapHandle;

struct HandleEntry {
  uintptr_t value;
  std::string name;
  std::function<void()> onClose;
};
struct HandleState {
  std::vector<HandleEntry> open;
  // ResetAll leaves this counter alone, so a handle kept from an earlier test cannot match a new
  // one.
  uintptr_t next = 0x1000;
};
HandleState& Handles() {
  static HandleState handles;
  return handles;
}

}  // namespace

void Record(const std::string& entry) { LogStore().push_back(entry); }
const std::vector<std::string>& Log() { return LogStore(); }

std::vector<std::string> LogWith(const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : LogStore()) {
    if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
  }
  return out;
}

void OnReset(std::function<void()> reset) { Resets().push_back(std::move(reset)); }

void ResetAll() {
  for (auto& reset : Resets()) reset();
  LogStore().clear();
  HeapState& heap = Heap();
  for (auto& block : heap.live) std::free(block.first);
  heap.live.clear();
  heap.failAt = 0;
  heap.calls = 0;
  // Handles still open are dropped without running their close hooks or logging anything.
  Handles().open.clear();
}

void FailAllocation(int nth) {
  // Counting restarts here, so with nth 2 the next allocation succeeds, the one after fails and
  // later ones succeed again. An nth of 0 disarms it, since the count is at least 1 when compared.
  Heap().calls = 0;
  Heap().failAt = nth;
}

int LiveBlocks() { return static_cast<int>(Heap().live.size()); }

HANDLE NewHandle(const std::string& name, std::function<void()> onClose) {
  HandleState& h = Handles();
  const uintptr_t value = h.next;
  h.next += 4;
  h.open.push_back({value, name, std::move(onClose)});
  return reinterpret_cast<HANDLE>(value);
}

std::string HandleName(HANDLE handle) {
  for (const auto& e : Handles().open) {
    if (e.value == reinterpret_cast<uintptr_t>(handle)) return e.name;
  }
  return "";
}

std::vector<std::string> OpenHandles() {
  std::vector<std::string> names;
  for (const auto& e : Handles().open) names.push_back(e.name);
  return names;
}

}  // namespace scripted

// ---- the Windows calls

HANDLE GetProcessHeap() { return &scripted::heapHandle; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  auto& state = scripted::Heap();
  ++state.calls;
  if (heap != &scripted::heapHandle || state.calls == state.failAt) {
    scripted::Record("HeapAlloc " + std::to_string(bytes) + " failed");
    return nullptr;
  }
  // A request for 0 bytes still gets a block of its own, while the log and the record keep the
  // size 0.
  void* block = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  state.live[block] = bytes;
  scripted::Record("HeapAlloc " + std::to_string(bytes));
  return block;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
  auto& state = scripted::Heap();
  auto it = state.live.find(block);
  if (heap != &scripted::heapHandle || it == state.live.end()) {
    scripted::Record("HeapFree invalid");
    return FALSE;
  }
  scripted::Record("HeapFree " + std::to_string(it->second));
  std::free(block);
  state.live.erase(it);
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  auto& open = scripted::Handles().open;
  for (auto it = open.begin(); it != open.end(); ++it) {
    if (it->value == reinterpret_cast<uintptr_t>(handle)) {
      // The entry leaves the list before its hook runs, so the hook sees the handle as closed and
      // may itself change the list.
      scripted::HandleEntry entry = std::move(*it);
      open.erase(it);
      scripted::Record("CloseHandle " + entry.name);
      if (entry.onClose) entry.onClose();
      return TRUE;
    }
  }
  scripted::Record("CloseHandle invalid");
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
