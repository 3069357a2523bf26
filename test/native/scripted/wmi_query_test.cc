// The WMI query runner against scripted COM and WMI: the call order and
// arguments, the status lines as they reach standard output, what is
// released on each path, the result codes, and the per-row clean-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_identity/wmi_query.h"
#include "doubles/scripted_com.h"
#include "doubles/scripted_deviceio.h"
#include "stdout_capture.h"

#include <unistd.h>

#include <algorithm>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Spelled out here, not read from WmiQueryTable, so the table test, the call log and the teardown
// lists compare the runner with an independent copy of the text.
const char kUuidQuery[] = "SELECT * FROM Win32_ComputerSystemProduct WHERE (UUID IS NOT NULL)";
// The class is WbemLocator, the interface IWbemLocator, and ctx=1 is CLSCTX_INPROC_SERVER.
const char kLocatorCreation[] =
    "CoCreateInstance {4590F811-1D3A-11D0-891F-00AA004B2E24} outer=null ctx=1 {DC12A687-737F-11CF-884D-00AA004B2E24}";

struct Outcome {
  int32_t result;
  std::vector<std::string> lines;
};

// The capture has to exist before the runner writes and is read before it goes out of scope. The
// lines therefore belong to this one call, even in tests that run several in a loop.
Outcome RunCaptured(WmiQueryKind kind, WmiValueSlot* slots, int32_t maxRows) {
  testing_support::StdoutCapture capture;
  const int32_t result = RunWmiQuery(kind, slots, maxRows);
  return {result, capture.Lines()};
}

