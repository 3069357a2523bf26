// UTF-8 to wide and back: Utf8ToWide / WideToUtf8 and, beneath them, the
// stand-in layer's MultiByteToWideChar / WideCharToMultiByte.
//
// - Valid UTF-8 (built from any code points) converts to those code points
//   and back to the same bytes.
// - Any bytes: the wide result holds scalar values only, and dropping every
//   U+FFFD from it leaves what a strict reference decoder gives for the
//   well-formed parts of the input (so a bad sequence never swallows the
//   good text after it).
// - Any wide text: the UTF-8 result is well formed.
// - The platform calls, given a source of explicit length in a heap block
//   of exactly that size and an output block of exactly the size they
//   report (or one less), read and write nothing outside them, agree on
//   the count, and refuse the short block.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device_identity/text_conversion.h"
#include "platform/windows_api.h"

namespace {

void Expect(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "utf8_fuzz: %s\n", what);
    abort();
  }
}

bool IsScalar(uint32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

std::string Encode(const std::vector<uint32_t>& cps) {
  std::string s;
  for (uint32_t cp : cps) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return s;
}

// Strict decoding of the well-formed sequences only (Unicode table 3-7);
// every byte that does not start a well-formed sequence is skipped. Sets
// *valid to whether the whole input was well formed.
std::vector<uint32_t> WellFormedParts(const std::string& bytes, bool* valid) {
  std::vector<uint32_t> out;
  *valid = true;
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const unsigned b = static_cast<unsigned char>(bytes[i]);
    size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (b < 0x80) len = 1;
    else if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b == 0xE0) len = 3, lo = 0xA0;
    else if (b == 0xED) len = 3, hi = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF) len = 3;
    else if (b == 0xF0) len = 4, lo = 0x90;
    else if (b == 0xF4) len = 4, hi = 0x8F;
    else if (b >= 0xF1 && b <= 0xF3) len = 4;
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      const unsigned c = static_cast<unsigned char>(bytes[i + k]);
      ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    }
    if (!ok) {
      *valid = false;
      ++i;
      continue;
    }
    uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

bool WellFormed(const std::string& bytes) {
  bool valid = false;
  WellFormedParts(bytes, &valid);
  return valid;
}

std::wstring Wide(const std::vector<uint32_t>& cps) {
  std::wstring w;
  for (uint32_t cp : cps) w += static_cast<wchar_t>(cp);
  return w;
}

std::vector<uint32_t> WithoutReplacement(const std::wstring& w) {
  std::vector<uint32_t> out;
  for (wchar_t c : w) {
    if (static_cast<uint32_t>(c) != 0xFFFD) out.push_back(static_cast<uint32_t>(c));
  }
  return out;
}

std::string UpToNul(const std::string& s) { return s.substr(0, s.find('\0')); }

// The platform's multi-byte to wide protocol on exact-size blocks.
void CheckMultiByte(UINT codePage, const std::string& bytes) {
  if (bytes.empty()) return;  // a source length of 0 is refused by the platform
  std::unique_ptr<char[]> source(new char[bytes.size()]);
  std::memcpy(source.get(), bytes.data(), bytes.size());
  const int length = static_cast<int>(bytes.size());
  const int count = MultiByteToWideChar(codePage, 0, source.get(), length, nullptr, 0);
  Expect(count > 0 && count <= length, "multi-byte sizing count");
  std::unique_ptr<wchar_t[]> out(new wchar_t[count]);
  Expect(MultiByteToWideChar(codePage, 0, source.get(), length, out.get(), count) == count,
         "multi-byte conversion count differs from the sizing count");
  if (count > 1) {
    std::unique_ptr<wchar_t[]> shorter(new wchar_t[count - 1]);
    SetLastError(0);
    Expect(MultiByteToWideChar(codePage, 0, source.get(), length, shorter.get(), count - 1) == 0 &&
               GetLastError() == ERROR_INSUFFICIENT_BUFFER,
           "multi-byte conversion into a block one short is not refused");
  }
}

