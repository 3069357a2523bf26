// Stands in for the DLL start-up of the static MSVC C runtime: runs the initialiser table on load and the module's own exit list on unload.
#include <windows.h>

typedef void(__cdecl* InitFunction)(void);

// The bounds of the initialiser table: the linker orders the .CRT$XC*
// sections by name, so every slot lies between these two, libc++'s standard
// streams (ranked .CRT$XCA00100) before the module's own (.CRT$XCU).
#pragma section(".CRT$XCA", read)
__declspec(allocate(".CRT$XCA")) static const InitFunction initTableStart = 0;
#pragma section(".CRT$XCZ", read)
__declspec(allocate(".CRT$XCZ")) static const InitFunction initTableEnd = 0;

// The module's exit list: destructors of static objects, registered while
// the table runs, called in reverse order when the library is detached (it
// is unloaded, or the process ends). Not the C runtime's process-wide list,
// which would call them after an unloaded library's code is gone.
typedef void(__cdecl* ExitFunction)(void);
static ExitFunction* exitList = NULL;
static size_t exitCount = 0;
static size_t exitCapacity = 0;

// (Declared here, not through stdlib.h, whose declaration is ucrtbase's
// import: this definition stays the library's own, not an export.)
int __cdecl atexit(ExitFunction function);
int __cdecl atexit(ExitFunction function) {
  if (exitCount == exitCapacity) {
    const size_t capacity = exitCapacity ? 2 * exitCapacity : 32;
    ExitFunction* grown = exitList == NULL
        ? (ExitFunction*)HeapAlloc(GetProcessHeap(), 0, capacity * sizeof *grown)
        : (ExitFunction*)HeapReAlloc(GetProcessHeap(), 0, exitList, capacity * sizeof *grown);
    if (grown == NULL) return -1;
    exitList = grown;
    exitCapacity = capacity;
  }
  exitList[exitCount++] = function;
  return 0;
}

// The delay-load helper's failure hook: none, a failed bind is the helper's
// own error.
FARPROC(WINAPI* __pfnDliFailureHook2)(unsigned, void*) = NULL;

// Tells the linker that floating point is used (the compiler refers to it).
int _fltused = 0x9875;

BOOL WINAPI KdeDllStart(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    for (const InitFunction* slot = &initTableStart + 1; slot < &initTableEnd; ++slot) {
      if (*slot != NULL) (*slot)();
    }
  } else if (reason == DLL_PROCESS_DETACH) {
    while (exitCount > 0) exitList[--exitCount]();
    if (exitList != NULL) HeapFree(GetProcessHeap(), 0, exitList);
    exitList = NULL;
    exitCapacity = 0;
  }
  return TRUE;
}
