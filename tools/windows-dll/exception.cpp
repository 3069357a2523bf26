// Stands in for libc++'s exception.cpp on the msvc target, whose runtime halves live in vcruntime140 and msvcp140: libc++'s own code over ucrtbase, with a null-only exception_ptr.
//
// The module is built without exceptions, so no exception object ever
// exists: an exception_ptr is always null, and rethrowing one ends the
// process.
#include <exception>
#include <new>
#include <string.h>
#include <typeinfo>

extern "C" {

// ucrtbase tells whether an exception is in flight; libc++ asks vcruntime
// for their number.
bool __cdecl __uncaught_exception();
int __cdecl __uncaught_exceptions() { return __uncaught_exception() ? 1 : 0; }

// msvcp140's exception_ptr primitives, over an object of two pointers that
// is always null.
void __cdecl __ExceptionPtrCreate(void* ptr) { memset(ptr, 0, sizeof(std::exception_ptr)); }
void __cdecl __ExceptionPtrDestroy(void*) {}
void __cdecl __ExceptionPtrCopy(void* to, const void* from) { memcpy(to, from, sizeof(std::exception_ptr)); }
void __cdecl __ExceptionPtrAssign(void* to, const void* from) { memcpy(to, from, sizeof(std::exception_ptr)); }
bool __cdecl __ExceptionPtrCompare(const void* a, const void* b) {
  return memcmp(a, b, sizeof(std::exception_ptr)) == 0;
}
bool __cdecl __ExceptionPtrToBool(const void* ptr) { return *static_cast<void* const*>(ptr) != nullptr; }
void __cdecl __ExceptionPtrSwap(void* a, void* b) {
  std::exception_ptr held;
  memcpy(&held, a, sizeof held);
  memcpy(a, b, sizeof held);
  memcpy(b, &held, sizeof held);
}
void __cdecl __ExceptionPtrCurrentException(void* ptr) { __ExceptionPtrCreate(ptr); }
[[noreturn]] void __cdecl __ExceptionPtrRethrow(const void*) { std::terminate(); }
void __cdecl __ExceptionPtrCopyException(void* ptr, const void*, const void*) { __ExceptionPtrCreate(ptr); }

}  // extern "C"

#include "support/runtime/exception_msvc.ipp"
#include "support/runtime/exception_pointer_msvc.ipp"
