// The standard output streams on this system.
//
// On Windows, std::cout, std::wcout and printf all end up on the process's
// one standard output in the order written, and a write to a full pipe
// waits until the reader makes room. With glibc and libstdc++ neither holds
// by itself:
// - a FILE has one orientation, fixed by its first write, so once narrow
//   output (cout, printf) has touched stdout, the wide writes std::wcout
//   makes through it fail and nothing is written;
// - a host may make fd 1 non-blocking (node does for pipes and sockets).
//   stdio then meets EAGAIN when the reader falls behind: it drops what it
//   held, and the C++ stream that asked for the write stays failed, so every
//   later line is lost.
//
// While this library is loaded, std::cout and std::wcout therefore write
// through stream buffers of its own. Both put their bytes (wide text encoded
// as UTF-8) into the C stdout FILE's buffer, the one place where printf's
// bytes wait too, so all three keep their order; but stdio is never left to
// write them itself. On every flush, and whenever the FILE's buffer has no
// room, the pending bytes are taken out of the FILE and written to its
// descriptor here, with the new ones in one piece, waiting for the
// descriptor to accept more after EAGAIN. printf and fflush still write
// through stdio (printf at once on an unbuffered stdout, as node keeps it);
// a flush here on a non-blocking descriptor therefore returns only once
// there is room again, so the printf and fflush that follow on the same
// thread find room. Writes of the host's
// own that do not go through these streams are not touched, and neither is
// the mode of fd 1.

#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include "win_codepage.h"

namespace {

// Waits until `fd` takes more bytes (a pipe has a free page, a socket a
// good part of its send buffer). False when it cannot be asked.
bool WaitWritable(int fd) {
  pollfd ready = {fd, POLLOUT, 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Writes all of `data` to `fd`, waiting while the descriptor is
// non-blocking and full. False on any other error.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(fd)) continue;
    return false;
  }
  return true;
}

// Holds stdout's own lock for a scope, so that printf and other threads'
// writes come between whole operations only.
class StdoutLock {
 public:
  StdoutLock() { flockfile(stdout); }
  ~StdoutLock() { funlockfile(stdout); }
  StdoutLock(const StdoutLock&) = delete;
  StdoutLock& operator=(const StdoutLock&) = delete;
};

// A stdout already used for wide output keeps its bytes in a form of its
// own; stdio writes those out itself.
bool WideOriented() { return fwide(stdout, 0) > 0; }

// Writes out what the stdout FILE holds followed by `size` bytes of `data`,
// in one piece, and empties the FILE's buffer. The caller holds the lock.
bool WriteOutStdout(const char* data = nullptr, size_t size = 0) {
  const int fd = fileno_unlocked(stdout);
  if (WideOriented()) return fflush_unlocked(stdout) == 0 && WriteAll(fd, data, size);
  const size_t pending = __fpending(stdout);
  if (pending == 0) return WriteAll(fd, data, size);
  std::string bytes(stdout->_IO_write_base, pending);
  __fpurge(stdout);
  if (size > 0) bytes.append(data, size);
  return WriteAll(fd, bytes.data(), bytes.size());
}

// Adds `data` behind the bytes stdout already holds: into the FILE's buffer
// when stdio would only copy it there, or else written out at once behind
// them. stdio only copies when the text fits in the room left, or, with
// nothing pending, in a fresh buffer (it then only sets up the buffer's
// pointers); a line-buffered FILE (a terminal) writes out at a newline.
bool AppendToStdout(const char* data, size_t size) {
  StdoutLock lock;
  if (WideOriented()) return WriteOutStdout(data, size);
  // A FILE that has not written yet has no buffer: it gets the one stdio
  // would give it on its first write (a terminal keeps its line buffering,
  // which stdio chooses then).
  if (__fbufsize(stdout) == 0 && !isatty(fileno_unlocked(stdout))) setvbuf(stdout, nullptr, _IOFBF, 0);
  const size_t capacity = __fbufsize(stdout);
  const ptrdiff_t room = stdout->_IO_write_end - stdout->_IO_write_ptr;
  const bool lineBuffered = __flbf(stdout) != 0;
  const bool fits = (room >= 0 && static_cast<size_t>(room) >= size) ||
                    (!lineBuffered && __fpending(stdout) == 0 && size < capacity);
  const bool copiedOnly =
      capacity >= 128 && fits && (!lineBuffered || std::memchr(data, '\n', size) == nullptr);
  if (copiedOnly) return fwrite_unlocked(data, 1, size, stdout) == size;
  return WriteOutStdout(data, size);
}

// Writes out what stdout holds. printf and fflush write through stdio
// itself (at once on an unbuffered stdout, as node keeps it; at the reader's
// fflush on a buffered one), and a write of stdio's that meets EAGAIN loses
// its text; so on a non-blocking descriptor a flush returns only once there
// is room again, and the printf and fflush that follow on the same thread
// find it.
bool FlushStdout() {
  StdoutLock lock;
  if (!WriteOutStdout()) return false;
  const int fd = fileno_unlocked(stdout);
  const int flags = ::fcntl(fd, F_GETFL);
  return flags < 0 || (flags & O_NONBLOCK) == 0 || WaitWritable(fd);
}

// The buffers of several copies of this library may be installed on the
// same stream, one over the other, and the copies may be unloaded in any
// order. Each buffer remembers the one it replaced, and a copy that goes
// away takes its buffer out of that chain: put back the one it replaced
// when it is on top, or else hand the one it replaced to the buffer above
// it. The buffers of the copies find each other through pubsetbuf with the
// request below (a negative size, on which no standard buffer acts); a
// buffer that does not answer is not one of ours and ends the walk.
constexpr std::streamsize kChainRequest = -0x4B444531;
constexpr std::uint64_t kChainMagic = 0x6b64652d73746431;  // "kde-std1"

struct ChainRequest {
  std::uint64_t magic = kChainMagic;
  enum Op : int { kGetPrevious, kSetPrevious } op = kGetPrevious;
  void* previous = nullptr;  // out for kGetPrevious, in for kSetPrevious
  bool answered = false;
};

template <typename CharT>
bool AskChain(std::basic_streambuf<CharT>* buffer, ChainRequest& request) {
  buffer->pubsetbuf(reinterpret_cast<CharT*>(&request), kChainRequest);
  return request.answered;
}

// A buffer without a put area: every write goes straight to stdout's FILE,
// so nothing waits in this object between writes.
template <typename CharT>
class StdoutBuffer : public std::basic_streambuf<CharT> {
  using Base = std::basic_streambuf<CharT>;

