// The stand-in layer's own mapping of Windows processes onto Linux ones:
// Windows command lines split into arguments, programs found under the
// layer's drive C: folder, inheritable handles passed to the child, timed
// waits, and no descriptor left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/windows_api.h"
#include "platform/linux/command_line.h"

namespace {

// A program under a drive C: folder of the test's own.
class LayerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/kde-layer-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    linux_layer::SetDriveRoot(root_);
  }
  void TearDown() override {
    linux_layer::SetDriveRoot("/");
    for (const auto& file : files_) unlink(file.c_str());
    rmdir(root_.c_str());
  }
  // C:\<name>, a shell script with `body`.
  std::wstring Script(const std::string& name, const std::string& body) {
    const std::string path = root_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
    files_.push_back(path);
    return L"C:\\" + std::wstring(name.begin(), name.end());
  }
  // Starts `program` with its output in a pipe and returns what it wrote
  // until it ended.
  std::string Output(const std::wstring& program, const std::wstring& commandLine, bool inherit = true) {
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &attributes, 0)) return "<no pipe>";
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    std::vector<WCHAR> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    PROCESS_INFORMATION child = {};
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherit, 0, nullptr, nullptr,
                                        &startup, &child);
    CloseHandle(writeEnd);
    std::string text;
    if (started) {
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr)) text.append(buffer, got);
      EXPECT_EQ(WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0);
      CloseHandle(child.hProcess);
      CloseHandle(child.hThread);
    } else {
      text = "<not started>";
    }
    CloseHandle(readEnd);
    return text;
  }
  std::string root_;
  std::vector<std::string> files_;
};

struct SplitCase {
  const wchar_t* commandLine;
  const char* arguments;  // the program's arguments after its name, each in []
};

class CommandLineSplit : public ::testing::TestWithParam<SplitCase> {};

// The arguments after the program name, each in [], in UTF-8.
std::string Bracketed(const std::vector<std::wstring>& args) {
  std::string out;
  for (size_t i = 1; i < args.size(); ++i) out += "[" + linux_layer::Utf8(args[i]) + "]";
  return out;
}

// The Windows C runtime's rules for turning a command line into arguments.
TEST_P(CommandLineSplit, ArgumentsAsWindowsPassesThem) {
  EXPECT_EQ(Bracketed(linux_layer::SplitCommandLine(GetParam().commandLine)), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineSplit,
    ::testing::Values(SplitCase{L"wmic csproduct get UUID", "[csproduct][get][UUID]"},
                      SplitCase{L"p   a\t\tb  ", "[a][b]"},
                      SplitCase{L"p \"a b\" c", "[a b][c]"},
                      SplitCase{L"p a\\\\b c\\", "[a\\\\b][c\\]"},
                      SplitCase{L"p a\\\"b", "[a\"b]"},
                      SplitCase{L"p \"a\\\\\" b", "[a\\][b]"},
                      SplitCase{L"p \"a\"\"b\"", "[a\"b]"},
                      SplitCase{L"p a\"b c\"d", "[ab cd]"},
                      SplitCase{L"p \"\"", "[]"},
                      SplitCase{L"\"C:\\Program Files\\p\" x", "[x]"},
                      SplitCase{L"p \xE9\x20AC", "[\xC3\xA9\xE2\x82\xAC]"}));

TEST(CommandLineSplitProgram, TheProgramNameTakesQuotesButNoEscapes) {
  EXPECT_EQ(linux_layer::SplitCommandLine(L"\"C:\\Program Files\\p\" x")[0], L"C:\\Program Files\\p");
  EXPECT_EQ(linux_layer::SplitCommandLine(L"a\\\"b c")[0], L"a\\b c");
  EXPECT_EQ(linux_layer::SplitCommandLine(L"").size(), 1u);
}

// The split arguments reach the child as its Linux arguments, in UTF-8.
TEST_F(LayerProcess, ArgumentsReachTheChild) {
  const std::wstring program = Script("args.exe", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
  EXPECT_EQ(Output(program, L"args \"a b\" c\\\"d \"\" \xE9\x20AC"), "[a b][c\"d][][\xC3\xA9\xE2\x82\xAC]");
}

TEST_F(LayerProcess, ProgramFoundWithoutRegardToCase) {
  Script("Tool.EXE", "printf found\n");
  EXPECT_EQ(Output(L"c:\\tool.exe", L"tool"), "found");
  EXPECT_EQ(Output(L"C:/TOOL.exe", L"tool"), "found");
  EXPECT_EQ(Output(L"D:\\tool.exe", L"tool"), "<not started>") << "only drive C: exists";
}

// Only inheritable handles reach the child, and only when it inherits
// handles; the standard handles are its descriptors 1 and 2, and a
// standard input that the start-up record does not give is /dev/null.
TEST_F(LayerProcess, OnlyInheritableHandlesReachTheChild) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE r1, w1, r2, w2;
  ASSERT_TRUE(CreatePipe(&r1, &w1, &inheritable, 0));
  ASSERT_TRUE(CreatePipe(&r2, &w2, nullptr, 0));
  const std::wstring program =
      Script("fds.exe", "for f in /proc/$$/fd/*; do printf '%s=' \"${f##*/}\"; readlink \"$f\"; done\n");
  const std::string withInherit = Output(program, L"fds");
  const std::string withoutInherit = Output(program, L"fds", false);
  auto pipes = [](const std::string& text) {
    int count = 0;
    for (size_t at = 0; (at = text.find("pipe:", at)) != std::string::npos; ++at) ++count;
    return count;
  };
  EXPECT_THAT(withInherit, ::testing::HasSubstr("0=/dev/null\n"));
  // Inheriting: both ends of the inheritable pipe, plus descriptors 1 and 2.
  EXPECT_EQ(pipes(withInherit), 4) << withInherit;
  // Not inheriting: not even the standard handles reach it (they become
  // /dev/null), so nothing it writes comes through the pipe.
  EXPECT_EQ(withoutInherit, "");
  for (HANDLE h : {r1, w1, r2, w2}) CloseHandle(h);
}

TEST_F(LayerProcess, TimedWaitOnAProcess) {
  const std::wstring program = Script("sleeper.exe", "read line\n");  // ends when its input ends
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
  HANDLE readEnd, writeEnd;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &attributes, 0));
  SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = readEnd;
  WCHAR line[] = L"sleeper";
  PROCESS_INFORMATION child = {};
  ASSERT_TRUE(CreateProcessW(program.c_str(), line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child));
  CloseHandle(readEnd);
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 50), WAIT_TIMEOUT);
  CloseHandle(writeEnd);  // its input ends: the child ends
  EXPECT_EQ(WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 0), WAIT_OBJECT_0) << "an ended process stays signalled";
  EXPECT_EQ(WaitForSingleObject(child.hThread, 0), WAIT_FAILED) << "the thread handle is not waitable here";
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

TEST_F(LayerProcess, NoDescriptorOutlivesItsHandles) {
  const std::wstring program = Script("quiet.exe", "exit 0\n");
  Output(program, L"quiet");  // warm up anything opened once
  const int before = OpenDescriptors();
  for (int i = 0; i < 5; ++i) Output(program, L"quiet");
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
