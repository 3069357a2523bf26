// Captures what reaches file descriptor 1 while a piece of code runs, by
// pointing the descriptor at a temporary file. Every stream is flushed
// before and after, so the text is what the process really wrote, in the
// order in which it reached the descriptor.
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

namespace testing_support {

class StdoutCapture {
 public:
  StdoutCapture() {
    Flush();
    file_ = std::tmpfile();
    saved_ = KDE_DUP(1);
    if (file_ != nullptr && saved_ >= 0) KDE_DUP2(KDE_FILENO(file_), 1);
  }
  ~StdoutCapture() { Stop(); }

  // Ends the capture (once) and returns everything written.
  std::string Stop() {
    if (saved_ >= 0) {
      Flush();
      KDE_DUP2(saved_, 1);
      KDE_CLOSE(saved_);
      saved_ = -1;
      if (file_ != nullptr) {
        std::rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text_.append(buf, n);
        std::fclose(file_);
        file_ = nullptr;
      }
    }
    return text_;
  }

  // The captured text split into lines (a "\r\n" end counts as one).
  std::vector<std::string> Lines() {
    const std::string text = Stop();
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
  }

 private:
  static void Flush() {
    std::cout.flush();
    std::wcout.flush();
    std::fflush(stdout);
  }

  std::FILE* file_ = nullptr;
  int saved_ = -1;
  std::string text_;
};

}  // namespace testing_support
