// Child processes of the stand-in layer: CreateProcessW over posix_spawn,
// waits on process handles, start-up information, the system directory and
// the tick count.
#include "win_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "command_line.h"
#include "errno_map.h"
#include "pipe_end.h"
#include "process_paths.h"
#include "win_handle.h"

extern char** environ;

namespace linux_layer {
namespace {

// ---- handle objects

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

class ProcessObject : public HandleObject {
 public:
  static constexpr HandleKind kKind = HandleKind::Process;
  explicit ProcessObject(pid_t pid) : HandleObject(kKind), pid(pid) {}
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

class ThreadObject : public HandleObject {
 public:
  static constexpr HandleKind kKind = HandleKind::Thread;
  ThreadObject() : HandleObject(kKind) {}
};

// ---- finding the program

struct Program {
  std::string path;         // a Linux path, or a bare name to look up in PATH
  bool searchPath = false;  // look `path` up in PATH
};

// The program to start: the application name when there is one, else the
// command line's first word (a path when it holds a separator or a drive,
// else a name looked up in PATH). False when it names nothing.
bool FindProgram(LPCWSTR applicationName, const std::wstring& firstWord, Program* program) {
  if (applicationName) {
    program->path = LinuxPath(applicationName);
    struct stat st;
    return !program->path.empty() && stat(program->path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  if (firstWord.empty()) return false;
  if (firstWord.find_first_of(L"\\/:") != std::wstring::npos) {
    program->path = LinuxPath(firstWord);
    return !program->path.empty();
  }
  program->path = Utf8(firstWord);
  program->searchPath = true;
  return true;
}

// ---- the child's descriptors

// What the child gets: with STARTF_USESTDHANDLES its descriptors 0, 1 and 2
// from the start-up record, and every other inheritable pipe end at its own
// descriptor number (a dup2 onto itself clears close-on-exec). Every other
// descriptor of this process is closed in the child, so only inheritable
// handles reach it, as on Windows.
class FileActions {
 public:
  FileActions(const STARTUPINFOW& startupInfo, bool inheritHandles) {
    posix_spawn_file_actions_init(&actions_);
    const bool stdHandles = (startupInfo.dwFlags & STARTF_USESTDHANDLES) != 0;
    int stdFds[3] = {-1, -1, -1};
    if (stdHandles && inheritHandles) {
      stdFds[0] = InheritableFd(startupInfo.hStdInput);
      stdFds[1] = InheritableFd(startupInfo.hStdOutput);
      stdFds[2] = InheritableFd(startupInfo.hStdError);
    }
    std::vector<int> inheritedFds;
    if (inheritHandles) {
      ForEachHandleOf<PipeEnd>([&](PipeEnd& end) {
        // A handle given as a standard handle is that descriptor in the child.
        if (end.inheritable && end.fd != stdFds[0] && end.fd != stdFds[1] && end.fd != stdFds[2]) {
          inheritedFds.push_back(end.fd);
        }
      });
    }
    int highest = 2;
    for (int fd : inheritedFds) highest = fd > highest ? fd : highest;
    // Standard descriptors pass through spare numbers above every kept one
    // and every source, so that no dup2 overwrites a source still needed.
    int spare = highest + 1;
    for (int fd : stdFds) spare = fd >= spare ? fd + 1 : spare;
    if (stdHandles) {
      for (int i = 0; i < 3; ++i) {
        if (stdFds[i] >= 0) posix_spawn_file_actions_adddup2(&actions_, stdFds[i], spare + i);
      }
      for (int i = 0; i < 3; ++i) {
        if (stdFds[i] >= 0) {
          posix_spawn_file_actions_adddup2(&actions_, spare + i, i);
        } else {
          posix_spawn_file_actions_addopen(&actions_, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
        }
      }
    }
    for (int fd : inheritedFds) posix_spawn_file_actions_adddup2(&actions_, fd, fd);
    for (int fd = 3; fd <= highest; ++fd) {
      bool keep = false;
      for (int kept : inheritedFds) keep = keep || kept == fd;
      if (!keep && fcntl(fd, F_GETFD) != -1) posix_spawn_file_actions_addclose(&actions_, fd);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions_, highest + 1);
  }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  // A standard handle reaches the child only as an inheritable pipe end.
  static int InheritableFd(HANDLE handle) {
    if (!handle) return -1;
    auto* end = FindHandleAs<PipeEnd>(handle);
    return end && end->inheritable ? end->fd : -1;
  }

  posix_spawn_file_actions_t actions_;
};

// ---- the child's signals

// The child starts with no blocked signal and every signal at its default
// action, whatever this process has set (a host may ignore SIGPIPE, which
// would otherwise carry over into the child).
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes_, &signals);
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes_, &signals);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

std::mutex spawnLock;

}  // namespace
}  // namespace linux_layer

using namespace linux_layer;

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

  const std::vector<std::wstring> wideArgs = SplitCommandLine(commandLine ? commandLine : applicationName);
  Program program;
  if (!FindProgram(applicationName, wideArgs[0], &program)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::vector<std::string> args;
  for (const auto& a : wideArgs) args.push_back(Utf8(a));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  const FileActions actions(*startupInfo, inheritHandles != FALSE);
  const SpawnAttributes attributes;
  pid_t pid = 0;
  int err;
  {
    std::lock_guard<std::mutex> hold(spawnLock);
    err = program.searchPath
              ? posix_spawnp(&pid, program.path.c_str(), actions.get(), attributes.get(), argv.data(), environ)
              : posix_spawn(&pid, program.path.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  }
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

ULONGLONG GetTickCount64() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}
