#include "sys_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace linux_layer {

std::optional<std::string> ReadSystemFile(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the
  // type check then refuses everything that is not a regular file before a
  // single byte is read.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.size() > (1u << 20)) break;
  }
  close(fd);
  return bytes;
}

std::optional<std::string> ReadAttributeText(const std::string& path) {
  std::optional<std::string> bytes = ReadSystemFile(path);
  if (!bytes) return std::nullopt;
  while (!bytes->empty() && (bytes->back() == '\n' || bytes->back() == '\r' || bytes->back() == '\0')) {
    bytes->pop_back();
  }
  return bytes;
}

}  // namespace linux_layer
