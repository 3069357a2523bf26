// Process heap (HeapAlloc / HeapFree), the allocator the readers use for
// their platform-sized buffers.
#pragma once

#include "win_types.h"

HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);

#define HEAP_ZERO_MEMORY 0x00000008
