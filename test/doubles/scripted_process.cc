/*
 * Plays a child process that writes to a pipe, using one resettable state for the pipe, the
 * process and a simulated clock. CreatePipe makes the two ends, CreateProcessW marks the start
 * time, and PeekNamedPipe and ReadFile work through the scripted pieces once the output delay has
 * passed. No real time passes: the clock moves only when WaitForSingleObject times out, so a
 * caller that polls has to wait between looks. The pipe counts as ended only once the pieces are
 * used up, the child does not hang and the caller has closed its own write end.
 */
#include "scripted_process.h"

#include <cstring>
#include <map>
#include <sstream>

namespace scripted {
namespace {

// Used only for their addresses, as handles of the caller's own streams. They never enter the open
// handle list, so Name has to recognise them itself.
int callerStdin, callerStdout, callerStderr;
wchar_t callerTitle[] = L"caller";

struct PipeState {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  // Both flags start from CreatePipe's attributes, can be changed by SetHandleInformation, and
  // decide what CreateProcessW logs as inherited.
  bool readInherit = false;
  bool writeInherit = false;
  bool writeOpen = false;  // the caller's own write end
};

struct ProcessState {
  std::vector<std::string> pieces;
  size_t piece = 0;   // the piece the next read takes from
  size_t offset = 0;  // bytes of it already read
  std::map<ProcessCall, DWORD> failures;
  std::wstring systemDirectory = L"C:\\Windows\\system32";
  DWORD waitResult = WAIT_TIMEOUT;
  PipeState pipe;
  HANDLE process = nullptr;
  bool childHangs = false;
  DWORD outputDelay = 0;
  ULONGLONG clock = 0x1234500000ull;  // any start; readers must only take differences
  ULONGLONG started = 0;              // the clock when the child started
};

ProcessState& State() { return ResettableState<ProcessState>(); }

// A scripted failure stays in force until the reset, so every later call of that kind fails too.
// Callers log first, which keeps the failed attempt visible.
bool Fails(ProcessCall call) {
  auto& failures = State().failures;
  auto it = failures.find(call);
  if (it == failures.end()) return false;
  SetLastError(it->second);
  return true;
}

std::string Narrow(const wchar_t* text) {
  if (!text) return "null";
  std::string out;
  for (; *text; ++text) out += (*text >= 0x20 && *text < 0x7F) ? static_cast<char>(*text) : '?';
  return out;
}

std::string Name(HANDLE handle) {
  if (!handle) return "null";
  if (handle == &callerStdin) return "caller.stdin";
  if (handle == &callerStdout) return "caller.stdout";
  if (handle == &callerStderr) return "caller.stderr";
  const std::string name = HandleName(handle);
  return name.empty() ? "unknown" : name;
}

std::string Ptr(const void* p) { return p ? "set" : "null"; }

// Skips the pieces already read whole; true while one is left to read and
// it has reached the pipe.
bool OutputWaiting() {
  // Empty pieces are skipped as well, since offset 0 already equals their size. With "ab", "" and
  // "c", once two bytes are read the loop moves past the first two pieces and stops at "c".
  auto& state = State();
  while (state.piece < state.pieces.size() && state.offset == state.pieces[state.piece].size()) {
    ++state.piece;
    state.offset = 0;
  }
  return state.piece < state.pieces.size() && state.clock - state.started >= state.outputDelay;
}

// No write end is open any more: the child has written everything and
// ended, and the caller has closed its own copy.
bool PipeBroken() {
  // The child's copy of the write end is not tracked as a handle; unread pieces or childHangs
  // stand for a child that still holds it.
  const auto& state = State();
  return state.piece >= state.pieces.size() && !state.childHangs && !state.pipe.writeOpen;
}

}  // namespace

void SetChildOutput(std::vector<std::string> pieces) {
  State().pieces = std::move(pieces);
  State().piece = 0;
  State().offset = 0;
}

void FailProcessCall(ProcessCall call, DWORD error) { State().failures[call] = error; }
void SetChildOutputDelay(DWORD milliseconds) { State().outputDelay = milliseconds; }
void SetChildHangs() { State().childHangs = true; }
ULONGLONG ClockSinceStart() { return State().clock - State().started; }
void SetSystemDirectory(const std::wstring& directory) { State().systemDirectory = directory; }
void SetWaitResult(DWORD result) { State().waitResult = result; }
HANDLE CallerStdInput() { return &callerStdin; }
HANDLE CallerStdOutput() { return &callerStdout; }
HANDLE CallerStdError() { return &callerStderr; }

}  // namespace scripted

