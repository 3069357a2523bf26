// ReadUuidFromWmic against scripted pipes and processes: what the child
// writes and which call fails are set per case; the test checks the lines
// on standard output, the result, the output text and the handles closed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device_identity/wmic_uuid.h"
#include "doubles/scripted_process.h"
#include "fd_capture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const std::vector<std::string> kLinesUpTo222 = {"WaitForSingleObject begin", "WaitForSingleObject end",
                                                "ReadFile end", "111"};
std::vector<std::string> Lines(const std::string& line222) {
  std::vector<std::string> lines = kLinesUpTo222;
  lines.push_back(line222);
  return lines;
}
const std::vector<std::string> kClosedAfterStart = {"CloseHandle pipe.write", "CloseHandle pipe.read",
                                                    "CloseHandle process", "CloseHandle thread"};
const std::vector<std::string> kClosedPipeOnly = {"CloseHandle pipe.read", "CloseHandle pipe.write"};

constexpr char kUntouched = 'Z';
constexpr size_t kGuard = 32;  // bytes past the least room, which must stay as they were

struct Case {
  const char* name;
  std::function<void()> script;
  bool result;
  std::string output;  // when the result is true
  std::vector<std::string> lines;
  std::vector<std::string> closed;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Utf16Le(const std::string& ascii) {
  std::string out("\xFF\xFE", 2);
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

const std::string kValue = "4C4C4544-0042-3510-8048-B4C04F4A4B32";

std::vector<Case> Cases() {
  using scripted::SetChildOutput;
  return {
      {"MarkerFirstWithBlanksAndLineEnds",
       [] { SetChildOutput({"UUID  \r\n" + kValue + "  \r\n\r\n"}); }, true, kValue, Lines("222 0"),
       kClosedAfterStart},
      {"SameWhenTheChildEndedWithinTheWait",
       [] {
         SetChildOutput({"UUID  \r\n" + kValue + "  \r\n\r\n"});
         scripted::SetWaitResult(WAIT_OBJECT_0);
       },
       true, kValue, Lines("222 0"), kClosedAfterStart},
      {"LowerCaseMarkerOnly", [] { SetChildOutput({"uuid  \r\n" + kValue + "  \r\n"}); }, false, "",
       Lines("222 -1"), kClosedAfterStart},
      {"TwoValuesJoined", [] { SetChildOutput({"UUID  \r\nAAAA-1  \r\nBBBB-2  \r\n"}); }, true, "AAAA-1BBBB-2",
       Lines("222 0"), kClosedAfterStart},
      {"FirstMarkerCountsAndLaterTextIsAppended",
       [] { SetChildOutput({"Node,UUID\r\nPC,ABC\r\nUUID again: x y\r\n"}); }, true, "PC,ABCUUIDagain:xy",
       Lines("222 5"), kClosedAfterStart},
      {"MarkerWithNothingAfter", [] { SetChildOutput({"UUID   \r\n\r\n \r\n"}); }, true, "", Lines("222 0"),
       kClosedAfterStart},
      {"TabsControlAndHighBytesKept", [] { SetChildOutput({"UUID\r\n\tA B\x01\x7F\xC3\xA9\t\r\n"}); }, true,
       "\tAB\x01\x7F\xC3\xA9\t", Lines("222 0"), kClosedAfterStart},
      {"SixteenBitOutputHasAZeroByteEarly", [] { SetChildOutput({Utf16Le("UUID  \r\n" + kValue + "  \r\n")}); },
       false, "", Lines("222 -1"), kClosedAfterStart},
      {"OnlyTheFirstTenThousandBytes",
       [] { SetChildOutput({"UUID" + std::string(9996, '7') + "TAIL"}); }, true, std::string(9996, '7'),
       Lines("222 0"), kClosedAfterStart},
      {"MarkerBeyondTheFirstTenThousandBytes",
       [] { SetChildOutput({std::string(9998, '-') + "UUID\r\n" + kValue}); }, false, "", Lines("222 -1"),
       kClosedAfterStart},
      {"OnlyTheFirstPieceIsRead", [] { SetChildOutput({"UUID  \r\n", kValue + "  \r\n"}); }, true, "",
       Lines("222 0"), kClosedAfterStart},
      {"MarkerSplitAcrossPieces", [] { SetChildOutput({"UU", "ID  \r\n" + kValue}); }, false, "", Lines("222 -1"),
       kClosedAfterStart},
      {"ChildMissing",
       [] { scripted::FailProcessCall(scripted::ProcessCall::CreateProcess, ERROR_FILE_NOT_FOUND); }, false, "",
       {"CreateProcess error"}, kClosedPipeOnly},
      {"NoSystemDirectory", [] { scripted::SetSystemDirectory(L""); }, false, "", {"CreateProcess error"},
       kClosedPipeOnly},
      {"PipeFailing", [] { scripted::FailProcessCall(scripted::ProcessCall::CreatePipe, ERROR_NOT_ENOUGH_MEMORY); },
       false, "", {}, {}},
      {"ReadEndCannotBeKeptFromTheChild",
       [] { scripted::FailProcessCall(scripted::ProcessCall::SetHandleInformation, ERROR_INVALID_HANDLE); }, false,
       "", {}, kClosedPipeOnly},
      {"ReadFailing",
       [] {
         SetChildOutput({"UUID\r\n" + kValue});
         scripted::FailProcessCall(scripted::ProcessCall::ReadFile, ERROR_INVALID_HANDLE);
       },
       false, "", {"WaitForSingleObject begin", "WaitForSingleObject end", "ReadFile end"}, kClosedAfterStart},
      // The reader has closed its own write end, so the read of a child that
      // wrote nothing ends (the double fails the test if it would block).
      {"ChildWritesNothing", [] { SetChildOutput({}); }, false, "",
       {"WaitForSingleObject begin", "WaitForSingleObject end", "ReadFile end"}, kClosedAfterStart},
      // A child that neither writes nor ends (a hung WMI service): the read
      // gives up after its time limit instead of waiting for ever.
      {"ChildNeitherWritesNorEnds",
       [] {
         SetChildOutput({});
         scripted::SetChildHangs();
       },
       false, "", {"WaitForSingleObject begin", "WaitForSingleObject end", "ReadFile end"}, kClosedAfterStart},
      {"ChildWritesLateButWithinTheLimit",
       [] {
         SetChildOutput({"UUID  \r\n" + kValue + "  \r\n"});
         scripted::SetChildOutputDelay(9000);
         scripted::SetChildHangs();
       },
       true, kValue, Lines("222 0"), kClosedAfterStart},
      {"ChildWritesTooLate",
       [] {
         SetChildOutput({"UUID  \r\n" + kValue + "  \r\n"});
         scripted::SetChildOutputDelay(10500);
         scripted::SetChildHangs();
       },
       false, "", {"WaitForSingleObject begin", "WaitForSingleObject end", "ReadFile end"}, kClosedAfterStart},
      // The child has ended without writing, but the pipe stays open (a
      // process it started holds the write end): nothing more will come
      // from the child, so the reader does not wait on.
      {"ChildEndedWithThePipeStillHeld",
       [] {
         SetChildOutput({});
         scripted::SetChildHangs();
         scripted::SetWaitResult(WAIT_OBJECT_0);
       },
       false, "", {"WaitForSingleObject begin", "WaitForSingleObject end", "ReadFile end"}, kClosedAfterStart},
  };
}

class WmicUuidCases : public scripted::Test, public ::testing::WithParamInterface<Case> {};

TEST_P(WmicUuidCases, LinesResultOutputAndHandles) {
  const Case& c = GetParam();
  c.script();
  std::vector<char> out(kWmicOutputBytes + kGuard, kUntouched);
  FdCapture capture(1);
  ASSERT_TRUE(capture.Ok());
  const bool result = ReadUuidFromWmic(out.data());
  const std::string printed = capture.Finish();

  EXPECT_EQ(result, c.result);
  EXPECT_THAT(SplitLines(printed), ElementsAreArray(c.lines));
  EXPECT_EQ(printed.empty() ? '\n' : printed.back(), '\n');
  if (c.result) {
    const char* end = static_cast<const char*>(std::memchr(out.data(), '\0', out.size()));
    ASSERT_NE(end, nullptr) << "the output is not ended by a zero byte";
    EXPECT_EQ(std::string(out.data(), static_cast<size_t>(end - out.data())), c.output);
    for (size_t i = end - out.data() + 1; i < out.size(); ++i) {
      ASSERT_EQ(out[i], kUntouched) << "byte " << i << " written after the output's end";
    }
  } else {
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(out.size(), kUntouched)) << "output touched";
  }
  EXPECT_THAT(scripted::LogWith("CloseHandle"), ElementsAreArray(c.closed));
  EXPECT_THAT(scripted::OpenHandles(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, WmicUuidCases, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

class WmicUuid : public scripted::Test {
 protected:
  bool Run() {
    FdCapture capture(1);
    const bool result = ReadUuidFromWmic(out_.data());
    printed_ = capture.Finish();
    return result;
  }
  std::vector<char> out_ = std::vector<char>(kWmicOutputBytes, kUntouched);
  std::string printed_;
};

// Every call with its arguments, in order: the inheritable pipe of default
// size, the read end kept from the child, the caller's start-up
// information with only the standard output, standard error and flags
// replaced, the program by its full path with the command line unchanged,
// the caller's write end closed as soon as the child runs, the 200 ms wait,
// a look at what the pipe holds, one read of 10,000 bytes, and every handle
// closed.
TEST_F(WmicUuid, CallsAndTheirArguments) {
  scripted::SetChildOutput({"UUID  \r\n" + kValue + "  \r\n"});
  ASSERT_TRUE(Run());
  EXPECT_THAT(
      scripted::Log(),
      ElementsAre("CreatePipe nLength=24 descriptor=null inherit=1 size=0",
                  "SetHandleInformation pipe.read mask=1 flags=0", "GetStartupInfoW cb=104",
                  "GetSystemDirectoryW size=260",
                  "CreateProcessW app=C:\\Windows\\system32\\wbem\\WMIC.exe cmd=wmic csproduct get UUID "
                  "processAttributes=null threadAttributes=null inheritHandles=1 creationFlags=0 environment=null "
                  "currentDirectory=null cb=104 dwFlags=0x101 wShowWindow=7 dwX=11 title=caller stdin=caller.stdin "
                  "stdout=pipe.write stderr=pipe.write inherited=pipe.write",
                  "CloseHandle pipe.write", "WaitForSingleObject process 200",
                  "PeekNamedPipe pipe.read buffer=null size=0 read=null available=set left=null",
                  "ReadFile pipe.read 10000 overlapped=null",
                  "CloseHandle pipe.read", "CloseHandle process", "CloseHandle thread"));
}

// A child that neither writes nor ends: the reader waits on the child in
// short steps, looking at the pipe between them, for 10 s in all, and
// never reads.
TEST_F(WmicUuid, TheReadWaitsTenSecondsAtMost) {
  scripted::SetChildOutput({});
  scripted::SetChildHangs();
  EXPECT_FALSE(Run());
  EXPECT_THAT(scripted::LogWith("ReadFile"), IsEmpty());
  EXPECT_GE(scripted::ClockSinceStart(), 200u + 10000u);
  EXPECT_LT(scripted::ClockSinceStart(), 200u + 10000u + 100u);
  const auto waits = scripted::LogWith("WaitForSingleObject");
  ASSERT_GE(waits.size(), 2u);
  EXPECT_EQ(waits[0], "WaitForSingleObject process 200");
  for (size_t i = 1; i < waits.size(); ++i) {
    const int step = std::atoi(waits[i].c_str() + std::strlen("WaitForSingleObject process "));
    EXPECT_GT(step, 0) << waits[i];
    EXPECT_LE(step, 100) << waits[i];
  }
  EXPECT_EQ(scripted::LogWith("PeekNamedPipe").size(), waits.size()) << "the pipe is looked at after every wait";
}

TEST_F(WmicUuid, ProgramComesFromTheSystemDirectoryItReports) {
  scripted::SetSystemDirectory(L"D:\\WinNT\\System32");
  scripted::SetChildOutput({"UUID\r\nX\r\n"});
  ASSERT_TRUE(Run());
  const auto started = scripted::LogWith("CreateProcessW");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_THAT(started[0], ::testing::StartsWith("CreateProcessW app=D:\\WinNT\\System32\\wbem\\WMIC.exe "
                                                "cmd=wmic csproduct get UUID "));
}

// A system directory that does not fit the reader's buffer is not cut
// short into another path.
TEST_F(WmicUuid, OverlongSystemDirectoryStartsNothing) {
  scripted::SetSystemDirectory(L"C:\\" + std::wstring(MAX_PATH, L'x'));
  EXPECT_FALSE(Run());
  EXPECT_THAT(SplitLines(printed_), ElementsAre("CreateProcess error"));
  EXPECT_THAT(scripted::LogWith("CreateProcessW"), IsEmpty());
  EXPECT_THAT(scripted::OpenHandles(), IsEmpty());
}

// Each call makes its own pipe and child and keeps nothing.
TEST_F(WmicUuid, EachCallStartsAfresh) {
  scripted::SetChildOutput({"UUID\r\nFIRST\r\n"});
  ASSERT_TRUE(Run());
  EXPECT_EQ(std::string(out_.data()), "FIRST");
  scripted::SetChildOutput({"UUID\r\nSECOND\r\n"});
  ASSERT_TRUE(Run());
  EXPECT_EQ(std::string(out_.data()), "SECOND");
  EXPECT_EQ(scripted::LogWith("CreatePipe").size(), 2u);
  EXPECT_EQ(scripted::LogWith("CreateProcessW").size(), 2u);
  EXPECT_THAT(scripted::OpenHandles(), IsEmpty());
}

}  // namespace
