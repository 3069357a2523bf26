// Scripted device I/O: which device paths CreateFileW opens and what the
// driver answers to DeviceIoControl, set per test.
//
// Log entries:
//   "CreateFileW <path> access=<hex> share=<hex> security=<null|set>
//    disposition=<n> flags=<hex> template=<null|set>"
//   "DeviceIoControl <path> code=<hex> in=<size>:<first word hex|null>
//    out=<size> returned=<null|set> overlapped=<null|set>"
// and, through the shared handles, "CloseHandle <path>". Paths are matched
// exactly, case included; hex is 0x followed by 8 upper-case digits.
#pragma once

#include <string>
#include <vector>

#include "scripted_platform.h"

namespace scripted {

// The path opens and every query answers `bytes`, reporting `bytes.size()`
// as the returned count.
void AnswerDevice(const std::wstring& path, std::vector<BYTE> bytes);
// As above, but the returned count reported is `count`, whatever the bytes
// (a count above the output buffer's size makes a misbehaving driver). At
// most the output buffer's size of the bytes is written.
void AnswerDeviceWithCount(const std::wstring& path, std::vector<BYTE> bytes, DWORD count);
// The path opens, but every query fails (FALSE) with `error`.
void FailDeviceQuery(const std::wstring& path, DWORD error = ERROR_NOT_SUPPORTED);
// The path does not open: INVALID_HANDLE_VALUE with `error`. Paths that were
// never set behave so with ERROR_FILE_NOT_FOUND.
void RefuseDeviceOpen(const std::wstring& path, DWORD error = ERROR_ACCESS_DENIED);

// A path in the log's form (non-ASCII characters as \u{XXXX}).
std::string LogText(const std::wstring& text);

}  // namespace scripted
