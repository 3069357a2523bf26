// The stand-in layer's standard output: no line lost when the host has made
// fd 1 non-blocking and its reader falls behind, and wide text as UTF-8.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "stdout_redirect.h"

namespace {

using testing_support::CaptureStdout;
using testing_support::WithStdoutOn;

// Runs `write` with fd 1 on the non-blocking write end of a two-page pipe
// whose reader reads in small pieces with pauses, as a host that made
// its stdout pipe non-blocking sees it when the reader falls behind.
template <typename Write>
std::string CaptureStdoutNonBlockingSlowReader(Write write) {
  int fds[2];
  if (pipe(fds) != 0) return "<no pipe>";
  fcntl(fds[1], F_SETPIPE_SZ, 8192);
  std::string out;
  std::thread reader([&] {
    char chunk[256];
    for (;;) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const ssize_t n = read(fds[0], chunk, sizeof chunk);
      if (n <= 0) break;
      out.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
  });
  WithStdoutOn(fds[1], write, true);
  reader.join();
  return out;
}

// Buffered as a program's stdout on a pipe is, and unbuffered as node keeps
// it (printf then writes each line itself).
class StdoutOnFullPipe : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(StdoutOrder, StdoutOnFullPipe, ::testing::Values(_IOFBF, _IONBF),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == _IOFBF ? "Buffered" : "Unbuffered");
                         });

TEST_P(StdoutOnFullPipe, NoLineLostOnAFullNonBlockingPipe) {
  const int mode = GetParam();
  std::string expected;
  const std::string out = CaptureStdoutNonBlockingSlowReader([&] {
    std::setvbuf(stdout, nullptr, mode, 0);
    for (int i = 0; i < 1000; ++i) {
      std::cout << "narrow " << i << std::endl;
      std::printf("%d\n", -i);
      std::fflush(stdout);  // as the UUID reader does after its line
      std::wcout << L"wide " << i << std::endl;
      expected += "narrow " + std::to_string(i) + "\n" + std::to_string(-i) + "\nwide " + std::to_string(i) + "\n";
    }
  });
  EXPECT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected) << "first difference at byte "
                               << std::mismatch(out.begin(), out.end(), expected.begin(), expected.end()).first - out.begin();
  EXPECT_TRUE(std::cout.good());
  EXPECT_TRUE(std::wcout.good());
}

// The stand-in writes wide text as UTF-8; text that is no Unicode scalar
// value becomes U+FFFD.
TEST(StdoutOrder, WideTextIsWrittenAsUtf8) {
  const std::string out = CaptureStdout([] {
    std::wcout << L"\u00e9\u20ac" << static_cast<wchar_t>(0x1F600) << static_cast<wchar_t>(0xD800)
               << static_cast<wchar_t>(0x110000) << std::endl;
  });
  EXPECT_EQ(out, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD\n");
}

}  // namespace
