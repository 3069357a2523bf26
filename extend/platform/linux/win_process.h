// Pipes, child processes, waits and reads of the stand-in layer.
//
// Anonymous pipes are Linux pipes whose two ends are layer handles (closed
// with CloseHandle). Each handle carries its own inherit flag, as on
// Windows; CreateProcessW starts the child with posix_spawn and passes it
// only the handles that are inheritable, and only when it is asked to
// inherit handles at all. With STARTF_USESTDHANDLES the start-up record's
// hStdInput, hStdOutput and hStdError become the child's descriptors 0, 1
// and 2; a standard handle that cannot reach the child (null, not a layer
// handle, or not inheritable) becomes /dev/null.
//
// Windows paths and drive C: are those of process_paths.h. Without an
// application name the program is the command line's first word, looked up
// in PATH.
//
// Pipes are implemented in win_pipe.cc, processes and waits in
// win_process.cc, SetHandleInformation with the handle table.
#pragma once

#include <string>

#include "process_paths.h"
#include "win_types.h"

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

// The fields have the Windows widths, so the record is as large as the
// 64-bit Windows one (104 bytes) and `cb` means the same on both systems.
typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

static_assert(sizeof(SECURITY_ATTRIBUTES) == 24, "SECURITY_ATTRIBUTES as on 64-bit Windows");
static_assert(sizeof(STARTUPINFOW) == 104, "STARTUPINFOW as on 64-bit Windows");
static_assert(sizeof(PROCESS_INFORMATION) == 24, "PROCESS_INFORMATION as on 64-bit Windows");

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESIZE 0x00000002u
#define STARTF_USEPOSITION 0x00000004u
#define STARTF_USESTDHANDLES 0x00000100u

#define HANDLE_FLAG_INHERIT 0x00000001u
#define HANDLE_FLAG_PROTECT_FROM_CLOSE 0x00000002u

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5L
#endif
#ifndef ERROR_PATH_NOT_FOUND
#define ERROR_PATH_NOT_FOUND 3L
#endif

// Both ends are inheritable when `attributes` says so. `size` is a hint, as
// on Windows: the system's default pipe buffer is used.
BOOL CreatePipe(PHANDLE readPipe, PHANDLE writePipe, LPSECURITY_ATTRIBUTES attributes, DWORD size);
// Only HANDLE_FLAG_INHERIT is supported (ERROR_INVALID_PARAMETER otherwise).
BOOL SetHandleInformation(HANDLE object, DWORD mask, DWORD flags);
// This process was not started with start-up flags: zero fields, no
// standard handles, `cb` the record's size.
void GetStartupInfoW(LPSTARTUPINFOW info);
// L"C:\\Windows\\system32": its length when it fits in `size` characters
// with its NUL, otherwise the size it needs (NUL included).
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
// The command line is split into arguments by the Windows rules (quotes,
// backslashes before quotes). Process and thread security attributes,
// creation flags, the environment block and the current directory are not
// supported and must be null / 0. A program that cannot be found fails the
// call with ERROR_FILE_NOT_FOUND. The process handle can be waited for; the
// thread handle only closed.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
// On a process handle: WAIT_OBJECT_0 once the process has ended,
// WAIT_TIMEOUT when it has not within `milliseconds` (INFINITE: no limit).
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// What a pipe's read end holds, without taking it: `*available` gets the
// bytes that a read would return now. Only that count is given (`buffer`
// must be null and `size` 0; `bytesRead` and `left` get 0). A pipe whose
// writers are all gone and that holds nothing fails with ERROR_BROKEN_PIPE.
BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD bytesRead, LPDWORD available, LPDWORD left);
// Milliseconds of a clock that only moves forward (since the system started).
ULONGLONG GetTickCount64();
// Blocking read from a pipe's read end (no overlapped I/O): what the
// writers have written so far, up to `toRead` bytes. A pipe whose writers
// are all gone and that holds nothing more fails with ERROR_BROKEN_PIPE.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
