// Code-page conversions (MultiByteToWideChar / WideCharToMultiByte) for the
// stand-in layer. Wide text is one wchar_t per code point here (UTF-32).
//
// CP_ACP is Windows-1252, the ANSI code page of Western Windows
// installations; characters it lacks become the default character "?".
// CP_UTF8 is UTF-8; invalid input becomes U+FFFD.
#pragma once

#include "win_types.h"

#define CP_ACP 0
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004L
#endif

// `sourceLength` -1: the source up to and including its NUL. An output size
// of 0 returns the count of wide characters needed; a buffer too small for
// the whole result gives 0 and ERROR_INSUFFICIENT_BUFFER.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR out,
                               int outLength);

// The same rules, counted in bytes of output. For CP_ACP, `defaultChar`
// (when not null) replaces "?" and `usedDefaultChar` (when not null) reports
// whether any character was replaced; both must be null for CP_UTF8.
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR out,
                               int outLength, LPCSTR defaultChar, LPBOOL usedDefaultChar);
