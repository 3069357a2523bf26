// The pipe and process calls the child-process UUID reader relies on, with
// the semantics it relies on: the same checks against Windows (Wine) and
// against the stand-in layer (its own mapping of programs, arguments and
// handles is tested in linux_layer/process_layer_test.cc).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "platform/windows_api.h"

namespace {

std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

TEST(ProcessCalls, SystemDirectoryAndItsSizeProtocol) {
  WCHAR buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<UINT>(MAX_PATH));
  const std::wstring directory(buffer, length);
  EXPECT_EQ(buffer[length], L'\0');
  EXPECT_EQ(Lower(directory), L"c:\\windows\\system32");
  // Too small by one: the size it needs, NUL included.
  WCHAR small[MAX_PATH];
  EXPECT_EQ(GetSystemDirectoryW(small, length), length + 1);
}

TEST(ProcessCalls, ReadOfAPipeWithoutWritersFailsAsBroken) {
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &attributes, 0));
  EXPECT_TRUE(SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0));
  ASSERT_TRUE(CloseHandle(writeEnd));
  char buffer[16] = {};
  DWORD got = 99;
  EXPECT_FALSE(ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(CloseHandle(readEnd));
  EXPECT_FALSE(CloseHandle(readEnd)) << "a handle closes once";
}

// What the child-process reader relies on to bound its read: an empty pipe
// with a write end open holds nothing; once the last write end is closed,
// the look fails as broken, as a read then would.
TEST(ProcessCalls, PeekTellsAnEmptyPipeFromABrokenOne) {
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &attributes, 0));
  DWORD available = 99;
  EXPECT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(available, 0u);
  ASSERT_TRUE(CloseHandle(writeEnd));
  available = 99;
  EXPECT_FALSE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_TRUE(CloseHandle(readEnd));
  EXPECT_FALSE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) << "a closed handle";
}

TEST(ProcessCalls, MissingProgramFailsTheStart) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  EXPECT_EQ(startup.cb, sizeof startup);
  PROCESS_INFORMATION child = {};
  WCHAR commandLine[] = L"kde-no-such-program";
  EXPECT_FALSE(CreateProcessW(L"C:\\Windows\\system32\\kde-no-such-program.exe", commandLine, nullptr, nullptr,
                              FALSE, 0, nullptr, nullptr, &startup, &child));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(child.hProcess, nullptr);
}

}  // namespace
