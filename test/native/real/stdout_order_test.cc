// The narrow stream, printf and the wide stream share one standard output:
// their lines reach fd 1 in the order written, also when fd 1 is a pipe.

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "stdout_redirect.h"

namespace {

using testing_support::CaptureStdout;

// On Windows a stream in text mode writes a newline as "\r\n"; dropping "\r" lets one expected
// string serve both platforms.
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
    // printf does not flush by itself when standard output is a pipe, so this line shows whether
    // buffered text still comes out ahead of the wide line that follows.
    std::printf("%d\n", 2);
    std::wcout << L"wide 3" << std::endl;
    std::cout << "narrow 4" << std::endl;
    std::wcout << L"wide 5" << std::endl;
    std::printf("%d\n", -6);
    std::wcout << L"11111" << std::endl;
  });
  EXPECT_EQ(WithoutCarriageReturns(out), "narrow 1\n2\nwide 3\nnarrow 4\nwide 5\n-6\n11111\n");
  // A stream that failed on a write would drop its later output, so both must still be usable.
  EXPECT_TRUE(std::wcout.good());
  EXPECT_TRUE(std::cout.good());
}

// In C, the first operation on a FILE can fix it as wide or narrow, so a wide start is the case in
// which later narrow output could get lost.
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

}  // namespace
