// NormalizeDiskSerial on any text of up to 127 characters in a 128-character
// slot, with any capacity. It must return 1, touch nothing behind the
// text's terminator (the slot is a heap block of exactly 128 characters, and
// the characters behind the terminator hold a pattern that must survive),
// and leave the text that a plain reference of the same rules gives.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "device_identity/disk_serial.h"

namespace {

constexpr size_t kSlot = 128;

void Expect(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "disk_serial_fuzz: %s\n", what);
    abort();
  }
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// The rules, written on strings: decode exactly 40 hexadecimal digits (the
// write-back bounded by the capacity as the safe-string copy bounds it, and
// stopping at a decoded NUL), exchange each adjacent pair (an odd last
// character is lost to the terminator), drop every space.
std::wstring Reference(std::wstring text, uint32_t capacity) {
  if (text.size() == 40) {
    std::wstring decoded;
    bool all_hex = true;
    for (size_t j = 0; j < 20 && all_hex; ++j) {
      const int high = HexValue(text[2 * j]);
      const int low = high < 0 ? -1 : HexValue(text[2 * j + 1]);
      if (high < 0 || low < 0) all_hex = false;
      else decoded += static_cast<wchar_t>(high * 16 + low);
    }
    if (all_hex) {
      const size_t nul = decoded.find(L'\0');
      if (nul != std::wstring::npos) decoded.resize(nul);
      if (capacity == 0) {
        // nothing written: the digits stay
      } else if (capacity <= 2147483647u) {
        if (decoded.size() > capacity - 1) decoded.resize(capacity - 1);
        text = decoded;
      } else {
        text.clear();
      }
    }
  }
  std::wstring exchanged;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    exchanged += text[i + 1];
    exchanged += text[i];
  }
  std::wstring result;
  for (wchar_t c : exchanged) {
    if (c != L' ') result += c;
  }
  return result;
}

// Characters are drawn from an alphabet that reaches the interesting paths
// (hexadecimal digits of both cases, spaces, near misses) or, in raw mode,
// are any non-zero code unit.
wchar_t NextChar(FuzzedDataProvider& in, bool raw) {
  if (raw) {
    wchar_t c = static_cast<wchar_t>(in.ConsumeIntegral<uint32_t>());
    return c == 0 ? L'0' : c;
  }
  static const wchar_t kAlphabet[] = L"0123456789ABCDEFabcdef 0123456789 GgZz-:/\t\u00a0\u0660\uff10\u00e9";
  const uint8_t pick = in.ConsumeIntegral<uint8_t>();
  return kAlphabet[pick % (sizeof kAlphabet / sizeof kAlphabet[0] - 1)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t mode = in.ConsumeIntegral<uint8_t>();
  uint32_t capacity;
  switch (mode & 3) {
    case 0: capacity = 128; break;                                   // what the runner passes
    case 1: capacity = in.ConsumeIntegralInRange<uint32_t>(0, 24); break;  // around the 20 decoded
    default: capacity = in.ConsumeIntegral<uint32_t>(); break;       // anything at all
  }
  const bool raw = (mode & 4) != 0;
  // Length: often exactly 40, where the decoding lives.
  size_t length = (mode & 8) ? 40 : in.ConsumeIntegralInRange<size_t>(0, kSlot - 1);

  std::wstring text;
  while (text.size() < length && in.remaining_bytes() > 0) text += NextChar(in, raw);
  length = text.size();

  std::unique_ptr<wchar_t[]> slot(new wchar_t[kSlot]);
  for (size_t i = 0; i < kSlot; ++i) slot[i] = static_cast<wchar_t>(0x2400 + i);  // stale pattern
  text.copy(slot.get(), length);
  slot[length] = L'\0';

  const std::wstring expected = Reference(text, capacity);
  const int result = NormalizeDiskSerial(slot.get(), capacity);

  Expect(result == 1, "result is not 1");
  size_t got_length = 0;
  while (got_length <= length && slot[got_length] != L'\0') ++got_length;
  Expect(got_length <= length, "text is no longer terminated within its old extent");
  Expect(std::wstring(slot.get(), got_length) == expected, "text differs from the reference");
  for (size_t i = length + 1; i < kSlot; ++i) {
    Expect(slot[i] == static_cast<wchar_t>(0x2400 + i), "wrote behind the terminator");
  }
  return 0;
}
