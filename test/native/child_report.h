// Runs a piece of a test in a forked child process (Linux), so it can enter
// namespaces of its own without touching the test process, and carries the
// child's text report back through a pipe.
#pragma once

#ifndef _WIN32

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

// What `body` returned in the child; a text that says so when the child
// could not be started or ended without writing its report.
inline std::string RunInChild(const std::function<std::string()>& body) {
  int ends[2];
  if (pipe(ends) != 0) return std::string("pipe: ") + std::strerror(errno);
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return std::string("fork: ") + std::strerror(errno);
  }
  if (child == 0) {
    close(ends[0]);
    const std::string report = body();
    const ssize_t written = write(ends[1], report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(ends[1]);
  std::string report;
  char chunk[512];
  ssize_t n;
  while ((n = read(ends[0], chunk, sizeof chunk)) > 0) report.append(chunk, static_cast<size_t>(n));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (report.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    return "the child reported nothing (status " + std::to_string(status) + ")";
  }
  return report;
}

#endif
