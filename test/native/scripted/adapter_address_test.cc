/*
 * Runs FirstAdapterMac against a scripted adapter list, a scripted series of replies and a counted
 * heap, and checks the text, the requests and the buffers it used. A test sets the adapters,
 * replies and failing allocations first, makes the call, and then reads the shared log, since the
 * scripted layer keeps both its script and its record in global state. The table covers the size
 * negotiation: a first request with 440 bytes, then larger buffers for as long as the reply is an
 * overflow, up to a limit. The tests after it cover the exact order of calls, failed allocations
 * and repeated use.
 */
#include "device_identity/adapter_address.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "doubles/scripted_adapters.h"

namespace {

using scripted::AdapterEntry;
using scripted::AdapterReply;

// The length is fixed at 6 whatever number of bytes is passed. Six(kEight) therefore describes an
// address of six bytes with two more behind it, which must not reach the text. Type and status are
// parameters because the lookup is expected to disregard both.
AdapterEntry Six(std::vector<BYTE> bytes, ULONG type = IF_TYPE_ETHERNET_CSMACD,
                 IF_OPER_STATUS status = IfOperStatusUp) {
  return {6, std::move(bytes), type, status};
}
// Builds entries whose length is not 6. The lookup must pass over them even when the interface is
// up.
AdapterEntry WithLength(ULONG length, std::vector<BYTE> bytes) {
  return {length, std::move(bytes), IF_TYPE_OTHER, IfOperStatusUp};
}

// Used with length 8, where the entry is skipped, and with length 6, where only 11 to 66 are
// printed. The distinct values show which bytes were taken.
const std::vector<BYTE> kEight = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// One row of the table: the script to set up and all that is expected of the call. On false no
// text is compared, because the output string must then keep its earlier value.
struct Case {
  const char* name;
  std::vector<AdapterEntry> adapters;
  // A request past the end of this list is also answered as the platform would.
  // ListGrowsThreeTimesThenSettles relies on it: four replies are scripted, and the fifth request,
  // now with 1792 bytes, succeeds.
  std::vector<AdapterReply> replies;  // empty: both calls answer as the platform would
  bool expectOk;
  std::string expectText;                // on true
  std::vector<std::string> expectHeap;  // the heap calls, in order
  // Two is the least: one request to learn the size and one to read the list. Each further
  // overflow that is still retried adds one.
  size_t expectRequests = 2;            // list requests made
};

// Found by GoogleTest through argument-dependent lookup, so a failing row is reported by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The heap column follows from 448 bytes for each scripted adapter: one needs 448, two need 896,
// three need 1344. The first buffer of 440 is too small for even one, so a platform reply to it is
// an overflow unless the list is empty. NoAdapter thus keeps its 440 bytes for both requests.
const std::vector<Case>& Cases() {
  // In ListGrowsBetweenCalls the second request brings 448 bytes but already meets two adapters,
  // so 896 is reported and a third request is needed. ListKeepsGrowingPastTheRetries gets an
  // overflow on all five requests; the 2240 reported last is never allocated.
  static const std::vector<Case> cases = {
      {"NoAdapter", {}, {}, false, "", {"HeapAlloc 440", "HeapFree 440"}},
      {"OnlyLengthsZeroAndEight",
       {WithLength(0, {}), WithLength(8, kEight), WithLength(0, {})},
       {},
       false,
       "",
       {"HeapAlloc 440", "HeapFree 440", "HeapAlloc 1344", "HeapFree 1344"}},
      {"FirstSixByteEntryWinsOverLaterUpEthernet",
       {WithLength(0, {}), Six({0x02, 0x00, 0x5E, 0x10, 0x00, 0x01}, IF_TYPE_TUNNEL, IfOperStatusDown),
        Six({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, IF_TYPE_ETHERNET_CSMACD, IfOperStatusUp)},
       {},
       true,
       "02-00-5E-10-00-01",
       {"HeapAlloc 440", "HeapFree 440", "HeapAlloc 1344", "HeapFree 1344"}},
      {"AllZeroAddress",
       {Six({0, 0, 0, 0, 0, 0})},
       {},
       true,
       "00-00-00-00-00-00",
       {"HeapAlloc 440", "HeapFree 440", "HeapAlloc 448", "HeapFree 448"}},
      {"LeadingZerosUpperCase",
       {Six({0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F})},
       {},
       true,
       "0A-0B-0C-0D-0E-0F",
       {"HeapAlloc 440", "HeapFree 440", "HeapAlloc 448", "HeapFree 448"}},
      {"HighBytesAsUnsigned",
       {Six({0xFF, 0xFE, 0x80, 0x7F, 0xA5, 0xC3})},
       {},
       true,
       "FF-FE-80-7F-A5-C3",
       {"HeapAlloc 440", "HeapFree 440", "HeapAlloc 448", "HeapFree 448"}},
      {"OnlyBytesZeroToFiveOfEight",
       {Six(kEight)},
       {},
       true,
       "11-22-33-44-55-66",
       {"HeapAlloc 440", "HeapFree 440", "HeapAlloc 448", "HeapFree 448"}},
      {"ReportedSizeUsedForSecondBuffer",
       {Six({1, 2, 3, 4, 5, 6})},
       {AdapterReply::Overflow(5000), AdapterReply::AsPlatform()},
       true,
       "01-02-03-04-05-06",
       {"HeapAlloc 440", "HeapFree 440", "HeapAlloc 5000", "HeapFree 5000"}},
      // The first result is disregarded and the 440 bytes kept; the second
      // request finds them too small and is repeated with the size it reported.
      {"FirstCallSuccessKeepsBufferLaterRequestsDecide",
       {Six({1, 2, 3, 4, 5, 6})},
       {AdapterReply::Code(NO_ERROR), AdapterReply::AsPlatform()},
       true,
       "01-02-03-04-05-06",
       {"HeapAlloc 440", "HeapFree 440", "HeapAlloc 448", "HeapFree 448"},
       3},
      {"FirstCallOtherFailureKeepsBufferSecondDecides",
       {Six({1, 2, 3, 4, 5, 6})},
       {AdapterReply::Code(ERROR_NOT_ENOUGH_MEMORY), AdapterReply::Code(ERROR_NO_DATA)},
       false,
       "",
       {"HeapAlloc 440", "HeapFree 440"}},
      {"SecondCallOtherFailure",
       {Six({1, 2, 3, 4, 5, 6})},
       {AdapterReply::AsPlatform(), AdapterReply::Code(ERROR_INVALID_PARAMETER)},
       false,
       "",
       {"HeapAlloc 440", "HeapFree 440", "HeapAlloc 448", "HeapFree 448"}},
      // An interface appearing between sizing and reading: the reported
      // size is taken and the list asked for again.
      {"ListGrowsBetweenCalls",
       {Six({1, 2, 3, 4, 5, 6})},
       {AdapterReply::AsPlatform(), AdapterReply::AsPlatform().Then({Six({1, 2, 3, 4, 5, 6}), Six({7, 8, 9, 10, 11, 12})})},
       true,
       "01-02-03-04-05-06",
       {"HeapAlloc 440", "HeapFree 440", "HeapAlloc 448", "HeapFree 448", "HeapAlloc 896", "HeapFree 896"},
       3},
      {"ListGrowsThreeTimesThenSettles",
       {Six({1, 2, 3, 4, 5, 6})},
       {AdapterReply::AsPlatform(), AdapterReply::Overflow(896), AdapterReply::Overflow(1344),
        AdapterReply::Overflow(1792)},
       true,
       "01-02-03-04-05-06",
       {"HeapAlloc 440", "HeapFree 440", "HeapAlloc 448", "HeapFree 448", "HeapAlloc 896", "HeapFree 896",
        "HeapAlloc 1344", "HeapFree 1344", "HeapAlloc 1792", "HeapFree 1792"},
       5},
      // Still too small after the last retry: no fifth buffer, no sixth request.
      {"ListKeepsGrowingPastTheRetries",
       {Six({1, 2, 3, 4, 5, 6})},
       {AdapterReply::AsPlatform(), AdapterReply::Overflow(896), AdapterReply::Overflow(1344),
        AdapterReply::Overflow(1792), AdapterReply::Overflow(2240)},
       false,
       "",
       {"HeapAlloc 440", "HeapFree 440", "HeapAlloc 448", "HeapFree 448", "HeapAlloc 896", "HeapFree 896",
        "HeapAlloc 1344", "HeapFree 1344", "HeapAlloc 1792", "HeapFree 1792"},
       5},
  };
  return cases;
}

// Joins the scripted fixture with the row as parameter, so the whole table shares one test body.
class AdapterListTable : public scripted::Test, public ::testing::WithParamInterface<Case> {};

TEST_P(AdapterListTable, FirstSixByteAddress) {
  const Case& c = GetParam();
  // Both must be set before the call, as FirstAdapterMac makes its first request at once.
  scripted::SetAdapters(c.adapters);
  scripted::ScriptAdapterReplies(c.replies);

  // A value that no row expects, so a failing call that clears or partly writes the string is
  // noticed.
  std::string out = "previous";
  const bool ok = FirstAdapterMac(out);

  EXPECT_EQ(ok, c.expectOk);
  EXPECT_EQ(out, c.expectOk ? c.expectText : "previous");
  // The order matters as well as the sizes: each buffer is freed before the next is allocated, so
  // at most one is held at a time.
  EXPECT_EQ(scripted::LogWith("Heap"), c.expectHeap);
  EXPECT_EQ(scripted::LiveBlocks(), 0);

  // Two requests or more, with the same arguments, each into the buffer
  // that is current then and with the size the one before left.
  const auto& calls = scripted::AdapterCalls();
  // An assertion that stops the test, because calls[0] and calls[1] are indexed below. Every row
  // expects at least two requests.
  ASSERT_EQ(calls.size(), c.expectRequests);
  for (const auto& call : calls) {
    EXPECT_EQ(call.family, static_cast<ULONG>(AF_UNSPEC));
    EXPECT_EQ(call.flags, 0u);
    EXPECT_EQ(call.reserved, nullptr);
    EXPECT_NE(call.buffer, nullptr);
  }
  EXPECT_EQ(calls[0].sizeIn, 440u);
  // The size variable is carried from one request to the next. In ReportedSizeUsedForSecondBuffer
  // the first request leaves 5000, and the second must bring exactly that.
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].sizeIn, calls[i - 1].sizeOut);
  // Without an overflow there is no reason to reallocate, so the second request must reuse the
  // first buffer. After an overflow the addresses are not compared: the heap may hand out the
  // freed address again, so equality would prove nothing.
  if (calls[0].result != ERROR_BUFFER_OVERFLOW) {
    EXPECT_EQ(calls[1].buffer, calls[0].buffer);
  }
}

