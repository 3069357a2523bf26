// Captures what the code under test writes to a standard descriptor (1 or
// 2): C stdio and the C++ streams are flushed and the descriptor is pointed
// at a temporary file until Finish() puts it back.
#pragma once

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define KDE_DUP _dup
#define KDE_DUP2 _dup2
#define KDE_CLOSE _close
#define KDE_FILENO _fileno
#else
#include <unistd.h>
#define KDE_DUP dup
#define KDE_DUP2 dup2
#define KDE_CLOSE close
#define KDE_FILENO fileno
#endif

class FdCapture {
 public:
  explicit FdCapture(int fd) : fd_(fd) {
    Flush();
    file_ = std::tmpfile();
    saved_ = KDE_DUP(fd_);
    if (file_ && saved_ >= 0) KDE_DUP2(KDE_FILENO(file_), fd_);
  }
  ~FdCapture() { Finish(); }
  FdCapture(const FdCapture&) = delete;
  FdCapture& operator=(const FdCapture&) = delete;

  bool Ok() const { return file_ && saved_ >= 0; }

  // Everything written since the start; the descriptor is restored.
  std::string Finish() {
    if (!file_) return text_;
    Flush();
    if (saved_ >= 0) {
      KDE_DUP2(saved_, fd_);
      KDE_CLOSE(saved_);
      saved_ = -1;
    }
    std::rewind(file_);
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file_)) > 0) text_.append(chunk, got);
    std::fclose(file_);
    file_ = nullptr;
    return text_;
  }

 private:
  static void Flush() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
  }
  int fd_;
  int saved_ = -1;
  std::FILE* file_ = nullptr;
  std::string text_;
};

// The text cut at line feeds (a last line without one counts too); a
// carriage return before a line feed is dropped.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}
