// The scripted platform: a programmable stand-in for the Windows calls the
// readers make, linked in place of the real layer's system half. Tests set
// what each call returns and read back the calls that were made, in order.
//
// This header holds what every concern shares: the call log, the heap and
// the handles. Each concern (adapters, COM and WMI, device I/O, processes,
// GUIDs) has a header of its own beside this one.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/windows_api.h"

namespace scripted {

// ---- call log: one entry per platform call, in call order
void Record(const std::string& entry);
const std::vector<std::string>& Log();
// The entries that start with `prefix`, in order.
std::vector<std::string> LogWith(const std::string& prefix);

// Puts every concern back to its defaults and empties the log. Concerns
// register their own reset with OnReset (from a static initialiser).
void ResetAll();
void OnReset(std::function<void()> reset);

// The state of one concern, default-constructed again by every ResetAll.
template <typename State>
State& ResettableState() {
  static State state;
  static const bool registered = (OnReset([] { state = State(); }), true);
  (void)registered;
  return state;
}

// ---- heap: HeapAlloc / HeapFree. Each call is logged as
// "HeapAlloc <bytes>" / "HeapFree <bytes>" ("HeapFree invalid" for a block
// the heap does not know, which the test then sees as a fault).
void FailAllocation(int nth);  // the nth HeapAlloc from now (1-based) returns null
int LiveBlocks();              // allocated and not yet freed

// ---- handles: CloseHandle on any scripted handle is logged as
// "CloseHandle <name>"; an unknown or already closed handle as
// "CloseHandle invalid" (and FALSE).
HANDLE NewHandle(const std::string& name, std::function<void()> onClose = {});
std::string HandleName(HANDLE handle);  // "" when not open
std::vector<std::string> OpenHandles();  // names, in order of creation

// Fixture that starts each test from a clean platform.
class Test : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(); }
};

}  // namespace scripted