// For tests that need their own script or look at the whole log rather than at a row of the table.
class AdapterAddress : public scripted::Test {};

// The row's name becomes part of the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lists, AdapterListTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(AdapterAddress, AdapterCallsAreLoggedWithTheirArguments) {
  scripted::SetAdapters({Six({0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01})});
  std::string out;
  ASSERT_TRUE(FirstAdapterMac(out));
  EXPECT_EQ(out, "DE-AD-BE-EF-00-01");
  // Compares the whole log, so heap calls and list requests are checked in relation to each other:
  // the 440 bytes are freed only after the request that used them, and before the 448 bytes are
  // allocated.
  EXPECT_EQ(scripted::Log(), (std::vector<std::string>{
                                 "HeapAlloc 440",
                                 "GetAdaptersAddresses family=0 flags=0 reserved=null size=440",
                                 "HeapFree 440",
                                 "HeapAlloc 448",
                                 "GetAdaptersAddresses family=0 flags=0 reserved=null size=448",
                                 "HeapFree 448",
                             }));
}

TEST_F(AdapterAddress, FirstAllocationFailureMakesNoCall) {
  scripted::SetAdapters({Six({1, 2, 3, 4, 5, 6})});
  // Allocations are counted from 1, so this fails the 440-byte one. No request may follow, as
  // there is no buffer to pass.
  scripted::FailAllocation(1);
  std::string out = "previous";
  EXPECT_FALSE(FirstAdapterMac(out));
  EXPECT_EQ(out, "previous");
  EXPECT_EQ(scripted::Log(), std::vector<std::string>{"HeapAlloc 440 failed"});
  EXPECT_EQ(scripted::LiveBlocks(), 0);
}

