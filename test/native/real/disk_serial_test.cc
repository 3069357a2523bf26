#include "device_identity/disk_serial.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct SerialCase {
  const char* name;
  std::wstring input;
  std::wstring expected;
};

// A..T, hex-encoded as drives report them.
const std::wstring kEncodedAtoT = L"4142434445464748494A4B4C4D4E4F5051525354";
// Decoded, then exchanged in pairs.
const std::wstring kDecodedAtoT = L"BADCFEHGJILKNMPORQTS";
// The 40 digits themselves exchanged in pairs.
const std::wstring kDigitsExchanged = L"142434445464748494A4B4C4D4E4F40515253545";

std::ostream& operator<<(std::ostream& out, const SerialCase& c) { return out << c.name; }

class DiskSerialCases : public ::testing::TestWithParam<SerialCase> {};

TEST_P(DiskSerialCases, NormalisesInPlaceAndReturnsOne) {
  const SerialCase& c = GetParam();
  // Room to spare, as in a value slot; what follows the text's terminator
  // is marked so that a write past it shows.
  std::vector<wchar_t> buffer(128, L'~');
  std::copy(c.input.begin(), c.input.end(), buffer.begin());
  buffer[c.input.size()] = L'\0';
  const std::vector<wchar_t> before = buffer;

  EXPECT_EQ(1, NormalizeDiskSerial(buffer.data(), 128));

  EXPECT_EQ(c.expected, std::wstring(buffer.data()));
  // Nothing beyond the text's terminator moved (a decoded text is shorter).
  for (size_t i = c.input.size() + 1; i < buffer.size(); ++i) {
    ASSERT_EQ(before[i], buffer[i]) << "position " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Serials, DiskSerialCases,
    ::testing::Values(
        SerialCase{"DecodesAtoTThenExchanges", kEncodedAtoT, kDecodedAtoT},
        SerialCase{"DecodesLowerCase", L"4142434445464748494a4b4c4d4e4f5051525354", kDecodedAtoT},
        SerialCase{"DecodesMixedCase", L"4142434445464748494a4B4c4D4e4F5051525354", kDecodedAtoT},
        // Mixed case within one pair; bytes above 127 become the characters
        // of those codes, with no code-page conversion.
        SerialCase{"DecodesMixedCaseWithinPairs", L"aBcD414243444546474849414243444546474849",
                   std::wstring(L"\u00CD\u00AB") + L"BADCFEHGAICBEDGFIH"},
        SerialCase{"LetterGIsNotADigit", L"4142434445464748494A4B4C4D4E4F505152535G",
                   L"142434445464748494A4B4C4D4E4F405152535G5"},
        SerialCase{"SpaceIsNotADigit", L"41424344 5464748494A4B4C4D4E4F5051525354",
                   L"14243444564748494A4B4C4D4E4F40515253545"},
        SerialCase{"HyphenIsNotADigit", L"4142434445464748-94A4B4C4D4E4F5051525354",
                   L"14243444546474849-A4B4C4D4E4F40515253545"},
        SerialCase{"ThirtyNineDigitsAndASpace", L"414243444546474849414243444546474849414 ",
                   L"142434445464748494142434445464748494144"},
        // Odd length: the last digit changes places with the terminator.
        SerialCase{"ThirtyNineDigitsAreNotDecoded", L"414243444546474849414243444546474849414",
                   L"14243444546474849414243444546474849414"},
        SerialCase{"FortyOneDigitsAreNotDecoded", L"41424344454647484941424344454647484941424",
                   L"1424344454647484941424344454647484941424"},
        // Fullwidth and Arabic-Indic digits are not hexadecimal digits.
        SerialCase{"DigitsOfOtherScriptsAreNotDigits", L"414243444546474849414243444546474849414\uFF11",
                   L"14243444546474849414243444546474849414\uFF114"},
        SerialCase{"ArabicIndicDigitIsNotADigit", L"\u0661414243444546474849414243444546474849414",
                   L"4\u066141424344454647484941424344454647484941"},
        SerialCase{"EncodedSpacesAreRemoved", L"2020313233343536373839304142434445462020", L"2143658709BADCFE"},
        // A 00 pair ends the decoded text: "ABC", odd, so "BA".
        SerialCase{"ZeroPairEndsTheDecodedText", L"4142430045464748494A4B4C4D4E4F5051525354", L"BA"},
        SerialCase{"ZeroFirstPairGivesEmpty", L"0042434445464748494A4B4C4D4E4F5051525354", L""},
        SerialCase{"OddLengthLosesItsLastCharacter", L"abcde", L"badc"},
        SerialCase{"SpacesRemovedAfterExchange", L" 1 2", L"12"},
        SerialCase{"OnlyPlainSpacesAreRemoved", L"\t a\u00A0", L"\t\u00A0a"},
        SerialCase{"SingleCharacterIsLost", L"x", L""},
        SerialCase{"EmptyStaysEmpty", L"", L""}),
    [](const ::testing::TestParamInfo<SerialCase>& info) { return std::string(info.param.name); });

// The capacity bounds only the writing back of the decoded characters.
class DiskSerialCapacity : public ::testing::Test {
 protected:
  // The 40 digits, their terminator, then guard characters.
  void SetUp() override {
    buffer_.assign(64, L'#');
    std::copy(kEncodedAtoT.begin(), kEncodedAtoT.end(), buffer_.begin());
    buffer_[40] = L'\0';
    original_ = buffer_;
  }
  // Every position at or after `from` holds what it held before the call.
  void ExpectUntouchedFrom(size_t from) {
    for (size_t i = from; i < buffer_.size(); ++i) {
      ASSERT_EQ(original_[i], buffer_[i]) << "position " << i;
    }
  }
  std::vector<wchar_t> buffer_, original_;
};

TEST_F(DiskSerialCapacity, ZeroWritesNothingBackSoTheDigitsAreExchanged) {
  EXPECT_EQ(1, NormalizeDiskSerial(buffer_.data(), 0));
  EXPECT_EQ(kDigitsExchanged, std::wstring(buffer_.data()));
  ExpectUntouchedFrom(40);
}

TEST_F(DiskSerialCapacity, OneToTwentyCutTheDecodedTextBeforeTheExchange) {
  for (uint32_t capacity = 1; capacity <= 20; ++capacity) {
    SetUp();
    SCOPED_TRACE(::testing::Message() << "capacity " << capacity);
    EXPECT_EQ(1, NormalizeDiskSerial(buffer_.data(), capacity));
    // capacity - 1 decoded letters; an odd count loses its last one.
    const size_t kept = (capacity - 1) / 2 * 2;
    EXPECT_EQ(kDecodedAtoT.substr(0, kept), std::wstring(buffer_.data()));
    ExpectUntouchedFrom(capacity);
  }
}

TEST_F(DiskSerialCapacity, TwentyOneHoldsTheWholeDecodedText) {
  EXPECT_EQ(1, NormalizeDiskSerial(buffer_.data(), 21));
  EXPECT_EQ(kDecodedAtoT, std::wstring(buffer_.data()));
  ExpectUntouchedFrom(21);
}

TEST_F(DiskSerialCapacity, AboveTheBoundedCopyLimitEmptiesTheText) {
  for (uint32_t capacity : {2147483648u, 4294967295u}) {
    SetUp();
    SCOPED_TRACE(::testing::Message() << "capacity " << capacity);
    EXPECT_EQ(1, NormalizeDiskSerial(buffer_.data(), capacity));
    EXPECT_EQ(L'\0', buffer_[0]);
    ExpectUntouchedFrom(1);
  }
}

TEST_F(DiskSerialCapacity, LargestAcceptedCapacityDecodes) {
  // The text is terminated well before, so the copy stops there.
  EXPECT_EQ(1, NormalizeDiskSerial(buffer_.data(), 2147483647u));
  EXPECT_EQ(kDecodedAtoT, std::wstring(buffer_.data()));
  ExpectUntouchedFrom(21);
}

TEST(DiskSerial, UndecodableTextOfFortyIsLeftForTheExchangeUnchanged) {
  // Abandoned at the last pair's low digit: nothing decoded so far is
  // written, even with the capacity for it.
  std::wstring text = kEncodedAtoT;
  text[39] = L'x';
  std::vector<wchar_t> buffer(text.begin(), text.end());
  buffer.push_back(L'\0');
  EXPECT_EQ(1, NormalizeDiskSerial(buffer.data(), static_cast<uint32_t>(buffer.size())));
  EXPECT_EQ(L"142434445464748494A4B4C4D4E4F405152535x5", std::wstring(buffer.data()));
}

}  // namespace
