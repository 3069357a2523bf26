// Captures what reaches file descriptor 1 while a piece of code runs (see
// fd_capture.h): the text is what the process really wrote, in the order in
// which it reached the descriptor.
#pragma once

#include <string>
#include <vector>

#include "fd_capture.h"

namespace testing_support {

class StdoutCapture {
 public:
  StdoutCapture() : capture_(1) {}

  // Ends the capture (once) and returns everything written.
  std::string Stop() { return capture_.Finish(); }
  // The captured text split into lines.
  std::vector<std::string> Lines() { return SplitLines(Stop()); }

 private:
  FdCapture capture_;
};

}  // namespace testing_support
