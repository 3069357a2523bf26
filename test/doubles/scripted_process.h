// Scripted pipes and child processes: CreatePipe, SetHandleInformation,
// GetStartupInfoW, GetSystemDirectoryW, CreateProcessW, WaitForSingleObject,
// PeekNamedPipe, ReadFile and GetTickCount64.
//
// The test says what the child writes and in how many pieces it reaches
// the pipe: each ReadFile returns at most what is left of one piece, so a
// reader that reads once sees only the first piece. Once every piece has
// been read, a read fails with ERROR_BROKEN_PIPE when no write end is open
// any more; while the caller still holds its own write end, or while the
// child holds its own (a child that neither writes nor ends), that read
// would block for ever on Windows, so the double fails the test instead.
//
// Time is the double's own clock (GetTickCount64): it starts at an
// arbitrary value and moves only when a WaitForSingleObject with a time
// limit times out, by that limit. The child's pieces reach the pipe once
// the clock has moved by the delay the test sets.
//
// Log entries (arguments in a fixed order):
//   "CreatePipe nLength=24 descriptor=null inherit=1 size=0"
//   "SetHandleInformation pipe.read mask=1 flags=0"
//   "GetStartupInfoW cb=104"
//   "GetSystemDirectoryW size=260"
//   "CreateProcessW app=<text|null> cmd=<text|null> processAttributes=null threadAttributes=null
//        inheritHandles=1 creationFlags=0 environment=null currentDirectory=null cb=104 dwFlags=0x101
//        wShowWindow=<n> stdin=<name> stdout=<name> stderr=<name> inherited=<names|none>"
//     (one line; "inherited" lists the pipe ends marked inheritable at the
//     time of the call, when handles are inherited at all)
//   "WaitForSingleObject process <milliseconds>"
//   "PeekNamedPipe pipe.read buffer=null size=0 read=null available=set left=null"
//   "ReadFile pipe.read 10000 overlapped=null"
// Handles are scripted handles named "pipe.read", "pipe.write", "process"
// and "thread"; names of other values: "caller.stdin", "caller.stdout",
// "caller.stderr" (what GetStartupInfoW reports), "null", "unknown".
#pragma once

#include <string>
#include <vector>

#include "scripted_platform.h"

namespace scripted {

// What the child writes, as the pieces in which it reaches the pipe.
void SetChildOutput(std::vector<std::string> pieces);

enum class ProcessCall { CreatePipe, SetHandleInformation, CreateProcess, ReadFile };
// The call fails (every time) with `error` as its last error.
void FailProcessCall(ProcessCall call, DWORD error);

// The child's output reaches the pipe only once the clock has moved by
// `milliseconds` since the child started (0 at start: it is there at once).
void SetChildOutputDelay(DWORD milliseconds);
// After its pieces the child keeps its write end open and never ends: the
// pipe holds nothing more and never breaks.
void SetChildHangs();
// Milliseconds the clock has moved since the child started.
ULONGLONG ClockSinceStart();

// What GetSystemDirectoryW reports (L"C:\\Windows\\system32" at start).
void SetSystemDirectory(const std::wstring& directory);
// WaitForSingleObject's result (WAIT_TIMEOUT at start: the child is slow).
void SetWaitResult(DWORD result);

// The values GetStartupInfoW reports for the calling process.
HANDLE CallerStdInput();
HANDLE CallerStdOutput();
HANDLE CallerStdError();
constexpr WORD kCallerShowWindow = 7;
constexpr DWORD kCallerFlags = 0x80;  // STARTF_FORCEOFFFEEDBACK

}  // namespace scripted
