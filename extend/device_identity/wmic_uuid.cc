#include "device_identity/wmic_uuid.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/windows_api.h"

namespace {

constexpr DWORD kReadBytes = 10000;  // one read, at most this much
constexpr DWORD kWaitMilliseconds = 200;
// The read waits at most this long for the child to write or end, looking
// at the pipe after every step of the wait on the child.
constexpr ULONGLONG kReadLimitMilliseconds = 10000;
constexpr DWORD kReadStepMilliseconds = 10;
constexpr char kMarker[] = "UUID";
constexpr size_t kMarkerLength = sizeof kMarker - 1;

void Say(const char* line) { std::cout << line << std::endl; }

void Close(HANDLE& handle) {
  if (handle) {
    CloseHandle(handle);
    handle = nullptr;
  }
}

// True once a read of the pipe returns at once: the pipe holds something,
// or no write end is left (the read then fails). False when the child has
// written nothing within the time limit, or has ended without writing while
// the pipe is still held open by another process (one the child started):
// a read would then wait for as long as that process runs.
bool PipeReadable(HANDLE pipe, HANDLE child) {
  const ULONGLONG deadline = GetTickCount64() + kReadLimitMilliseconds;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available > 0) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    const ULONGLONG left = deadline - now;
    const DWORD step = left < kReadStepMilliseconds ? static_cast<DWORD>(left) : kReadStepMilliseconds;
    if (WaitForSingleObject(child, step) != WAIT_TIMEOUT) {
      // The child has ended (or cannot be waited for): what it wrote is in
      // the pipe now.
      return !PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available > 0;
    }
  }
}

}  // namespace

bool ReadUuidFromWmic(char* out) {
  // Both ends are made inheritable; the read end is then taken back, so
  // that the child holds only the end it writes to.
  SECURITY_ATTRIBUTES attributes;
  std::memset(&attributes, 0, sizeof attributes);
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = nullptr;
  attributes.bInheritHandle = TRUE;
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &attributes, 0)) return false;
  if (!SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0)) {
    Close(readEnd);
    Close(writeEnd);
    return false;
  }

  STARTUPINFOW startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;

  // The program by its full path in the system directory, never found
  // through the search path (where a program of the same name placed in
  // the current or another listed folder would run instead).
  WCHAR systemDirectory[MAX_PATH];
  const UINT length = GetSystemDirectoryW(systemDirectory, MAX_PATH);
  std::wstring program;
  if (length > 0 && length < MAX_PATH) {
    program.assign(systemDirectory, length);
    program += L"\\wbem\\WMIC.exe";
  }

  // CreateProcessW may write into its command line: give it a copy of its own.
  WCHAR commandLine[] = L"wmic csproduct get UUID";
  PROCESS_INFORMATION child;
  std::memset(&child, 0, sizeof child);
  if (program.empty() || !CreateProcessW(program.c_str(), commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                         &startup, &child)) {
    Close(readEnd);
    Close(writeEnd);
    Say("CreateProcess error");
    return false;
  }
  // The child has its own copy of the write end now. Closing ours means the
  // pipe ends when the child's copy goes, so a child that writes nothing
  // ends the read below instead of leaving it waiting for ever.
  Close(writeEnd);

  Say("WaitForSingleObject begin");
  WaitForSingleObject(child.hProcess, kWaitMilliseconds);  // the result does not change what follows
  Say("WaitForSingleObject end");

  std::vector<char> buffer(kReadBytes + 1, 0);
  DWORD bytesRead = 0;
  const BOOL readOk =
      PipeReadable(readEnd, child.hProcess) && ReadFile(readEnd, buffer.data(), kReadBytes, &bytesRead, nullptr);
  Say("ReadFile end");
  bool found = false;
  if (readOk) {
    Say("111");
    // The text ends at the first zero byte; the buffer's last byte is
    // always one.
    const char* text = buffer.data();
    const char* marker = std::strstr(text, kMarker);
    const int position = marker ? static_cast<int>(marker - text) : -1;
    std::cout << "222 " << position << std::endl;
    if (marker) {
      char* to = out;
      for (const char* from = marker + kMarkerLength; *from; ++from) {
        if (*from != '\n' && *from != '\r' && *from != ' ') *to++ = *from;
      }
      *to = '\0';
      found = true;
    }
  }
  Close(readEnd);
  Close(child.hProcess);
  Close(child.hThread);
  return found;
}
