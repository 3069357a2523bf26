// ReadUuidFromWmic against the real platform: the stand-in layer on Linux,
// the Windows API under Wine.
//
// WmicUuidReal runs the system's own tool (Wine's WMIC; on Linux there is
// none). WmicStandIn runs a stand-in WMIC of known behaviour: on Linux a
// shell script under a drive C: folder of the test's own; under Wine the
// program test/fixtures/fake_wmic.cc, installed in a Wine prefix of its own
// by the windows_wmic_standin tests (KDE_WMIC_STANDIN is set there only).
// The stand-in reads its answer and its mode from the environment that the
// reader passes on to it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "device_identity/wmic_uuid.h"
#include "fd_capture.h"
#include "platform/windows_api.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using ::testing::ElementsAre;

struct ReaderRun {
  bool result = false;
  std::string output;
  std::vector<std::string> lines;
};

ReaderRun ReadNow() {
  ReaderRun run;
  std::vector<char> out(kWmicOutputBytes, '\0');
  FdCapture capture(1);
  run.result = ReadUuidFromWmic(out.data());
  run.lines = SplitLines(capture.Finish());
  if (run.result) run.output = out.data();
  return run;
}

void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  SetEnvironmentVariableA(name, value);
#else
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

bool UuidShaped(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string RandomAnswer() {
  std::random_device random;
  std::string text;
  const char* digits = "0123456789ABCDEF";
  for (int i = 0; i < 36; ++i) text += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : digits[random() % 16];
  return text;
}

// The lines of a call that started the child, in their order, as far as it got.
void ExpectLinesInOrder(const std::vector<std::string>& lines, bool result) {
  const std::vector<std::string> steps = {"WaitForSingleObject begin", "WaitForSingleObject end", "ReadFile end",
                                          "111"};
  if (lines.size() == 1 && lines[0] == "CreateProcess error") {
    EXPECT_FALSE(result);
    return;
  }
  ASSERT_GE(lines.size(), 3u);
  ASSERT_LE(lines.size(), 5u);
  for (size_t i = 0; i < lines.size() && i < steps.size(); ++i) EXPECT_EQ(lines[i], steps[i]) << "line " << i;
  if (lines.size() == 3) {
    EXPECT_FALSE(result) << "a failed read gives false";
  }
  if (lines.size() == 4) ADD_FAILURE() << "\"111\" without the \"222\" line";
  if (lines.size() == 5) {
    ASSERT_EQ(lines[4].compare(0, 4, "222 "), 0) << lines[4];
    const int position = std::atoi(lines[4].c_str() + 4);
    EXPECT_EQ(result, position >= 0) << lines[4];
  }
}

// The system's own WMIC, whatever it prints: the lines come in their order,
// and a true result is a UUID. Wine 8's WMIC knows no "csproduct" and
// answers with an error message in UTF-16, which holds no "UUID" for the
// reader (zero byte second); Windows' WMIC also writes UTF-16 to a pipe.
TEST(WmicUuidReal, SystemTool) {
  const ReaderRun run = ReadNow();
  std::string joined;
  for (const auto& line : run.lines) joined += line + " | ";
  RecordProperty("lines", joined);
  RecordProperty("result", run.result ? "true" : "false");
  std::cout << "system WMIC: lines [" << joined << "] result " << run.result << " output [" << run.output << "]\n";
  ExpectLinesInOrder(run.lines, run.result);
  if (run.result) {
    EXPECT_TRUE(UuidShaped(run.output)) << run.output;
  }
#ifndef _WIN32
  // No WMIC in this system's system directory ("/" stands for C:).
  EXPECT_THAT(run.lines, ElementsAre("CreateProcess error"));
  EXPECT_FALSE(run.result);
#endif
}

class WmicStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    const char* standIn = std::getenv("KDE_WMIC_STANDIN");
    if (!standIn || !*standIn) GTEST_SKIP() << "runs in the Wine prefix with the stand-in WMIC";
#else
    char folder[] = "/tmp/kde-drive-c-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    // Other letter cases than the system directory's own: Windows paths
    // are found without regard to case.
    std::string path = root_;
    for (const char* part : {"/windows", "/System32", "/WBEM"}) {
      path += part;
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    }
    tool_ = path + "/wmic.exe";
    std::ofstream script(tool_);
    script << "#!/bin/sh\n"
              "case \"$KDE_FAKE_WMIC_MODE\" in\n"
              "  silent) exit 0 ;;\n"
              "  slow) sleep 1 ;;\n"
              "  hang) echo \"started $$\" > \"$KDE_FAKE_WMIC_MARKER\"\n"
              "        sleep 20 </dev/null >/dev/null 2>&1\n"
              "        echo ended >> \"$KDE_FAKE_WMIC_MARKER\"; exit 0 ;;\n"
              "  args) printf 'UUID\\r\\n%s|%s|%s|%s\\r\\n' \"$#\" \"$1\" \"$2\" \"$3\"; exit 0 ;;\n"
              "  fds) printf 'UUID\\r\\n'; for f in /proc/$$/fd/*; do readlink \"$f\"; printf ';'; done; exit 0 ;;\n"
              "esac\n"
              "printf 'UUID  \\r\\n%s  \\r\\n' \"$KDE_FAKE_WMIC_ANSWER\"\n";
    script.close();
    ASSERT_EQ(chmod(tool_.c_str(), 0755), 0);
    linux_layer::SetDriveRoot(root_);
#endif
  }
  void TearDown() override {
    SetEnv("KDE_FAKE_WMIC_MODE", nullptr);
    SetEnv("KDE_FAKE_WMIC_ANSWER", nullptr);
    SetEnv("KDE_FAKE_WMIC_MARKER", nullptr);
#ifndef _WIN32
    linux_layer::SetDriveRoot("/");
    if (!root_.empty()) {
      unlink(tool_.c_str());
      for (const char* part : {"/windows/System32/WBEM", "/windows/System32", "/windows", ""}) {
        rmdir((root_ + part).c_str());
      }
    }
#endif
  }
  std::string root_;
  std::string tool_;
};