 public:
  using typename Base::int_type;
  using typename Base::traits_type;

  Base* previous = nullptr;

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const CharT c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
  }

  std::streamsize xsputn(const CharT* text, std::streamsize count) override;

  int sync() override { return FlushStdout() ? 0 : -1; }

  Base* setbuf(CharT* s, std::streamsize n) override {
    if (n == kChainRequest && s != nullptr) {
      ChainRequest& request = *reinterpret_cast<ChainRequest*>(s);
      if (request.magic == kChainMagic) {
        if (request.op == ChainRequest::kGetPrevious) request.previous = previous;
        if (request.op == ChainRequest::kSetPrevious) previous = static_cast<Base*>(request.previous);
        request.answered = true;
      }
    }
    return this;
  }
};

template <>
std::streamsize StdoutBuffer<char>::xsputn(const char* text, std::streamsize count) {
  if (count <= 0) return 0;
  return AppendToStdout(text, static_cast<size_t>(count)) ? count : 0;
}

// Wide text is encoded with the layer's own UTF-8 conversion, so the stream
// and the code-page functions agree on every character (non-scalar values
// become U+FFFD).
template <>
std::streamsize StdoutBuffer<wchar_t>::xsputn(const wchar_t* text, std::streamsize count) {
  constexpr std::streamsize kChunk = 1 << 16;
  std::string bytes;
  for (std::streamsize done = 0; done < count;) {
    const int length = static_cast<int>(std::min(kChunk, count - done));
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text + done, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return done;
    bytes.assign(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text + done, length, &bytes[0], needed, nullptr, nullptr);
    if (!AppendToStdout(bytes.data(), bytes.size())) return done;
    done += length;
  }
  return count;
}

// The standard streams exist before the buffers are installed, and are
// flushed by the runtime only after this library's buffers are gone.
std::ios_base::Init streamsReady;

// Installs a buffer on `stream` while this library is loaded. The streams
// belong to the C++ runtime and outlive the library (a module library is
// unloaded with its last user, for instance a worker thread, and may be
// loaded again later, or another copy of it may be loaded beside it), so
// the buffer leaves the stream's chain when this library's static objects
// are destroyed, before the buffer itself goes.
template <typename CharT>
class StdoutInstall {
  using Stream = std::basic_ostream<CharT>;
  using Buffer = std::basic_streambuf<CharT>;

 public:
  explicit StdoutInstall(Stream& stream) : stream_(stream) {
    stream_.flush();
    buffer_.previous = stream_.rdbuf(&buffer_);
    stream_.clear();
  }

  ~StdoutInstall() {
    Buffer* const top = stream_.rdbuf();
    if (top == &buffer_) {
      stream_.flush();
      stream_.rdbuf(buffer_.previous);
      return;
    }
    for (Buffer* current = top; current != nullptr;) {
      ChainRequest get;
      if (!AskChain(current, get)) return;
      if (get.previous == &buffer_) {
        ChainRequest set;
        set.op = ChainRequest::kSetPrevious;
        set.previous = buffer_.previous;
        AskChain(current, set);
        return;
      }
      current = static_cast<Buffer*>(get.previous);
    }
  }

  StdoutInstall(const StdoutInstall&) = delete;
  StdoutInstall& operator=(const StdoutInstall&) = delete;

 private:
  Stream& stream_;
  StdoutBuffer<CharT> buffer_;
};

struct StdoutStreams {
  StdoutInstall<char> narrow{std::cout};
  StdoutInstall<wchar_t> wide{std::wcout};
};

StdoutStreams install;

}  // namespace

// Referenced by the link of every program that uses this library (see
// CMakeLists.txt), so the installing objects are never left out of a static
// link.
extern "C" const void* const kde_utf8_wide_stdout = &install;