TEST_F(AdapterAddress, SecondAllocationFailureAfterFirstBufferFreed) {
  scripted::SetAdapters({Six({1, 2, 3, 4, 5, 6})});
  // Lets the 440 bytes through and fails the 448 bytes. The first buffer is already freed by then,
  // so nothing is left to release.
  scripted::FailAllocation(2);
  std::string out = "previous";
  EXPECT_FALSE(FirstAdapterMac(out));
  EXPECT_EQ(out, "previous");
  EXPECT_EQ(scripted::Log(), (std::vector<std::string>{
                                 "HeapAlloc 440",
                                 "GetAdaptersAddresses family=0 flags=0 reserved=null size=440",
                                 "HeapFree 440",
                                 "HeapAlloc 448 failed",
                             }));
  EXPECT_EQ(scripted::LiveBlocks(), 0);
}

TEST_F(AdapterAddress, AllocationFailureOnRetryFreesAndFails) {
  scripted::SetAdapters({Six({1, 2, 3, 4, 5, 6})});
  // The second reply claims 896 bytes although one adapter needs 448, which forces a third
  // allocation for the next line to fail.
  scripted::ScriptAdapterReplies({AdapterReply::AsPlatform(), AdapterReply::Overflow(896)});
  scripted::FailAllocation(3);
  std::string out = "previous";
  EXPECT_FALSE(FirstAdapterMac(out));
  EXPECT_EQ(out, "previous");
  EXPECT_EQ(scripted::LogWith("Heap"),
            (std::vector<std::string>{"HeapAlloc 440", "HeapFree 440", "HeapAlloc 448", "HeapFree 448",
                                      "HeapAlloc 896 failed"}));
  // The third request is never made, because its buffer could not be allocated.
  EXPECT_EQ(scripted::AdapterCalls().size(), 2u);
  EXPECT_EQ(scripted::LiveBlocks(), 0);
}

// Guards against keeping an address between calls: the adapter is replaced, and the same output
// string must then hold the new address.
TEST_F(AdapterAddress, EveryCallRequestsTheListAfresh) {
  scripted::SetAdapters({Six({1, 2, 3, 4, 5, 6})});
  std::string out;
  ASSERT_TRUE(FirstAdapterMac(out));
  EXPECT_EQ(out, "01-02-03-04-05-06");
  scripted::SetAdapters({Six({0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6})});
  ASSERT_TRUE(FirstAdapterMac(out));
  EXPECT_EQ(out, "A1-B2-C3-D4-E5-F6");
  // Two requests for each of the two calls; the second call does not start from the size learned
  // by the first.
  EXPECT_EQ(scripted::AdapterCalls().size(), 4u);
  EXPECT_EQ(scripted::LiveBlocks(), 0);
}

}  // namespace
