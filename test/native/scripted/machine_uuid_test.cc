// The system UUID reader against scripted WMI: the runner's status line and
// the reader's result line as they reach standard output, and the text it
// returns for each runner outcome.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_identity/machine_uuid.h"
#include "doubles/scripted_com.h"
#include "stdout_capture.h"

namespace {

// One outcome of the query: the scripted objects, the step that fails if one does, and the lines,
// text and number of Next calls that must follow.
struct UuidCase {
  const char* name;
  std::vector<std::wstring> uuids;  // the objects' UUID values
  // Has no effect when code is S_OK; the rows without a failure name Next here only to fill the
  // field.
  scripted::ComStep failingStep;
  HRESULT code;  // S_OK: no step fails
  std::vector<std::string> lines;
  std::wstring text;
  size_t nextCalls;  // objects asked for (including the final empty answer)
};

// Lets GoogleTest report a failing row by its name.
void PrintTo(const UuidCase& c, std::ostream* os) { *os << c.name; }

class MachineUuidTest : public scripted::Test, public ::testing::WithParamInterface<UuidCase> {};

const std::wstring kUuid = L"4C4C4544-0042-3510-8052-B4C04F4B4B31";
// Longer than the 64 characters the reader returns, so the cut is visible.
const std::wstring k100(100, L'u');

// Gives UUID-1 to UUID-count, all different, so that returning any object but the first is
// noticed.
std::vector<std::wstring> Numbered(int count) {
  std::vector<std::wstring> out;
  for (int i = 1; i <= count; ++i) out.push_back(L"UUID-" + std::to_wstring(i));
  return out;
}

// A failure while connecting gives a status line and then -2; a failed query or enumeration gives
// -3 alone. Otherwise the second line is the number of objects, at most 10. With three objects
// Next is called four times, the last call finding the end; with ten or twelve it stops after the
// tenth. L"11111" is returned whenever no object was read, while a value of spaces counts as read
// and gives an empty text.
const UuidCase kCases[] = {
    {"ApartmentRefused", {kUuid}, scripted::ComStep::CoInitializeEx, RPC_E_CHANGED_MODE, {"s1", "-2"}, L"11111", 0},
    {"NoLocator", {kUuid}, scripted::ComStep::CoCreateInstance, REGDB_E_CLASSNOTREG, {"s3", "-2"}, L"11111", 0},
    {"NoNamespace",
     {kUuid},
     scripted::ComStep::ConnectServer,
     WBEM_E_INVALID_NAMESPACE,
     {"s4-2147217394", "-2"},
     L"11111",
     0},
    {"NoProxySecurity", {kUuid}, scripted::ComStep::CoSetProxyBlanket, E_INVALIDARG, {"s5", "-2"}, L"11111", 0},
    {"QueryFails", {kUuid}, scripted::ComStep::ExecQuery, WBEM_E_INVALID_QUERY, {"-3"}, L"11111", 0},
    {"EnumerationFails", {kUuid}, scripted::ComStep::Next, WBEM_E_FAILED, {"-3"}, L"11111", 1},
    {"NoProduct", {}, scripted::ComStep::Next, S_OK, {"s6", "0"}, L"11111", 1},
    {"OneProduct", {kUuid}, scripted::ComStep::Next, S_OK, {"s6", "1"}, kUuid, 2},
    {"ThreeProducts", Numbered(3), scripted::ComStep::Next, S_OK, {"s6", "3"}, L"UUID-1", 4},
    {"TenProducts", Numbered(10), scripted::ComStep::Next, S_OK, {"s6", "10"}, L"UUID-1", 10},
    {"TwelveProducts", Numbered(12), scripted::ComStep::Next, S_OK, {"s6", "10"}, L"UUID-1", 10},
    {"LongerThan64", {k100}, scripted::ComStep::Next, S_OK, {"s6", "1"}, std::wstring(64, L'u'), 2},
    {"Exactly64", {std::wstring(64, L'v')}, scripted::ComStep::Next, S_OK, {"s6", "1"}, std::wstring(64, L'v'), 2},
    {"OnlySpaces", {L"     "}, scripted::ComStep::Next, S_OK, {"s6", "1"}, L"", 2},
    {"InnerSpaces", {L" 4C4C 4544 "}, scripted::ComStep::Next, S_OK, {"s6", "1"}, L"4C4C4544", 2},
};

TEST_P(MachineUuidTest, WritesTheRunnerLineThenItsResultAndReturnsTheText) {
  const UuidCase& c = GetParam();
  scripted::SetWmiObjects(scripted::ObjectsWith(L"UUID", c.uuids));
  // Set up before the call, and only for rows with a failure; the objects stay scripted, so the
  // failing step alone decides the outcome.
  if (c.code != S_OK) scripted::FailComStep(c.failingStep, c.code);

  // Captures only the reader's own output; the lines are taken before the checks print anything.
  testing_support::StdoutCapture capture;
  const std::wstring text = ReadMachineUuid();
  const std::vector<std::string> lines = capture.Lines();

  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(scripted::LogWith("Next").size(), c.nextCalls);
  // Each also holds for an empty list, so rows that fail before the query pass here.
  EXPECT_THAT(scripted::LogWith("ExecQuery"),
              ::testing::Each(::testing::HasSubstr(
                  "SELECT * FROM Win32_ComputerSystemProduct WHERE (UUID IS NOT NULL)")));
  // Checked for failing rows too: whatever was obtained before the failing step must be released,
  // and the apartment left.
  EXPECT_THAT(scripted::LiveComObjects(), ::testing::IsEmpty());
  EXPECT_EQ(scripted::LiveBstrs(), 0);
  EXPECT_EQ(scripted::ApartmentDepth(), 0);
}

INSTANTIATE_TEST_SUITE_P(RunnerOutcomes, MachineUuidTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UuidCase>& info) { return info.param.name; });

}  // namespace
