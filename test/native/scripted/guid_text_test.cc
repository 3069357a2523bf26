// NewGuidText over a scripted CoCreateGuid, and ReturnFixedText.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "device_identity/guid_text.h"
#include "doubles/scripted_guid.h"
#include "fd_capture.h"

namespace {

using ::testing::ElementsAre;

// A scripted GUID and the exact text expected for it. The name becomes the test's name.
struct GuidCase {
  const char* name;
  GUID guid;
  const char* text;
};

class GuidTextCases : public scripted::Test, public ::testing::WithParamInterface<GuidCase> {};

TEST_P(GuidTextCases, Formats) {
  scripted::SetNextGuids({GetParam().guid});
  // Captures standard error, to show that a successful call writes nothing there.
  FdCapture err(2);
  const std::string text = NewGuidText();
  EXPECT_EQ(err.Finish(), "");
  EXPECT_EQ(text, GetParam().text);
  // Stops the test on a wrong length, so that the indexing up to position 23 below stays within
  // the text.
  ASSERT_EQ(text.size(), 36u);
  for (size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(text[at], '-') << at;
  // The whole log is compared: one GUID is asked for, and no other scripted call is made.
  EXPECT_THAT(scripted::Log(), ElementsAre("CoCreateGuid"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, GuidTextCases,
    ::testing::Values(
        // Only the third group is written in lower case.
        GuidCase{"CaseOfTheGroups", {0x1F, 0xAB, 0xAB, {0x05, 0, 0, 0, 0, 0, 0, 0}},
                 "0000001F-00AB-00ab-0500-000000000000"},
        GuidCase{"AllZero", {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, "00000000-0000-0000-0000-000000000000"},
        GuidCase{"AllOnes", {0xFFFFFFFFu, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                 "FFFFFFFF-FFFF-ffff-FFFF-FFFFFFFFFFFF"},
        // Bytes of 0x80 and above are not sign-extended; Data4 in index order.
        GuidCase{"HighBitsAndByteOrder", {0xDEADBEEFu, 0xCAFE, 0xF00D, {0x80, 0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56}},
                 "DEADBEEF-CAFE-f00d-809A-BCDEF0123456"},
        GuidCase{"ZeroFillEveryField", {0x1, 0x2, 0xC, {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7}},
                 "00000001-0002-000c-0001-020304050607"}),
    [](const ::testing::TestParamInfo<GuidCase>& info) { return std::string(info.param.name); });

class GuidText : public scripted::Test {};

TEST_F(GuidText, FailureWritesTheLineOnStandardErrorAndGivesNothing) {
  scripted::FailGuid(E_OUTOFMEMORY);
  // Both streams are captured, so the message is shown to go to standard error and not to standard
  // output as well. They are finished before the checks, so that GoogleTest's own failure messages
  // are not caught with them.
  FdCapture out(1);
  FdCapture err(2);
  const std::string text = NewGuidText();
  const std::string errText = err.Finish();
  const std::string outText = out.Finish();
  EXPECT_EQ(text, "");
  EXPECT_EQ(errText, "create guid error\n");
  EXPECT_EQ(outText, "");
}

// Any status but S_OK counts as a failure, a success code included.
TEST_F(GuidText, SuccessCodeOtherThanOkIsAFailure) {
  // S_FALSE passes the SUCCEEDED macro, so this fails if the code tests with that macro instead of
  // comparing with S_OK.
  scripted::FailGuid(S_FALSE);
  FdCapture err(2);
  EXPECT_EQ(NewGuidText(), "");
  EXPECT_EQ(err.Finish(), "create guid error\n");
}

TEST_F(GuidText, EachCallAsksForANewGuid) {
  // Two different GUIDs are queued, so a text kept from the first call would show in the second.
  // The letters of the second also show the lower-case third group, which digits alone cannot.
  scripted::SetNextGuids({{0x11111111u, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
                          {0xAAAAAAAAu, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}}});
  EXPECT_EQ(NewGuidText(), "11111111-2222-3333-4444-555555555555");
  EXPECT_EQ(NewGuidText(), "AAAAAAAA-BBBB-cccc-DDDD-EEEEEEEEEEEE");
  EXPECT_EQ(scripted::LogWith("CoCreateGuid").size(), 2u);
}

TEST(FixedText, IsTheSameForEveryArgument) {
  // Covers an empty argument, the result itself, another text, one with a zero byte inside and a
  // very long one. The length 3 is needed, as the constructor would otherwise stop at the zero
  // byte.
  for (const std::string& argument :
       {std::string(), std::string("121212"), std::string("abc"), std::string("a\0b", 3), std::string(100000, 'x')}) {
    // Reports the argument's size, since the longest one has 100000 characters.
    EXPECT_EQ(ReturnFixedText(argument), "121212") << argument.size();
  }
}

}  // namespace
