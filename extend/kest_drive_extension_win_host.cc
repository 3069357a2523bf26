// Windows only: binds the host functions to whatever executable hosts the
// module.
//
// The module imports the host's functions (node_module_register and the
// engine's interface) from "node.exe", delay-loaded (linked with
// /DELAYLOAD:node.exe), so each is bound at its first call. When the loader
// is about to load "node.exe", this hook answers with the running executable
// instead, so the module works in a host of any file name; "iojs.exe" is the
// name older hosts have. Names are compared without regard to case, as
// Windows compares file names.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <delayimp.h>
#include <string.h>

namespace {

FARPROC WINAPI LoadRunningHost(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) {
    return nullptr;
  }
  if (_stricmp(info->szDll, "node.exe") != 0 && _stricmp(info->szDll, "iojs.exe") != 0) {
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(GetModuleHandle(nullptr));
}

}  // namespace

// The delay-load helper calls this hook before each library it loads.
// decltype keeps the definition in step with the SDK's declaration (const
// in newer SDKs).
// The SDK header has already declared it extern "C".
decltype(__pfnDliNotifyHook2) __pfnDliNotifyHook2 = LoadRunningHost;
