#include "device_identity/text_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/scripted_platform.h"

namespace {

class TextConversionHeap : public scripted::Test {};

const std::string kWideBytes3 = std::to_string(3 * sizeof(wchar_t));

// One block of the count's size per conversion, freed before it returns.
TEST_F(TextConversionHeap, OneBlockOfTheCountFreedOnce) {
  EXPECT_EQ(AnsiToWide("ab"), L"ab");
  EXPECT_EQ(Utf8ToWide("ab"), L"ab");
  EXPECT_EQ(WideToAnsi(L"ab"), "ab");
  EXPECT_EQ(WideToUtf8(L"\u00e9"), "\xC3\xA9");
  EXPECT_EQ(scripted::Log(), (std::vector<std::string>{
                                 "HeapAlloc " + kWideBytes3, "HeapFree " + kWideBytes3,  //
                                 "HeapAlloc " + kWideBytes3, "HeapFree " + kWideBytes3,  //
                                 "HeapAlloc 3", "HeapFree 3",                            //
                                 "HeapAlloc 3", "HeapFree 3",
                             }));
  EXPECT_EQ(scripted::LiveBlocks(), 0);
}

// Without its buffer a conversion has nothing to read: it gives the empty
// string and frees nothing.
TEST_F(TextConversionHeap, AllocationFailureGivesEmptyString) {
  scripted::FailAllocation(1);
  EXPECT_EQ(AnsiToWide("ab"), L"");
  scripted::FailAllocation(1);
  EXPECT_EQ(Utf8ToWide("ab"), L"");
  scripted::FailAllocation(1);
  EXPECT_EQ(WideToAnsi(L"ab"), "");
  scripted::FailAllocation(1);
  EXPECT_EQ(WideToUtf8(L"ab"), "");
  EXPECT_EQ(scripted::LogWith("HeapFree"), std::vector<std::string>{});
  EXPECT_EQ(scripted::LogWith("HeapAlloc").size(), 4u);
  EXPECT_EQ(scripted::LiveBlocks(), 0);
  // The next conversion is whole again.
  EXPECT_EQ(WideToAnsi(L"ab"), "ab");
}

}  // namespace
