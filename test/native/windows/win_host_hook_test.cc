// The delay-load hook answers a request for the host
// executable ("node.exe" or "iojs.exe", in any case) with the running
// executable and leaves every other request to the loader.

#include <gtest/gtest.h>

#include <windows.h>

#include <delayimp.h>

namespace {

FARPROC Ask(unsigned notification, const char* dll) {
  DelayLoadInfo info = {};
  info.cb = sizeof info;
  info.szDll = dll;
  return __pfnDliNotifyHook2(notification, &info);
}

TEST(HostImportHook, HostNamesGiveTheRunningExecutable) {
  const FARPROC running = reinterpret_cast<FARPROC>(GetModuleHandle(nullptr));
  ASSERT_NE(running, nullptr);
  for (const char* name : {"node.exe", "NODE.EXE", "Node.Exe", "iojs.exe", "IOJS.exe"}) {
    EXPECT_EQ(Ask(dliNotePreLoadLibrary, name), running) << name;
  }
}

TEST(HostImportHook, OtherLibrariesAndNotificationsAreLeftToTheLoader) {
  for (const char* name : {"kernel32.dll", "node.dll", "node.exe.bak", "xnode.exe", "node", ""}) {
    EXPECT_EQ(Ask(dliNotePreLoadLibrary, name), nullptr) << name;
  }
  for (unsigned notification : {unsigned(dliStartProcessing), unsigned(dliNotePreGetProcAddress),
                                unsigned(dliFailLoadLib), unsigned(dliFailGetProc),
                                unsigned(dliNoteEndProcessing)}) {
    EXPECT_EQ(Ask(notification, "node.exe"), nullptr) << notification;
  }
  EXPECT_EQ(Ask(dliNotePreLoadLibrary, nullptr), nullptr);
  EXPECT_EQ(__pfnDliNotifyHook2(dliNotePreLoadLibrary, nullptr), nullptr);
}

}  // namespace
