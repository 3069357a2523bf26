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
#include "references.h"

namespace {

constexpr size_t kSlot = 128;

void Expect(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "disk_serial_fuzz: %s\n", what);
    abort();
  }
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

  const std::wstring expected = reference::DiskSerialReference(text, capacity);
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