// What has reached fd 1 so far (while it points at the capture file).
std::string StdoutSoFar() {
  // Reads descriptor 1 itself, so text still held in a stdio buffer would not show up here.
  std::string text;
  char buf[256];
  ssize_t n;
  off_t at = 0;
  // pread takes its own offset and leaves the descriptor's position alone, so what the runner
  // writes later still lands at the end. The loop stops at end of file (0) and on an error (-1).
  while ((n = pread(1, buf, sizeof buf, at)) > 0) {
    text.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

// The entries that end a call: releases, frees and the uninitialisation.
std::vector<std::string> Teardown() {
  std::vector<std::string> out;
  for (const std::string& e : scripted::Log()) {
    // Asking rfind for position 0 makes it a prefix test. "Release" thus takes in objects,
    // enumerator, services and locator, while VariantClear entries stay out of the list.
    if (e.rfind("Release", 0) == 0 || e.rfind("SysFreeString", 0) == 0 || e == "CoUninitialize") out.push_back(e);
  }
  return out;
}

// Marks every character, the last one included, so that a later check can tell a written slot from
// one left alone. A filled slot has no terminator and must not be read as a string until the
// runner has written to it.
void FillSlots(WmiValueSlot* slots, int count) {
  for (int i = 0; i < count; ++i) {
    for (uint32_t j = 0; j < kWmiValueSlotChars; ++j) slots[i][j] = L'#';
  }
}

// One changed character is enough for false, so even a lone terminator written at the start of the
// slot counts as a touch.
bool Untouched(const WmiValueSlot& slot) {
  for (uint32_t j = 0; j < kWmiValueSlotChars; ++j) {
    if (slot[j] != L'#') return false;
  }
  return true;
}

class WmiQueryTest : public scripted::Test {
 protected:
  // Runs after each test of this fixture and of the failure suite derived from it, so leaks are
  // checked on the error paths too.
  void TearDown() override {
    // Whatever the path, nothing outlives the call.
    EXPECT_THAT(scripted::LiveComObjects(), IsEmpty());
    EXPECT_EQ(scripted::LiveBstrs(), 0);
    EXPECT_EQ(scripted::ApartmentDepth(), expectedDepth_);
  }
  // Apartment entries still open when a test ends. A test that calls CoInitializeEx itself must
  // undo it before its body ends, or TearDown reports a mismatch.
  int expectedDepth_ = 0;
};

TEST_F(WmiQueryTest, TheTableHoldsTheSevenRowsExactly) {
  // Rows 0 and 6 share this query and differ only in the property they read, so a change to the
  // filter has to hold for both.
  const char* network =
      "SELECT * FROM Win32_NetworkAdapter WHERE (MACAddress IS NOT NULL) AND (NOT (PNPDeviceID LIKE 'ROOT%'))";
  const struct {
    const char* query;
    const wchar_t* property;
  } expected[] = {
      {network, L"PNPDeviceID"},
      {"SELECT * FROM Win32_DiskDrive WHERE (SerialNumber IS NOT NULL) AND (MediaType LIKE 'Fixed hard disk%')",
       L"SerialNumber"},
      {"SELECT * FROM Win32_BaseBoard WHERE (SerialNumber IS NOT NULL)", L"SerialNumber"},
      {"SELECT * FROM Win32_Processor WHERE (ProcessorId IS NOT NULL)", L"ProcessorId"},
      {kUuidQuery, L"UUID"},
      {"SELECT * FROM Win32_BaseBoard WHERE (Product IS NOT NULL)", L"Product"},
      {network, L"MACAddress"},
  };
  // The bound comes from the table and the index is the kind's number, so the expected list needs
  // one entry per table row, in the same order.
  for (int kind = 0; kind < kWmiQueryRowCount; ++kind) {
    EXPECT_STREQ(WmiQueryTable[kind].query, expected[kind].query) << kind;
    EXPECT_STREQ(WmiQueryTable[kind].property, expected[kind].property) << kind;
  }
}

TEST_F(WmiQueryTest, ASuccessfulRunMakesTheCallsInOrderWithTheirArguments) {
  scripted::SetWmiObjects(scripted::ObjectsWith(L"UUID", {L"4C4C4544-0042-3510-8052-B4C04F4B4B31"}));
  // One slot more than there are objects: after the first row the runner still wants another, asks
  // again and learns that the enumeration is over. That is the second Next in the log below.
  WmiValueSlot slots[2];
  const Outcome out = RunCaptured(WmiSystemUuid, slots, 2);

  EXPECT_EQ(out.result, 1);
  EXPECT_THAT(out.lines, ElementsAre("s6"));
  EXPECT_STREQ(slots[0], L"4C4C4544-0042-3510-8052-B4C04F4B4B31");
  const std::string query = kUuidQuery;
  // The whole log is compared, so an extra call fails as well as a missing one. Each COM string is
  // freed right after the call that used it, before the result is acted on. coinit=2 is the
  // single-threaded apartment, flags=0x30 joins forward-only (0x20) with return-immediately
  // (0x10), the Next timeout is WBEM_INFINITE, and vt=8 is VT_BSTR.
  EXPECT_THAT(scripted::Log(),
              ElementsAreArray(std::vector<std::string>{
                  "CoInitializeEx reserved=null coinit=2",
                  kLocatorCreation,
                  "SysAllocString ROOT\\CimV2",
                  "ConnectServer ROOT\\CimV2 bstr user=null password=null locale=null flags=0 authority=null "
                  "context=null",
                  "SysFreeString ROOT\\CimV2",
                  "CoSetProxyBlanket services authn=10 authz=0 principal=null level=3 imp=3 identity=null caps=0",
                  "SysAllocString WQL",
                  "SysAllocString " + query,
                  "ExecQuery WQL " + query + " bstr flags=0x30 context=null",
                  "SysFreeString " + query,
                  "SysFreeString WQL",
                  "Next timeout=0xFFFFFFFF count=1",
                  "VariantInit",
                  "Get object1 UUID flags=0 type=null flavor=null",
                  "VariantClear vt=8",
                  "Release object1",
                  "Next timeout=0xFFFFFFFF count=1",
                  "Release enumerator",
                  "Release services",
                  "Release locator",
                  "CoUninitialize",
              }));
}

// One row per failure: the line written, what is released (and freed) in
// which order, whether the line comes before the uninitialisation, and the
// result.
struct FailureCase {
  const char* name;
  scripted::ComStep step;
  HRESULT code;
  // Which call of the step fails, counted from 1. Next with 2 lets one row through first, and
  // SysAllocString uses 1 to 3 to pick one of the three strings.
  int nth;
  std::vector<std::string> lines;
  std::vector<std::string> teardown;
  // Tells apart a line written before the clean-up from one written after it. Only the
  // CoCreateInstance row has text here; s4 and s5 appear once COM is already uninitialised, so
  // their rows hold an empty string.
  std::string writtenByUninitialize;  // stdout when CoUninitialize runs
  // In these rows -2 marks a failing COM or connection call up to the proxy blanket, and -3 a
  // failing query, enumeration or string allocation. A failed namespace string gives -3 although
  // it comes before the connection.
  int32_t result;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class WmiQueryFailureTest : public WmiQueryTest, public ::testing::WithParamInterface<FailureCase> {};

// A std::string, because two character arrays cannot be joined with +. It must stay above
// kFailures: both are initialised at start-up in the order they are written, and the table's
// strings are built from it.
const std::string kQuery = kUuidQuery;

// The number after s4 is the HRESULT as a signed decimal: 0x8004100E prints as -2147217394 and
// 0x80070005 as -2147024891. The teardown lists show how far each run came: nothing to undo when
// CoInitializeEx fails, and one release more for each interface already obtained. "SysFreeString
// null" is a free of a null string, which COM allows.
const FailureCase kFailures[] = {
    {"CoInitializeEx", scripted::ComStep::CoInitializeEx, RPC_E_CHANGED_MODE, 1, {"s1"}, {}, "", -2},
    {"CoCreateInstance", scripted::ComStep::CoCreateInstance, REGDB_E_CLASSNOTREG, 1, {"s3"}, {"CoUninitialize"},
     "s3\n", -2},
    {"ConnectServerInvalidNamespace",
     scripted::ComStep::ConnectServer,
     WBEM_E_INVALID_NAMESPACE,
     1,
     {"s4-2147217394"},
     {"SysFreeString ROOT\\CimV2", "Release locator", "CoUninitialize"},
     "",
     -2},
    {"ConnectServerAccessDenied",
     scripted::ComStep::ConnectServer,
     static_cast<HRESULT>(0x80070005u),
     1,
     {"s4-2147024891"},
     {"SysFreeString ROOT\\CimV2", "Release locator", "CoUninitialize"},
     "",
     -2},
    {"CoSetProxyBlanket",
     scripted::ComStep::CoSetProxyBlanket,
     E_INVALIDARG,
     1,
     {"s5"},
     {"SysFreeString ROOT\\CimV2", "Release services", "Release locator", "CoUninitialize"},
     "",
     -2},
    {"ExecQuery",
     scripted::ComStep::ExecQuery,
     WBEM_E_INVALID_QUERY,
     1,
     {},
     {"SysFreeString ROOT\\CimV2", "SysFreeString " + kQuery, "SysFreeString WQL", "Release services",
      "Release locator", "CoUninitialize"},
     "",
     -3},
    {"FirstNext",
     scripted::ComStep::Next,
     WBEM_E_FAILED,
     1,
     {},
     {"SysFreeString ROOT\\CimV2", "SysFreeString " + kQuery, "SysFreeString WQL", "Release enumerator",
      "Release services", "Release locator", "CoUninitialize"},
     "",
     -3},
    {"NextAfterARow",
     scripted::ComStep::Next,
     WBEM_E_FAILED,
     2,
     {},
     {"SysFreeString ROOT\\CimV2", "SysFreeString " + kQuery, "SysFreeString WQL", "Release object1",
      "Release enumerator", "Release services", "Release locator", "CoUninitialize"},
     "",
     -3},
    // Making a COM string can run out of memory: the namespace, then the
    // language name, then the query text.
    {"NamespaceString",
     scripted::ComStep::SysAllocString,
     E_OUTOFMEMORY,
     1,
     {},
     {"Release locator", "CoUninitialize"},
     "",
     -3},
    {"LanguageString",
     scripted::ComStep::SysAllocString,
     E_OUTOFMEMORY,
     2,
     {},
     {"SysFreeString ROOT\\CimV2", "SysFreeString null", "Release services", "Release locator", "CoUninitialize"},
     "",
     -3},
    {"QueryString",
     scripted::ComStep::SysAllocString,
     E_OUTOFMEMORY,
     3,
     {},
     {"SysFreeString ROOT\\CimV2", "SysFreeString WQL", "Release services", "Release locator", "CoUninitialize"},
     "",
     -3},
};

TEST_P(WmiQueryFailureTest, WritesItsLineReleasesInReverseOrderAndReturnsItsCode) {
  const FailureCase& c = GetParam();
  // Two objects, so that the NextAfterARow case has a row already stored when the second Next
  // fails. The expected -3 shows that such a row is not reported as a count.
  scripted::SetWmiObjects(scripted::ObjectsWith(L"UUID", {L"A", L"B"}));
  scripted::FailComStep(c.step, c.code, c.nth);
  std::vector<std::string> atUninitialize;
  // The hook reads standard output at the moment COM is shut down, which the lines collected after
  // the run could not reveal. One entry per call also lets the test count the calls.
  scripted::AtCoUninitialize([&] { atUninitialize.push_back(StdoutSoFar()); });
  WmiValueSlot slots[4];

  const Outcome out = RunCaptured(WmiSystemUuid, slots, 4);

  EXPECT_EQ(out.result, c.result);
  EXPECT_EQ(out.lines, c.lines);
  EXPECT_EQ(Teardown(), c.teardown);
  // Only a successful CoInitializeEx may be balanced, so the row where it fails lists no
  // CoUninitialize and skips this check. The others must do it exactly once.
  if (std::find(c.teardown.begin(), c.teardown.end(), "CoUninitialize") != c.teardown.end()) {
    ASSERT_EQ(atUninitialize.size(), 1u);
    EXPECT_EQ(atUninitialize[0], c.writtenByUninitialize);
  }
  // Nothing is asked of WMI after the failing step.
  if (c.result == -2) {
    EXPECT_THAT(scripted::LogWith("ExecQuery"), IsEmpty());
  }
  // Without the namespace string there is nothing to connect with, so the runner has to stop
  // before ConnectServer.
  if (c.step == scripted::ComStep::SysAllocString && c.nth == 1) {
    EXPECT_THAT(scripted::LogWith("ConnectServer"), IsEmpty());
  }
  // Strings 2 and 3 are the language and the query text. The connection exists by then, but
  // ExecQuery must not be reached with either one null.
  if (c.step == scripted::ComStep::SysAllocString && c.nth > 1) {
    EXPECT_THAT(scripted::LogWith("ExecQuery"), IsEmpty());
  }
}

// The case name becomes part of the test's name, so names in the table must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(EachStep, WmiQueryFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(WmiQueryTest, AKindOutsideTheTableTouchesNothing) {
  // -1 and 7 lie just outside the seven rows, 0 to 6; the two extremes catch a bounds check that
  // looks at one side only.
  for (WmiQueryKind kind : {-1, 7, INT32_MIN, INT32_MAX}) {
    // Clears what the previous pass logged, so the checks below speak for this kind alone.
    scripted::ResetAll();
    WmiValueSlot slots[1];
    FillSlots(slots, 1);
    const Outcome out = RunCaptured(kind, slots, 1);
    EXPECT_EQ(out.result, -1) << kind;
    EXPECT_THAT(out.lines, IsEmpty()) << kind;
    EXPECT_THAT(scripted::Log(), IsEmpty()) << kind;
    EXPECT_TRUE(Untouched(slots[0])) << kind;
  }
}

// With slots given but zero or fewer rows wanted, the query is still executed and s6 still
// written. Only the enumeration is skipped, so the result is 0 although an object is waiting.
TEST_F(WmiQueryTest, NoRowsWantedAsksForNoObject) {
  for (int32_t maxRows : {0, -1, INT32_MIN}) {
    scripted::ResetAll();
    scripted::SetWmiObjects(scripted::ObjectsWith(L"UUID", {L"A"}));
    WmiValueSlot slots[1];
    FillSlots(slots, 1);
    const Outcome out = RunCaptured(WmiSystemUuid, slots, maxRows);
    EXPECT_EQ(out.result, 0) << maxRows;
    EXPECT_THAT(out.lines, ElementsAre("s6")) << maxRows;
    EXPECT_THAT(scripted::LogWith("Next"), IsEmpty()) << maxRows;
    EXPECT_THAT(scripted::LogWith("Release"), ElementsAre("Release enumerator", "Release services", "Release locator"));
    EXPECT_TRUE(Untouched(slots[0]));
  }
}

TEST_F(WmiQueryTest, MoreObjectsThanRowsLeavesTheRestUnasked) {
  scripted::SetWmiObjects(scripted::ObjectsWith(L"ProcessorId", {L"P1", L"P2", L"P3", L"P4", L"P5"}));
  WmiValueSlot slots[5];
  FillSlots(slots, 5);
  const Outcome out = RunCaptured(WmiProcessorId, slots, 3);
  EXPECT_EQ(out.result, 3);
  EXPECT_THAT(out.lines, ElementsAre("s6"));
  EXPECT_STREQ(slots[0], L"P1");
  EXPECT_STREQ(slots[1], L"P2");
  EXPECT_STREQ(slots[2], L"P3");
  EXPECT_TRUE(Untouched(slots[3]));
  EXPECT_TRUE(Untouched(slots[4]));
  // Three rows take three calls: once the limit is reached the runner does not ask again to see
  // whether the enumeration is over.
  EXPECT_EQ(scripted::LogWith("Next").size(), 3u);
  EXPECT_THAT(scripted::LogWith("Release object"), ElementsAre("Release object1", "Release object2", "Release object3"));
}

// A null slot pointer selects counting, and maxRows then has no say: 0, 2 and -7 all give 4. With
// real slots, 0 or a negative limit would give 0.
TEST_F(WmiQueryTest, CountOnlyModeCountsEveryObjectAndReadsNoProperty) {
  for (int32_t maxRows : {0, 2, -7}) {
    scripted::ResetAll();
    scripted::SetWmiObjects(scripted::ObjectsWith(L"SerialNumber", {L"1", L"2", L"3", L"4"}));
    const Outcome out = RunCaptured(WmiBoardSerial, nullptr, maxRows);
    EXPECT_EQ(out.result, 4) << maxRows;
    EXPECT_THAT(out.lines, ElementsAre("s6"));
    // Four calls that bring an object and a fifth that finds the end.
    EXPECT_EQ(scripted::LogWith("Next").size(), 5u);
    EXPECT_THAT(scripted::LogWith("Get"), IsEmpty());
    EXPECT_THAT(scripted::LogWith("Variant"), IsEmpty());
    EXPECT_EQ(scripted::LogWith("Release object").size(), 4u);
  }
}

TEST_F(WmiQueryTest, ALongValueIsCutTo127Characters) {
  // One value well over the limit and one exactly at it: 200 characters are cut to 127, with the
  // terminator at index 127, while 127 characters survive whole.
  const std::wstring long200(200, L'x');
  const std::wstring exact127(127, L'y');
  scripted::SetWmiObjects(scripted::ObjectsWith(L"Product", {long200, exact127}));
  WmiValueSlot slots[2];
  const Outcome out = RunCaptured(WmiBoardProduct, slots, 2);
  EXPECT_EQ(out.result, 2);
  EXPECT_EQ(std::wstring(slots[0]), std::wstring(127, L'x'));
  EXPECT_EQ(slots[0][127], L'\0');
  EXPECT_EQ(std::wstring(slots[1]), exact127);
}

TEST_F(WmiQueryTest, ColonsGoFromAdapterAddressesInPlace) {
  scripted::SetWmiObjects(scripted::ObjectsWith(L"MACAddress", {L"00:1A:2B:3C:4D:5E"}));
  WmiValueSlot slots[1];
  // The marks show how far the copy reached. The address has 17 characters, so with its terminator
  // it fills indexes 0 to 17, and index 18 must still hold a mark. Dropping five colons leaves 12
  // characters and moves the terminator to index 12.
  FillSlots(slots, 1);
  const Outcome out = RunCaptured(WmiAdapterMac, slots, 1);
  EXPECT_EQ(out.result, 1);
  EXPECT_STREQ(slots[0], L"001A2B3C4D5E");
  // Behind the moved terminator the copied text stays as it was.
  EXPECT_EQ(std::wstring(slots[0] + 13, 5), std::wstring(L"D:5E\0", 5));
  EXPECT_EQ(slots[0][18], L'#');
  EXPECT_THAT(scripted::LogWith("Get"), ElementsAre("Get object1 MACAddress flags=0 type=null flavor=null"));
}

TEST_F(WmiQueryTest, SpacesGoFromTheOtherRows) {
  for (WmiQueryKind kind : {WmiBoardSerial, WmiProcessorId, WmiSystemUuid, WmiBoardProduct}) {
    scripted::ResetAll();
    const std::wstring property = WmiQueryTable[kind].property;
    // Three shapes of value: spaces at the ends and inside, nothing but spaces, and a colon, which
    // must stay because only the MACAddress row strips colons.
    scripted::SetWmiObjects(scripted::ObjectsWith(property, {L"  AB C D  ", L"   ", L"a:b"}));
    WmiValueSlot slots[3];
    const Outcome out = RunCaptured(kind, slots, 3);
    EXPECT_EQ(out.result, 3) << kind;
    EXPECT_STREQ(slots[0], L"ABCD") << kind;
    EXPECT_STREQ(slots[1], L"") << kind;  // only spaces: empty, and still counted
    EXPECT_STREQ(slots[2], L"a:b") << kind;
  }
}

TEST_F(WmiQueryTest, DiskSerialsGoThroughTheNormaliser) {
  // 40 hex digits encoding "ABCDEFGHIJKLMNOPQRST", decoded then exchanged pairwise.
  scripted::SetWmiObjects(
      scripted::ObjectsWith(L"SerialNumber", {L"4142434445464748494A4B4C4D4E4F5051525354", L" 1 2"}));
  // The second value, " 1 2", shows the other outcome of the normaliser: it is not decoded or
  // exchanged, it just loses its spaces.
  WmiValueSlot slots[2];
  const Outcome out = RunCaptured(WmiDiskSerial, slots, 2);
  EXPECT_EQ(out.result, 2);
  EXPECT_STREQ(slots[0], L"BADCFEHGJILKNMPORQTS");
  EXPECT_STREQ(slots[1], L"12");
}

TEST_F(WmiQueryTest, AnAdapterWithoutPermanentAddressIsNotCountedAndItsSlotIsReused) {
  const std::wstring suffix = L"#{ad498944-762f-11d0-8dcb-00c04fc3358c}";
  scripted::RefuseDeviceOpen(L"\\\\.\\PCI#VEN_8086&DEV_100E#1" + suffix);
  scripted::AnswerDevice(L"\\\\.\\PCI#VEN_8086&DEV_100F#2" + suffix, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  // Unlike the first adapter, this one opens and then fails the query, so both ways of having no
  // address are covered.
  scripted::FailDeviceQuery(L"\\\\.\\PCI#VEN_8086&DEV_1010#3" + suffix);
  scripted::SetWmiObjects(scripted::ObjectsWith(
      L"PNPDeviceID", {L"PCI\\VEN_8086&DEV_100E\\1", L"PCI\\VEN_8086&DEV_100F\\2", L"PCI\\VEN_8086&DEV_1010\\3"}));
  WmiValueSlot slots[3];
  FillSlots(slots, 3);
  const Outcome out = RunCaptured(WmiAdapterPermanentMac, slots, 3);

  EXPECT_EQ(out.result, 1);
  EXPECT_THAT(out.lines, ElementsAre("s6"));
  // The first adapter's identifier was copied into slot 0, its finisher
  // failed, and the second adapter's value went over it.
  EXPECT_STREQ(slots[0], L"001A2B3C4D5E");
  // The last one failed too: slot 1 holds its identifier as the finisher
  // left it, and the result leaves it out.
  EXPECT_STREQ(slots[1], L"PCI\\VEN_8086&DEV_1010\\3");
  EXPECT_TRUE(Untouched(slots[2]));
  EXPECT_EQ(scripted::LogWith("CreateFileW").size(), 3u);
  // Adapters that fail do not use up the row limit: with one of three rows filled, the runner goes
  // on past the third object and makes a fourth call that finds the end.
  EXPECT_EQ(scripted::LogWith("Next").size(), 4u);
}

TEST_F(WmiQueryTest, AnObjectWhoseValueIsNoStringIsPassedOver) {
  // A failing read, a null, a number and a missing property: each object is
  // released and not counted; the next string lands in slot 0.
  scripted::SetWmiObjects({
      {{L"UUID", scripted::WmiValue::Str(L"unread")}},
      {{L"UUID", scripted::WmiValue::None()}},
      {{L"UUID", scripted::WmiValue::Int(42)}},
      {{L"Name", scripted::WmiValue::Str(L"no uuid here")}},
      {{L"UUID", scripted::WmiValue::Str(L"good")}},
  });
  // Only the first Get fails, so the value "unread" is lost through the error although it is a
  // proper string.
  scripted::FailComStep(scripted::ComStep::Get, WBEM_E_FAILED, 1);
  // Only one value is ever stored, so the limit of two is not reached and all five objects are
  // looked at.
  WmiValueSlot slots[2];
  FillSlots(slots, 2);
  const Outcome out = RunCaptured(WmiSystemUuid, slots, 2);
  EXPECT_EQ(out.result, 1);
  EXPECT_STREQ(slots[0], L"good");
  EXPECT_TRUE(Untouched(slots[1]));
  EXPECT_EQ(scripted::LogWith("VariantInit").size(), 5u);
  // The variant is cleared after each read, failed ones included: vt=0 is VT_EMPTY for the failed
  // read and the missing property, 1 is VT_NULL, 3 is VT_I4 and 8 is VT_BSTR.
  EXPECT_THAT(scripted::LogWith("VariantClear"),
              ElementsAre("VariantClear vt=0", "VariantClear vt=1", "VariantClear vt=3", "VariantClear vt=0",
                          "VariantClear vt=8"));
  EXPECT_EQ(scripted::LogWith("Release object").size(), 5u);
}

TEST_F(WmiQueryTest, AStringWithoutCharactersIsTheEmptyText) {
  // VT_BSTR with a null pointer is COM's empty string: counted, not read.
  scripted::SetWmiObjects({{{L"Product", scripted::WmiValue::NullStr()}}});
  WmiValueSlot slots[1];
  // The marks make sure that the empty text below comes from a terminator the runner wrote, not
  // from memory that happened to be zero.
  FillSlots(slots, 1);
  const Outcome out = RunCaptured(WmiBoardProduct, slots, 1);
  EXPECT_EQ(out.result, 1);
  EXPECT_STREQ(slots[0], L"");
}

TEST_F(WmiQueryTest, AThreadInTheMultithreadedApartmentGetsS1) {
  // Puts the thread into the other apartment model first, so the runner's request for a
  // single-threaded one is refused, as COM does with RPC_E_CHANGED_MODE.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  WmiValueSlot slots[1];
  const Outcome out = RunCaptured(WmiSystemUuid, slots, 1);
  EXPECT_EQ(out.result, -2);
  EXPECT_THAT(out.lines, ElementsAre("s1"));
  // The runner's failed initialisation is not balanced: the thread keeps
  // only its own.
  EXPECT_EQ(scripted::ApartmentDepth(), 1);
  // Balances the test's own initialisation, so that TearDown finds a depth of 0.
  CoUninitialize();
}

TEST_F(WmiQueryTest, AThreadAlreadyInASingleThreadedApartmentIsServedAndKeepsIt) {
  // A second CoInitializeEx with the same model succeeds with S_FALSE and still has to be
  // balanced. The runner must therefore take S_FALSE as success and uninitialise once, which
  // leaves the depth at the caller's 1.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  scripted::SetWmiObjects(scripted::ObjectsWith(L"UUID", {L"U"}));
  WmiValueSlot slots[1];
  const Outcome out = RunCaptured(WmiSystemUuid, slots, 1);
  EXPECT_EQ(out.result, 1);
  EXPECT_THAT(out.lines, ElementsAre("s6"));
  EXPECT_EQ(scripted::ApartmentDepth(), 1);
  CoUninitialize();
}

}  // namespace
