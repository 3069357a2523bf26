// Bounded wide-string copies with the semantics of the Windows safe-string
// functions: results are always terminated, too-long text is truncated, a
// capacity of 0 writes nothing, and a capacity above STRSAFE_MAX_CCH empties
// the destination (when it has room for that) and fails.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <vector>

// The Windows build of the module takes these for its strsafe.h, with the
// SDK's own types.
#ifndef _WIN32
#include "win_types.h"
#endif

#define STRSAFE_MAX_CCH 2147483647u
#define STRSAFE_E_INSUFFICIENT_BUFFER (static_cast<HRESULT>(0x8007007Au))
#define STRSAFE_E_INVALID_PARAMETER (static_cast<HRESULT>(0x80070057u))

inline HRESULT StringCchCopyW(WCHAR* dest, size_t cchDest, const WCHAR* src) {
  if (cchDest == 0 || cchDest > STRSAFE_MAX_CCH) {
    if (cchDest != 0) dest[0] = L'\0';
    return STRSAFE_E_INVALID_PARAMETER;
  }
  size_t i = 0;
  while (i + 1 < cchDest && src[i] != L'\0') {
    dest[i] = src[i];
    ++i;
  }
  dest[i] = L'\0';
  return src[i] == L'\0' ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}

inline HRESULT StringCchCatW(WCHAR* dest, size_t cchDest, const WCHAR* src) {
  if (cchDest == 0 || cchDest > STRSAFE_MAX_CCH) {
    if (cchDest != 0) dest[0] = L'\0';
    return STRSAFE_E_INVALID_PARAMETER;
  }
  size_t length = 0;
  while (length < cchDest && dest[length] != L'\0') ++length;
  if (length == cchDest) return STRSAFE_E_INVALID_PARAMETER;  // destination not terminated
  return StringCchCopyW(dest + length, cchDest - length, src);
}

// The format follows the Windows conventions the readers use (%02X and the
// like, %s for a wide string argument is not used by any caller).
inline HRESULT StringCchVPrintfW(WCHAR* dest, size_t cchDest, const WCHAR* format, va_list args) {
  if (cchDest == 0 || cchDest > STRSAFE_MAX_CCH) {
    if (cchDest != 0) dest[0] = L'\0';
    return STRSAFE_E_INVALID_PARAMETER;
  }
  // Format into room enough for the whole text, then copy what fits, so the
  // result is truncated the way Windows truncates it.
  std::vector<WCHAR> whole(64);
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vswprintf(whole.data(), whole.size(), format, copy);
    va_end(copy);
    if (n >= 0) break;
    if (whole.size() >= (1u << 20)) {
      dest[0] = L'\0';
      return STRSAFE_E_INVALID_PARAMETER;
    }
    whole.resize(whole.size() * 4);
  }
  return StringCchCopyW(dest, cchDest, whole.data());
}

inline HRESULT StringCchPrintfW(WCHAR* dest, size_t cchDest, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const HRESULT hr = StringCchVPrintfW(dest, cchDest, format, args);
  va_end(args);
  return hr;
}
