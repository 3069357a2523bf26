// The narrow stream, printf and the wide stream share one standard output:
// their lines reach fd 1 in the order written, also when fd 1 is a pipe.

#include <gtest/gtest.h>

#include <algorithm>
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

#include <chrono>
#include <thread>
#endif

namespace {

// A C stream has one orientation, fixed by its first write. Reopening
// stdout on the same descriptor starts it afresh, so each case sees stdout
// as a process does that has not written yet.
void ResetStdoutOrientation() {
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
std::string ReadAll(int fd, size_t chunkSize = 512) {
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

std::string WithoutCarriageReturns(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out.push_back(c);
  }
  return out;
}

TEST(StdoutOrder, NarrowPrintfAndWideLinesArriveInWrittenOrder) {
  const std::string out = CaptureStdout([] {
    std::cout << "narrow 1" << std::endl;
    std::printf("%d\n", 2);
    std::wcout << L"wide 3" << std::endl;
    std::cout << "narrow 4" << std::endl;
    std::wcout << L"wide 5" << std::endl;
    std::printf("%d\n", -6);
    std::wcout << L"11111" << std::endl;
  });
  EXPECT_EQ(WithoutCarriageReturns(out), "narrow 1\n2\nwide 3\nnarrow 4\nwide 5\n-6\n11111\n");
  EXPECT_TRUE(std::wcout.good());
  EXPECT_TRUE(std::cout.good());
}

TEST(StdoutOrder, WideStreamWorksWhenItWritesFirst) {
  const std::string out = CaptureStdout([] {
    std::wcout << L"wide first" << std::endl;
    std::printf("then printf\n");
    std::cout << "then narrow" << std::endl;
  });
  EXPECT_EQ(WithoutCarriageReturns(out), "wide first\nthen printf\nthen narrow\n");
}

TEST(StdoutOrder, EmptyWideLineIsJustTheNewline) {
  const std::string out = CaptureStdout([] {
    std::cout << "a" << std::endl;
    std::wcout << std::wstring() << std::endl;
    std::cout << "b" << std::endl;
  });
  EXPECT_EQ(WithoutCarriageReturns(out), "a\n\nb\n");
}

#ifndef _WIN32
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
#endif

}  // namespace
