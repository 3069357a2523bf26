/*
 * Serves one process heap from malloc and free; the address of a static variable is the only
 * handle accepted.
 */
#include "win_heap.h"

#include <cstdlib>
#include <cstring>

namespace {
int processHeap;  // its address is the heap's handle
}

HANDLE GetProcessHeap() { return &processHeap; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (heap != &processHeap) return nullptr;
  // malloc(0) may return null, which would look like a failed allocation.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block != nullptr && (flags & HEAP_ZERO_MEMORY) != 0) std::memset(block, 0, bytes);
  return block;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
  if (heap != &processHeap) return FALSE;
  std::free(block);
  return TRUE;
}