const std::vector<std::string> kFullLines = {"WaitForSingleObject begin", "WaitForSingleObject end", "ReadFile end",
                                             "111", "222 0"};

TEST_F(WmicStandIn, KnownAnswerComesBackExactly) {
  const std::string answer = RandomAnswer();
  SetEnv("KDE_FAKE_WMIC_ANSWER", answer.c_str());
  const ReaderRun run = ReadNow();
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.output, answer);
  EXPECT_EQ(run.lines, kFullLines);
}

// The caller's copy of the write end is closed once the child runs, so a
// child that writes nothing and ends ends the read too.
TEST_F(WmicStandIn, ChildWritingNothingEndsTheRead) {
  SetEnv("KDE_FAKE_WMIC_MODE", "silent");
  const ReaderRun run = ReadNow();
  EXPECT_FALSE(run.result);
  EXPECT_THAT(run.lines, ElementsAre("WaitForSingleObject begin", "WaitForSingleObject end", "ReadFile end"));
}

// A child still running after the 200 ms wait: the read waits for what it
// writes.
TEST_F(WmicStandIn, ReadWaitsForASlowChild) {
  const std::string answer = RandomAnswer();
  SetEnv("KDE_FAKE_WMIC_MODE", "slow");
  SetEnv("KDE_FAKE_WMIC_ANSWER", answer.c_str());
  const ReaderRun run = ReadNow();
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.output, answer);
  EXPECT_EQ(run.lines, kFullLines);
}

// A child that neither writes nor ends (it sleeps for 20 s, writing
// nothing): the reader gives up after its time limit, while the child is
// still running, and ends the call as a failed read.
TEST_F(WmicStandIn, ChildThatNeitherWritesNorEndsIsNotWaitedForLong) {
#ifdef _WIN32
  char folder[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
  const std::string marker = std::string(folder) + "kde-wmic-hang-" + RandomAnswer().substr(0, 8) + ".txt";
#else
  const std::string marker = root_ + "/marker";
#endif
  SetEnv("KDE_FAKE_WMIC_MODE", "hang");
  SetEnv("KDE_FAKE_WMIC_MARKER", marker.c_str());
  const ReaderRun run = ReadNow();
  std::string state;
  std::getline(std::ifstream(marker), state, '\0');
  EXPECT_FALSE(run.result);
  EXPECT_THAT(run.lines, ElementsAre("WaitForSingleObject begin", "WaitForSingleObject end", "ReadFile end"));
  EXPECT_EQ(state.compare(0, 8, "started "), 0) << state;
  EXPECT_EQ(state.find("ended"), std::string::npos) << "the reader waited until the child ended";
  // The child is ours: end it now rather than let it sleep on.
  const unsigned long pid = std::strtoul(state.c_str() + (state.size() > 8 ? 8 : state.size()), nullptr, 10);
  if (pid != 0 && state.find("ended") == std::string::npos) {
#ifdef _WIN32
    if (HANDLE child = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
      TerminateProcess(child, 1);
      CloseHandle(child);
    }
#else
    kill(static_cast<pid_t>(pid), SIGTERM);
#endif
  }
#ifdef _WIN32
  DeleteFileA(marker.c_str());
#else
  unlink(marker.c_str());
#endif
}

#ifndef _WIN32
// The command line reaches the program as its Windows arguments.
TEST_F(WmicStandIn, CommandLineArguments) {
  SetEnv("KDE_FAKE_WMIC_MODE", "args");
  const ReaderRun run = ReadNow();
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.output, "3|csproduct|get|UUID");
}

// The child holds the pipe only through its standard output and standard
// error (both the write end): the read end does not reach it.
TEST_F(WmicStandIn, ChildHoldsOnlyTheWriteEnd) {
  SetEnv("KDE_FAKE_WMIC_MODE", "fds");
  const ReaderRun run = ReadNow();
  ASSERT_TRUE(run.result);
  std::vector<std::string> pipes;
  size_t at = 0;
  while ((at = run.output.find("pipe:", at)) != std::string::npos) {
    const size_t end = run.output.find(';', at);
    pipes.push_back(run.output.substr(at, end - at));
    at = end;
  }
  ASSERT_EQ(pipes.size(), 2u) << run.output;
  EXPECT_EQ(pipes[0], pipes[1]) << run.output;
  EXPECT_EQ(run.output.find("pipe:"), run.output.find(';') + 1) << "the write end is descriptors 1 and 2: "
                                                                  << run.output;
}
#endif

}  // namespace