using scripted::ProcessCall;
using scripted::Record;
using scripted::State;

BOOL CreatePipe(PHANDLE readPipe, PHANDLE writePipe, LPSECURITY_ATTRIBUTES attributes, DWORD size) {
  std::ostringstream entry;
  entry << "CreatePipe";
  if (attributes) {
    entry << " nLength=" << attributes->nLength << " descriptor=" << scripted::Ptr(attributes->lpSecurityDescriptor)
          << " inherit=" << attributes->bInheritHandle;
  } else {
    entry << " attributes=null";
  }
  entry << " size=" << size;
  Record(entry.str());
  if (scripted::Fails(ProcessCall::CreatePipe)) return FALSE;
  auto& pipe = State().pipe;
  // Only the latest pipe is known from here on; PeekNamedPipe and ReadFile refuse the read end of
  // an earlier one.
  pipe = scripted::PipeState();
  pipe.readEnd = scripted::NewHandle("pipe.read");
  // The close hook is how CloseHandle lets PipeBroken know that the caller's copy is gone.
  pipe.writeEnd = scripted::NewHandle("pipe.write", [] { State().pipe.writeOpen = false; });
  pipe.readInherit = pipe.writeInherit = attributes && attributes->bInheritHandle;
  pipe.writeOpen = true;
  *readPipe = pipe.readEnd;
  *writePipe = pipe.writeEnd;
  return TRUE;
}

