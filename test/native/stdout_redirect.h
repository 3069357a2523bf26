// Redirects the process's fd 1 for a piece of code, so a test can read
// what the narrow stream, printf and the wide stream really wrote there.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define read _read
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace testing_support {

// A C stream has one orientation, fixed by its first write. Reopening
// stdout on the same descriptor starts it afresh, so each case sees stdout
// as a process does that has not written yet.
inline void ResetStdoutOrientation() {
#ifndef _WIN32
  ASSERT_NE(std::freopen(nullptr, "w", stdout), nullptr);
  ASSERT_EQ(fwide(stdout, 0), 0);
#endif
}

// Runs `write` with fd 1 on `writeEnd` (which it closes), then puts the
// process's own stdout back. With `nonBlocking`, fd 1 is made non-blocking
// first, as a host may make its stdout pipe.
template <typename Write>
void WithStdoutOn(int writeEnd, Write write, bool nonBlocking = false) {
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(writeEnd, 1);
  close(writeEnd);
  ResetStdoutOrientation();
#ifndef _WIN32
  // After the reopening, which gives fd 1 an open file of its own.
  if (nonBlocking) fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
#else
  (void)nonBlocking;
#endif

  write();
  std::cout.flush();
  std::wcout.flush();
  std::fflush(stdout);

  dup2(saved, 1);
  close(saved);
  ResetStdoutOrientation();
}

// Reads `fd` to its end and closes it.
inline std::string ReadAll(int fd, size_t chunkSize = 512) {
  std::string out;
  std::string chunk(chunkSize, '\0');
  for (;;) {
    const int n = static_cast<int>(read(fd, &chunk[0], static_cast<unsigned>(chunk.size())));
    if (n <= 0) break;
    out.append(chunk, 0, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

// Runs `write` with fd 1 redirected into a pipe and returns what arrived.
// On Windows the pipe is in text mode, as a process's standard output is.
template <typename Write>
std::string CaptureStdout(Write write) {
  int fds[2];
#ifdef _WIN32
  if (_pipe(fds, 1 << 16, _O_TEXT) != 0) return "<no pipe>";
#else
  if (pipe(fds) != 0) return "<no pipe>";
#endif
  WithStdoutOn(fds[1], write);
  return ReadAll(fds[0]);
}

}  // namespace testing_support
