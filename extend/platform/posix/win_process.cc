#include "win_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <time.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "win_codepage.h"
#include "win_handle.h"

extern char** environ;

namespace posix_layer {
namespace {

// ---- handle objects

class InheritableObject : public HandleObject {
 public:
  bool inheritable = false;
};

class PipeEnd : public InheritableObject {
 public:
  PipeEnd(int fd, bool reads) : fd(fd), reads(reads) {}
  ~PipeEnd() override { close(fd); }
  const int fd;
  const bool reads;
};

// Children whose process handle was closed before they were reaped; they
// are reaped (without waiting) whenever the layer starts or waits for a
// process, so no ended child stays a zombie for long.
std::mutex orphanLock;
std::vector<pid_t> orphans;

void ReapOrphans() {
  std::lock_guard<std::mutex> hold(orphanLock);
  for (auto it = orphans.begin(); it != orphans.end();) {
    const pid_t got = waitpid(*it, nullptr, WNOHANG);
    if (got == *it || (got < 0 && errno == ECHILD)) {
      it = orphans.erase(it);
    } else {
      ++it;
    }
  }
}

class ProcessObject : public InheritableObject {
 public:
  explicit ProcessObject(pid_t pid) : pid(pid) {}
  ~ProcessObject() override {
    if (!ended && !Poll()) {
      std::lock_guard<std::mutex> hold(orphanLock);
      orphans.push_back(pid);
    }
  }
  // True once the child has ended (and has been reaped).
  bool Poll() {
    if (ended) return true;
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno == ECHILD)) ended = true;
    return ended;
  }
  const pid_t pid;
  bool ended = false;
};

class ThreadObject : public InheritableObject {};

// ---- paths

std::mutex rootLock;
std::string& RootStore() {
  static std::string root = "/";
  return root;
}

// Paths and arguments reach Linux as UTF-8, through the layer's own code-page
// conversion (values that are not Unicode scalars become U+FFFD).
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string out(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, &out[0], needed, nullptr, nullptr);
  return out;
}

// The entry of `folder` named `name` without regard to case (the exact name
// first), or "" when there is none.
std::string FindEntry(const std::string& folder, const std::string& name) {
  struct stat st;
  const std::string exact = folder + (folder.back() == '/' ? "" : "/") + name;
  if (lstat(exact.c_str(), &st) == 0) return exact;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return "";
  std::string found;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = folder + (folder.back() == '/' ? "" : "/") + entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

// The Linux path of a Windows path, or "" when it names nothing.
std::string LinuxPath(const std::wstring& windowsPath) {
  std::string path = Utf8(windowsPath);
  std::string folder;
  if (path.size() >= 2 && path[1] == ':') {
    if (path[0] != 'C' && path[0] != 'c') return "";
    folder = DriveRoot();
    path = path.substr(2);
  } else if (!path.empty() && (path[0] == '\\' || path[0] == '/')) {
    folder = DriveRoot();
  } else {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return "";
    folder = cwd;
  }
  if (folder.empty()) folder = "/";
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find_first_of("\\/", at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const size_t slash = folder.find_last_of('/');
      folder = slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
      continue;
    }
    folder = FindEntry(folder, part);
    if (folder.empty()) return "";
  }
  return folder;
}

// The command line split into arguments as the Windows C runtime splits
// it: the program name ends at the first blank outside quotes and takes no
// escapes; in later arguments 2n backslashes before a quote give n
// backslashes and open or close quoting, 2n+1 give n and a literal quote,
// and "" inside quotes is a literal quote.
std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
  std::vector<std::wstring> args;
  size_t i = 0;
  const size_t n = line.size();
  {
    std::wstring first;
    bool quoted = false;
    for (; i < n; ++i) {
      const wchar_t c = line[i];
      if (c == L'"') {
        quoted = !quoted;
      } else if (!quoted && (c == L' ' || c == L'\t')) {
        break;
      } else {
        first += c;
      }
    }
    args.push_back(first);
  }
  for (;;) {
    while (i < n && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i >= n) break;
    std::wstring arg;
    bool quoted = false;
    while (i < n) {
      const wchar_t c = line[i];
      if (c == L'\\') {
        size_t slashes = 0;
        while (i < n && line[i] == L'\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == L'"') {
          arg.append(slashes / 2, L'\\');
          if (slashes % 2) {
            arg += L'"';
            ++i;
          }
        } else {
          arg.append(slashes, L'\\');
        }
        continue;
      }
      if (c == L'"') {
        if (quoted && i + 1 < n && line[i + 1] == L'"') {
          arg += L'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && (c == L' ' || c == L'\t')) break;
      arg += c;
      ++i;
    }
    args.push_back(arg);
  }
  return args;
}

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case ENOEXEC:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

std::mutex spawnLock;

}  // namespace