BOOL SetHandleInformation(HANDLE object, DWORD mask, DWORD flags) {
  Record("SetHandleInformation " + scripted::Name(object) + " mask=" + std::to_string(mask) +
         " flags=" + std::to_string(flags));
  if (scripted::Fails(ProcessCall::SetHandleInformation)) return FALSE;
  auto& pipe = State().pipe;
  bool* inherit = nullptr;
  // The null check matters because both ends are null until CreatePipe has run, and a null handle
  // would otherwise match them.
  if (object && object == pipe.readEnd) inherit = &pipe.readInherit;
  if (object && object == pipe.writeEnd) inherit = &pipe.writeInherit;
  if (!inherit || scripted::HandleName(object).empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The mask selects which bits change: mask 1 with flags 0 clears inheritance, while mask 0 with
  // flags 1 changes nothing.
  if (mask & HANDLE_FLAG_INHERIT) *inherit = (flags & HANDLE_FLAG_INHERIT) != 0;
  return TRUE;
}

void GetStartupInfoW(LPSTARTUPINFOW info) {
  Record("GetStartupInfoW cb=" + std::to_string(info->cb));
  // These values are recognisable in CreateProcessW's log entry, which shows the fields a caller
  // passed on and those it replaced. Fields not set here keep what the caller had in them.
  info->lpTitle = scripted::callerTitle;
  info->dwX = 11;
  info->dwFlags = scripted::kCallerFlags;
  info->wShowWindow = scripted::kCallerShowWindow;
  info->hStdInput = scripted::CallerStdInput();
  info->hStdOutput = scripted::CallerStdOutput();
  info->hStdError = scripted::CallerStdError();
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  Record("GetSystemDirectoryW size=" + std::to_string(size));
  const std::wstring& dir = State().systemDirectory;
  if (dir.empty()) {
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  // Follows the Windows convention: a short buffer gets the size needed with the terminator, a
  // success the length without it. For the default directory of 19 characters, size 19 returns 20
  // and writes nothing, while size 20 returns 19.
  if (size <= dir.size()) return static_cast<UINT>(dir.size() + 1);
  std::memcpy(buffer, dir.c_str(), (dir.size() + 1) * sizeof(wchar_t));
  return static_cast<UINT>(dir.size());
}

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
  auto& pipe = State().pipe;
  std::ostringstream entry;
  entry << "CreateProcessW app=" << scripted::Narrow(applicationName) << " cmd=" << scripted::Narrow(commandLine)
        << " processAttributes=" << scripted::Ptr(processAttributes)
        << " threadAttributes=" << scripted::Ptr(threadAttributes) << " inheritHandles=" << inheritHandles
        << " creationFlags=" << creationFlags << " environment=" << scripted::Ptr(environment)
        << " currentDirectory=" << scripted::Narrow(currentDirectory) << " cb=" << startupInfo->cb
        << " dwFlags=0x" << std::hex << startupInfo->dwFlags << std::dec
        << " wShowWindow=" << startupInfo->wShowWindow << " dwX=" << startupInfo->dwX
        << " title=" << scripted::Narrow(startupInfo->lpTitle) << " stdin=" << scripted::Name(startupInfo->hStdInput)
        << " stdout=" << scripted::Name(startupInfo->hStdOutput)
        << " stderr=" << scripted::Name(startupInfo->hStdError) << " inherited=";
  std::string inherited;
  // Lists the pipe ends a child would receive at this moment: inheritable, not yet closed, and
  // only if the call allows inheritance at all.
  if (inheritHandles) {
    if (pipe.readInherit && !scripted::HandleName(pipe.readEnd).empty()) inherited += "pipe.read";
    if (pipe.writeInherit && !scripted::HandleName(pipe.writeEnd).empty()) {
      inherited += inherited.empty() ? "pipe.write" : ",pipe.write";
    }
  }
  entry << (inherited.empty() ? "none" : inherited);
  Record(entry.str());
  if (scripted::Fails(ProcessCall::CreateProcess)) return FALSE;
  State().process = scripted::NewHandle("process");
  // The output delay counts from here, so time spent waiting before the child started does not
  // shorten it.
  State().started = State().clock;
  processInformation->hProcess = State().process;
  processInformation->hThread = scripted::NewHandle("thread");
  processInformation->dwProcessId = 4242;
  processInformation->dwThreadId = 4243;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  Record("WaitForSingleObject " + scripted::Name(object) + " " + std::to_string(milliseconds));
  // Any open scripted handle can be waited on, not just the process; a closed one fails whatever
  // result is scripted.
  if (scripted::HandleName(object).empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  const DWORD result = State().waitResult;
  // Only a finite wait that times out moves the clock. With an output delay of 100, two waits of
  // 50 bring the first piece into the pipe. Any other result returns at once in simulated time.
  if (result == WAIT_TIMEOUT && milliseconds != INFINITE) State().clock += milliseconds;
  return result;
}

ULONGLONG GetTickCount64() { return State().clock; }

BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD bytesRead, LPDWORD available, LPDWORD left) {
  Record("PeekNamedPipe " + scripted::Name(pipe) + " buffer=" + scripted::Ptr(buffer) + " size=" +
         std::to_string(size) + " read=" + scripted::Ptr(bytesRead) + " available=" + scripted::Ptr(available) +
         " left=" + scripted::Ptr(left));
  auto& state = State();
  if (pipe != state.pipe.readEnd || scripted::HandleName(pipe).empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (scripted::PipeBroken()) {
    SetLastError(ERROR_BROKEN_PIPE);
    return FALSE;
  }
  const bool waiting = scripted::OutputWaiting();
  if (bytesRead) *bytesRead = 0;
  // Only the rest of the current piece is reported, even if more pieces follow: with "abc" and
  // "de", after one byte is read, 2 are available. Peeking copies nothing and consumes nothing.
  if (available) {
    *available = waiting ? static_cast<DWORD>(state.pieces[state.piece].size() - state.offset) : 0;
  }
  if (left) *left = 0;
  return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  Record("ReadFile " + scripted::Name(file) + " " + std::to_string(toRead) +
         " overlapped=" + scripted::Ptr(overlapped));
  // Cleared before any failure can return, so the caller never sees a stale count.
  if (bytesRead) *bytesRead = 0;
  if (scripted::Fails(ProcessCall::ReadFile)) return FALSE;
  auto& state = State();
  if (file != state.pipe.readEnd || scripted::HandleName(file).empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // This must come before PipeBroken, because it steps past a piece already read whole and
  // PipeBroken judges by that position.
  if (!scripted::OutputWaiting()) {
    // Nothing has reached the pipe. Unless every write end is gone, this
    // read would wait for the child.
    if (!scripted::PipeBroken()) {
      ADD_FAILURE() << "ReadFile on a pipe that holds nothing and that a write end still holds open "
                       "(the caller's own, or a child that has not ended): this read could wait for ever";
    }
    SetLastError(ERROR_BROKEN_PIPE);
    return FALSE;
  }
  const std::string& piece = state.pieces[state.piece];
  // A read never crosses from one piece into the next, so a test controls how the output is split.
  // With "hello" and room for 3 bytes, the first read gives "hel" and the second "lo".
  const size_t n = std::min<size_t>(toRead, piece.size() - state.offset);
  std::memcpy(buffer, piece.data() + state.offset, n);
  state.offset += n;
  if (bytesRead) *bytesRead = static_cast<DWORD>(n);
  return TRUE;
}
