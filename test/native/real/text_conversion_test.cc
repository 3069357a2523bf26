#include "device_identity/text_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/windows_api.h"

// The same expectations hold for the Linux layer and for Windows (here:
// Wine), whose ANSI code page is 1252 in both cases.

namespace {

const std::string kUuid = "4C4C4544-0036-3510-8052-B4C04F4E4A32";
const std::wstring kWideUuid = L"4C4C4544-0036-3510-8052-B4C04F4E4A32";

TEST(TextConversion, EmptySourceGivesEmptyResult) {
  EXPECT_EQ(AnsiToWide(""), L"");
  EXPECT_EQ(WideToAnsi(L""), "");
  EXPECT_EQ(WideToUtf8(L""), "");
  EXPECT_EQ(Utf8ToWide(""), L"");
}

TEST(TextConversion, EmbeddedNulEndsTheText) {
  const std::string bytes("abc\0def", 7);
  const std::wstring wide(L"abc\0def", 7);
  EXPECT_EQ(AnsiToWide(bytes), L"abc");
  EXPECT_EQ(Utf8ToWide(bytes), L"abc");
  EXPECT_EQ(WideToAnsi(wide), "abc");
  EXPECT_EQ(WideToUtf8(wide), "abc");
  // Nothing at all when the NUL comes first.
  EXPECT_EQ(WideToAnsi(std::wstring(L"\0x", 2)), "");
  EXPECT_EQ(Utf8ToWide(std::string("\0x", 2)), L"");
}

TEST(TextConversion, AsciiUuidUnchangedInEveryDirection) {
  EXPECT_EQ(AnsiToWide(kUuid), kWideUuid);
  EXPECT_EQ(Utf8ToWide(kUuid), kWideUuid);
  EXPECT_EQ(WideToAnsi(kWideUuid), kUuid);
  EXPECT_EQ(WideToUtf8(kWideUuid), kUuid);
  EXPECT_EQ(WideToAnsi(kWideUuid).size(), 36u);
  EXPECT_EQ(AnsiToWide(kUuid).size(), 36u);
}

TEST(TextConversion, EAcuteInUtf8AndAnsi) {
  EXPECT_EQ(WideToUtf8(L"\u00e9"), "\xC3\xA9");
  EXPECT_EQ(Utf8ToWide("\xC3\xA9"), L"\u00e9");
  EXPECT_EQ(WideToAnsi(L"\u00e9"), "\xE9");
  EXPECT_EQ(AnsiToWide("\xE9"), L"\u00e9");
  EXPECT_EQ(WideToUtf8(L"caf\u00e9"), "caf\xC3\xA9");
}

TEST(TextConversion, CharacterTheAnsiCodePageLacksIsSubstituted) {
  // U+4E2D (a CJK ideograph) and U+0416 (Cyrillic Zhe) are not in 1252.
  EXPECT_EQ(WideToAnsi(L"A\u4e2dB"), "A?B");
  EXPECT_EQ(WideToAnsi(L"\u0416"), "?");
  // The euro sign is, at 0x80.
  EXPECT_EQ(WideToAnsi(L"\u20ac1"), "\x80"
                                    "1");
  EXPECT_EQ(AnsiToWide("\x80"), L"\u20ac");
}

TEST(TextConversion, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(Utf8ToWide("a\xFF"
                       "b"),
            L"a\ufffdb");
  EXPECT_EQ(Utf8ToWide("x\xC3"), L"x\ufffd");  // cut short before the terminator
}

// Runs of U+FFFD made into one, for comparing where platforms split an
// ill-formed sequence into different numbers of replacements.
std::wstring CollapseReplacements(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == 0xFFFD && !out.empty() && out.back() == 0xFFFD) continue;
    out += c;
  }
  return out;
}

// The Linux layer makes each maximal ill-formed part of the input one
// U+FFFD, as Unicode recommends. Wine agrees on where replacements go but
// splits encoded surrogates and code points above U+10FFFF differently, so
// there only the collapsed form is compared for those.
TEST(TextConversion, IllFormedUtf8Table) {
  struct Row {
    const char* input;
    const wchar_t* expected;
    bool splitVaries;
  };
  const Row rows[] = {
      {"\xC0\xAF", L"\ufffd\ufffd", false},                        // overlong form
      {"\xED\xA0\x80", L"\ufffd\ufffd\ufffd", true},                // encoded surrogate
      {"\xE2\x82x", L"\ufffdx", false},                           // sequence cut short
      {"\xF4\x90\x80\x80", L"\ufffd\ufffd\ufffd\ufffd", true},       // above U+10FFFF
      {"\x80y", L"\ufffdy", false},                                 // stray continuation byte
      {"\xE2\x82\xAC", L"\u20ac", false},                           // well formed, for contrast
  };
  for (const Row& row : rows) {
    const std::wstring got = Utf8ToWide(row.input);
    EXPECT_EQ(CollapseReplacements(got), CollapseReplacements(row.expected)) << row.input;
    bool exact = true;
#ifdef _WIN32
    exact = !row.splitVaries;
#endif
    if (exact) {
      EXPECT_EQ(got, row.expected) << row.input;
    }
  }
}

