/*
 * Turns a Windows path into the Linux path of an existing entry: the text becomes UTF-8, its
 * beginning selects a start folder, and the components are then looked up one after another in the
 * folder reached so far. The drive folder is the only shared state. It is read and written under
 * one mutex and handed out as a copy, so a walk under way keeps its start folder when SetDriveRoot
 * runs. Since each name must be found on disk, a path to a file not yet created gives "".
 */
#include "process_paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "win_codepage.h"

namespace linux_layer {
namespace {

std::mutex rootLock;
std::string& RootStore() {
  static std::string root = "/";
  return root;
}

// The entry of `folder` named `name` without regard to case (the exact name
// first), or "" when there is none.
std::string FindEntry(const std::string& folder, const std::string& name) {
  // lstat does not follow links, so a symbolic link counts as an entry even when its target is
  // gone.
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

}  // namespace

void SetDriveRoot(const std::string& folder) {
  std::lock_guard<std::mutex> hold(rootLock);
  RootStore() = folder.empty() ? "/" : folder;
}

std::string DriveRoot() {
  std::lock_guard<std::mutex> hold(rootLock);
  return RootStore();
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  // The first call only measures. The explicit length keeps a terminating NUL out of the count and
  // so out of the string.
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string out(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, &out[0], needed, nullptr, nullptr);
  return out;
}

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
  // Reaching path.size() yields an empty last part, which is skipped. For "\a" the parts are ""
  // and "a", then `at` is 3 and the loop ends.
  while (at <= path.size()) {
    size_t end = path.find_first_of("\\/", at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    // Works on the text alone: "/a/b" becomes "/a", "/a" becomes "/", and "/" stays as it is.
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

}  // namespace linux_layer
