// Anonymous pipes of the stand-in layer: CreatePipe, PeekNamedPipe and
// ReadFile over Linux pipes.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "errno_map.h"
#include "pipe_end.h"
#include "win_process.h"

using namespace linux_layer;

BOOL CreatePipe(PHANDLE readPipe, PHANDLE writePipe, LPSECURITY_ATTRIBUTES attributes, DWORD) {
  if (!readPipe || !writePipe) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int fds[2];
  // Both ends start close-on-exec, even inheritable ones; CreateProcessW's file actions clear that
  // for the child alone.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  const bool inherit = attributes && attributes->bInheritHandle;
  auto readEnd = std::make_unique<PipeEnd>(fds[0], true);
  auto writeEnd = std::make_unique<PipeEnd>(fds[1], false);
  readEnd->inheritable = inherit;
  writeEnd->inheritable = inherit;
  *readPipe = AddHandle(std::move(readEnd));
  *writePipe = AddHandle(std::move(writeEnd));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

namespace {

// The pipe's read end behind `handle`; null, with the last error set, for
// anything else.
PipeEnd* ReadEnd(HANDLE handle) {
  auto* end = FindHandleAs<PipeEnd>(handle);
  if (!end) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!end->reads) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return end;
}

}  // namespace

BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD bytesRead, LPDWORD available, LPDWORD left) {
  // Only the count of waiting bytes can be asked for; copying data out without consuming it is
  // refused.
  if (buffer || size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PipeEnd* end = ReadEnd(pipe);
  if (!end) return FALSE;
  int queued = 0;
  if (ioctl(end->fd, FIONREAD, &queued) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  // Bytes already counted are reported even after the last writer has closed; the hang-up matters
  // only at a count of zero.
  if (queued == 0) {
    // An empty pipe without writers reports a hang-up.
    pollfd p = {end->fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0) {
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
  }
  // Nothing was copied, and a byte stream has no message with a remainder.
  if (bytesRead) *bytesRead = 0;
  if (available) *available = static_cast<DWORD>(queued);
  if (left) *left = 0;
  return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (bytesRead) *bytesRead = 0;
  if (overlapped || (!buffer && toRead)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PipeEnd* end = ReadEnd(file);
  if (!end) return FALSE;
  // Returning here keeps a zero-byte request from being mistaken for the end of the pipe below.
  if (toRead == 0) return TRUE;
  ssize_t got;
  do {
    // Waits until some data or the end of the pipe arrives, and may deliver fewer bytes than
    // requested, so callers must go by *bytesRead.
    got = read(end->fd, buffer, toRead);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  // Zero means that no write end is open any more. A write handle still open in this process
  // counts as one, so it has to be closed before a reader can see the end of a child's output.
  if (got == 0) {
    SetLastError(ERROR_BROKEN_PIPE);
    return FALSE;
  }
  if (bytesRead) *bytesRead = static_cast<DWORD>(got);
  return TRUE;
}