TEST(TextConversion, LoneSurrogateBecomesReplacementInUtf8) {
  const std::wstring lone(1, static_cast<wchar_t>(0xD800));
  EXPECT_EQ(WideToUtf8(lone + L"a"), "\xEF\xBF\xBD"
                                     "a");
}

TEST(CodePageFunctions, StrictUtf8RejectsIllFormedInput) {
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", -1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(TextConversion, CharacterBeyondTheBasicPlaneRoundTrips) {
  const std::string grinning = "\xF0\x9F\x98\x80";  // U+1F600
  const std::wstring wide = Utf8ToWide(grinning);
  EXPECT_FALSE(wide.empty());
  EXPECT_EQ(WideToUtf8(wide), grinning);
  EXPECT_EQ(WideToAnsi(wide).find_first_not_of('?'), std::string::npos);
}

// The code-page functions themselves, with what the conversions rely on.
TEST(CodePageFunctions, CountIncludesTheTerminatorForMinusOne) {
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "", -1, nullptr, 0), 1);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9", -1, nullptr, 0), 2);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", -1, nullptr, 0, nullptr, nullptr), 3);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u00e9", -1, nullptr, 0, nullptr, nullptr), 2);
  // An explicit length converts just those units, with no terminator added.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 2, nullptr, 0), 2);
}

TEST(CodePageFunctions, TooSmallBufferFails) {
  wchar_t wide[3] = {L'x', L'x', L'x'};
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcd", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char bytes[2] = {'x', 'x'};
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", -1, bytes, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CodePageFunctions, ExactBufferHoldsTextAndTerminator) {
  wchar_t wide[4] = {L'x', L'x', L'x', L'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\xE9", -1, wide, 4), 4);
  EXPECT_EQ(std::wstring(wide, 4), std::wstring(L"ab\u00e9\0", 4));
  char bytes[4] = {'x', 'x', 'x', 'x'};
  BOOL usedDefault = FALSE;
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"a\u4e2d", -1, bytes, 4, nullptr, &usedDefault), 3);
  EXPECT_EQ(std::string(bytes, 3), std::string("a?\0", 3));
  EXPECT_TRUE(usedDefault);
}

TEST(CodePageFunctions, InvalidArgumentsFail) {
  wchar_t wide[8];
  char bytes[8];
  struct Row {
    const char* what;
    int result;
  };
  const Row rows[] = {
      {"null source", MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wide, 8)},
      {"source length 0", MultiByteToWideChar(CP_ACP, 0, "a", 0, wide, 8)},
      {"negative output size", MultiByteToWideChar(CP_ACP, 0, "a", -1, wide, -2)},
      {"null wide source", WideCharToMultiByte(CP_UTF8, 0, nullptr, -1, bytes, 8, nullptr, nullptr)},
  };
  for (const Row& row : rows) EXPECT_EQ(row.result, 0) << row.what;
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a", 0, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CodePageFunctions, OwnDefaultCharacterForTheAnsiCodePage) {
  char bytes[4] = {};
  const char defaultChar = '#';
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"a\u4e2d", -1, bytes, 4, &defaultChar, &used), 3);
  EXPECT_EQ(std::string(bytes), "a#");
  EXPECT_TRUE(used);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"ab", -1, bytes, 4, &defaultChar, &used), 3);
  EXPECT_FALSE(used);
}

// Every byte of 1252 has a code point (the five undefined ones map to the
// C1 controls of the same value), and converting back gives the byte again.
TEST(CodePageFunctions, AnsiCodePageMapsEveryByteBothWays) {
  const std::wstring high = AnsiToWide(std::string(
      "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"
      "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F"));
  const std::wstring expected =
      L"\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f"
      L"\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178";
  EXPECT_EQ(high, expected);
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::wstring wide = AnsiToWide(byte);
    ASSERT_EQ(wide.size(), 1u) << "byte " << b;
    if (b < 0x80 || b >= 0xA0) {
      EXPECT_EQ(static_cast<int>(wide[0]), b) << "byte " << b;
    }
    EXPECT_EQ(WideToAnsi(wide), byte) << "byte " << b;
  }
}

}  // namespace