void CheckWide(UINT codePage, const std::wstring& wide) {
  if (wide.empty()) return;
  std::unique_ptr<wchar_t[]> source(new wchar_t[wide.size()]);
  std::memcpy(source.get(), wide.data(), wide.size() * sizeof(wchar_t));
  const int length = static_cast<int>(wide.size());
  const int count = WideCharToMultiByte(codePage, 0, source.get(), length, nullptr, 0, nullptr, nullptr);
  Expect(count > 0, "wide sizing count");
  std::unique_ptr<char[]> out(new char[count]);
  Expect(WideCharToMultiByte(codePage, 0, source.get(), length, out.get(), count, nullptr, nullptr) == count,
         "wide conversion count differs from the sizing count");
  if (codePage == CP_UTF8) Expect(WellFormed(std::string(out.get(), count)), "UTF-8 output is ill formed");
  if (count > 1) {
    std::unique_ptr<char[]> shorter(new char[count - 1]);
    SetLastError(0);
    Expect(WideCharToMultiByte(codePage, 0, source.get(), length, shorter.get(), count - 1, nullptr, nullptr) == 0 &&
               GetLastError() == ERROR_INSUFFICIENT_BUFFER,
           "wide conversion into a block one short is not refused");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t mode = in.ConsumeIntegral<uint8_t>();

  if (mode & 1) {
    // Valid text from any code points (planes chosen to reach every length).
    std::vector<uint32_t> cps;
    while (in.remaining_bytes() > 0 && cps.size() < 4096) {
      static const uint32_t kTop[] = {0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
      uint32_t cp = in.ConsumeIntegralInRange<uint32_t>(1, kTop[in.ConsumeIntegralInRange<int>(0, 3)]);
      if (!IsScalar(cp)) cp = 0xFFFD;
      cps.push_back(cp);
    }
    const std::string text = Encode(cps);
    const std::wstring wide = Utf8ToWide(text);
    Expect(wide == Wide(cps), "valid UTF-8 does not decode to its code points");
    Expect(WideToUtf8(wide) == text, "valid UTF-8 does not round-trip");
    CheckMultiByte(CP_UTF8, text);
    CheckWide(CP_UTF8, wide);
    return 0;
  }

  const std::string bytes = in.ConsumeRemainingBytesAsString();
  // Any bytes as UTF-8.
  const std::wstring wide = Utf8ToWide(bytes);
  for (wchar_t c : wide) {
    Expect(c != L'\0' && IsScalar(static_cast<uint32_t>(c)), "decoded text holds a non-scalar value");
  }
  bool valid = false;
  const std::vector<uint32_t> parts = WellFormedParts(UpToNul(bytes), &valid);
  std::vector<uint32_t> partsWithout;
  for (uint32_t cp : parts) {
    if (cp != 0xFFFD) partsWithout.push_back(cp);
  }
  Expect(WithoutReplacement(wide) == partsWithout, "well-formed parts lost or changed in decoding");
  if (valid) Expect(WideToUtf8(wide) == UpToNul(bytes), "valid UTF-8 does not round-trip");
  const std::string back = WideToUtf8(wide);
  Expect(WellFormed(back), "re-encoded text is ill formed");
  Expect(Utf8ToWide(back) == wide, "decoding is not stable");
  CheckMultiByte(CP_UTF8, bytes);
  CheckMultiByte(CP_ACP, bytes);

  // The same bytes as wide text of any 32-bit values.
  std::wstring anyWide;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + i, 4);
    anyWide += static_cast<wchar_t>(v);
  }
  const std::string encoded = WideToUtf8(anyWide);
  Expect(WellFormed(encoded), "UTF-8 of arbitrary wide text is ill formed");
  Expect(WideToAnsi(anyWide).find('\0') == std::string::npos, "ANSI text holds a NUL");
  CheckWide(CP_UTF8, anyWide);
  CheckWide(CP_ACP, anyWide);
  return 0;
}