void SetDriveRoot(const std::string& folder) {
  std::lock_guard<std::mutex> hold(rootLock);
  RootStore() = folder.empty() ? "/" : folder;
}

std::string DriveRoot() {
  std::lock_guard<std::mutex> hold(rootLock);
  return RootStore();
}

// Gives the process table a way to enumerate pipe ends for inheritance.
// The table itself has no listing, so the layer keeps its own record of
// the pipe ends it made; entries go when their handle no longer resolves.
namespace {
std::mutex pipeLock;
std::vector<HANDLE>& PipeHandles() {
  static auto* handles = new std::vector<HANDLE>();
  return *handles;
}
}  // namespace

}  // namespace posix_layer

using namespace posix_layer;

BOOL CreatePipe(PHANDLE readPipe, PHANDLE writePipe, LPSECURITY_ATTRIBUTES attributes, DWORD) {
  if (!readPipe || !writePipe) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int fds[2];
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
  std::lock_guard<std::mutex> hold(pipeLock);
  auto& handles = PipeHandles();
  // Forget the handles that have been closed since the last pipe was made.
  for (auto it = handles.begin(); it != handles.end();) {
    if (!FindHandleAs<PipeEnd>(*it)) {
      it = handles.erase(it);
    } else {
      ++it;
    }
  }
  handles.push_back(*readPipe);
  handles.push_back(*writePipe);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL SetHandleInformation(HANDLE object, DWORD mask, DWORD flags) {
  if (mask & ~static_cast<DWORD>(HANDLE_FLAG_INHERIT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* target = FindHandleAs<InheritableObject>(object);
  if (!target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (mask & HANDLE_FLAG_INHERIT) target->inheritable = (flags & HANDLE_FLAG_INHERIT) != 0;
  return TRUE;
}

void GetStartupInfoW(LPSTARTUPINFOW info) {
  if (!info) return;
  std::memset(info, 0, sizeof *info);
  info->cb = sizeof *info;
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  static const wchar_t kSystemDirectory[] = L"C:\\Windows\\system32";
  const UINT length = sizeof kSystemDirectory / sizeof kSystemDirectory[0] - 1;
  if (!buffer || size <= length) return length + 1;
  std::memcpy(buffer, kSystemDirectory, (length + 1) * sizeof(wchar_t));
  return length;
}

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
  if (processAttributes || threadAttributes || creationFlags || environment || currentDirectory ||
      !startupInfo || !processInformation || (!applicationName && !commandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ReapOrphans();

  std::vector<std::wstring> wideArgs = SplitCommandLine(commandLine ? commandLine : applicationName);
  std::string program;
  bool searchPath = false;
  if (applicationName) {
    program = LinuxPath(applicationName);
    struct stat st;
    if (program.empty() || stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
  } else {
    const std::wstring& first = wideArgs[0];
    if (first.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    if (first.find_first_of(L"\\/:") != std::wstring::npos) {
      program = LinuxPath(first);
      if (program.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
      }
    } else {
      program = Utf8(first);
      searchPath = true;
    }
  }

  std::vector<std::string> args;
  for (const auto& a : wideArgs) args.push_back(Utf8(a));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);

  // What the child gets: with STARTF_USESTDHANDLES its descriptors 0, 1
  // and 2 from the start-up record, and every other inheritable pipe end
  // at its own descriptor number (a dup2 onto itself clears close-on-exec).
  // Every other descriptor of this process is closed in the child, so only
  // inheritable handles reach it, as on Windows.
  auto childFd = [&](HANDLE h) -> int {
    if (!inheritHandles || !h) return -1;
    auto* end = FindHandleAs<PipeEnd>(h);
    return end && end->inheritable ? end->fd : -1;
  };
  const bool stdHandles = (startupInfo->dwFlags & STARTF_USESTDHANDLES) != 0;
  int stdFds[3] = {-1, -1, -1};
  if (stdHandles) {
    stdFds[0] = childFd(startupInfo->hStdInput);
    stdFds[1] = childFd(startupInfo->hStdOutput);
    stdFds[2] = childFd(startupInfo->hStdError);
  }
  std::vector<int> inheritedFds;
  if (inheritHandles) {
    std::lock_guard<std::mutex> hold(pipeLock);
    for (HANDLE h : PipeHandles()) {
      auto* end = FindHandleAs<PipeEnd>(h);
      if (!end || !end->inheritable) continue;
      // A handle given as a standard handle is that descriptor in the child.
      if (end->fd == stdFds[0] || end->fd == stdFds[1] || end->fd == stdFds[2]) continue;
      inheritedFds.push_back(end->fd);
    }
  }
  int highest = 2;
  for (int fd : inheritedFds) highest = fd > highest ? fd : highest;
  // Standard descriptors pass through spare numbers above every kept one
  // and every source, so that no dup2 overwrites a source still needed.
  int spare = highest + 1;
  for (int fd : stdFds) spare = fd >= spare ? fd + 1 : spare;
  if (stdHandles) {
    for (int i = 0; i < 3; ++i) {
      if (stdFds[i] >= 0) posix_spawn_file_actions_adddup2(&actions, stdFds[i], spare + i);
    }
    for (int i = 0; i < 3; ++i) {
      if (stdFds[i] >= 0) {
        posix_spawn_file_actions_adddup2(&actions, spare + i, i);
      } else {
        posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
      }
    }
  }
  for (int fd : inheritedFds) posix_spawn_file_actions_adddup2(&actions, fd, fd);
  for (int fd = 3; fd <= highest; ++fd) {
    bool keep = false;
    for (int kept : inheritedFds) keep = keep || kept == fd;
    if (!keep && fcntl(fd, F_GETFD) != -1) posix_spawn_file_actions_addclose(&actions, fd);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);

  // The child starts with no blocked signal and every signal at its default
  // action, whatever this process has set (a host may ignore SIGPIPE, which
  // would otherwise carry over into the child).
  posix_spawnattr_t spawnAttributes;
  posix_spawnattr_init(&spawnAttributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&spawnAttributes, &signals);
  sigfillset(&signals);
  sigdelset(&signals, SIGKILL);
  sigdelset(&signals, SIGSTOP);
  posix_spawnattr_setsigdefault(&spawnAttributes, &signals);
  posix_spawnattr_setflags(&spawnAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int err;
  {
    std::lock_guard<std::mutex> hold(spawnLock);
    err = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, &spawnAttributes, argv.data(), environ)
                     : posix_spawn(&pid, program.c_str(), &actions, &spawnAttributes, argv.data(), environ);
  }
  posix_spawnattr_destroy(&spawnAttributes);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    SetLastError(ErrorFromErrno(err));
    return FALSE;
  }
  processInformation->hProcess = AddHandle(std::make_unique<ProcessObject>(pid));
  processInformation->hThread = AddHandle(std::make_unique<ThreadObject>());
  processInformation->dwProcessId = static_cast<DWORD>(pid);
  processInformation->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  ReapOrphans();
  auto* process = FindHandleAs<ProcessObject>(object);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (process->Poll()) return WAIT_OBJECT_0;
  // A descriptor that becomes readable when the child ends; without one
  // (an old kernel), poll the child's state at short intervals.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, process->pid, 0));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int waitMs = -1;
    if (milliseconds != INFINITE) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()).count();
      waitMs = left > 0 ? static_cast<int>(left) : 0;
    }
    if (pidfd >= 0) {
      pollfd p = {pidfd, POLLIN, 0};
      poll(&p, 1, waitMs);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMs < 0 || waitMs > 5 ? 5 : waitMs));
    }
    if (process->Poll()) {
      if (pidfd >= 0) close(pidfd);
      return WAIT_OBJECT_0;
    }
    if (waitMs == 0) {
      if (pidfd >= 0) close(pidfd);
      return WAIT_TIMEOUT;
    }
  }
}

BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD bytesRead, LPDWORD available, LPDWORD left) {
  if (buffer || size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* end = FindHandleAs<PipeEnd>(pipe);
  if (!end) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!end->reads) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  int queued = 0;
  if (ioctl(end->fd, FIONREAD, &queued) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  if (queued == 0) {
    // An empty pipe without writers reports a hang-up.
    pollfd p = {end->fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0) {
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
  }
  if (bytesRead) *bytesRead = 0;
  if (available) *available = static_cast<DWORD>(queued);
  if (left) *left = 0;
  return TRUE;
}

ULONGLONG GetTickCount64() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (bytesRead) *bytesRead = 0;
  if (overlapped || (!buffer && toRead)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* end = FindHandleAs<PipeEnd>(file);
  if (!end) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!end->reads) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (toRead == 0) return TRUE;
  ssize_t got;
  do {
    got = read(end->fd, buffer, toRead);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  if (got == 0) {
    SetLastError(ERROR_BROKEN_PIPE);
    return FALSE;
  }
  if (bytesRead) *bytesRead = static_cast<DWORD>(got);
  return TRUE;
}
