#include "device_identity/disk_serial.h"

#include "platform/windows_api.h"

namespace {

// The value of an ASCII hexadecimal digit, or -1 for any other code unit
// (digits of other scripts included).
int HexDigitValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

size_t TextLength(const wchar_t* text) {
  size_t length = 0;
  while (text[length] != L'\0') ++length;
  return length;
}

// Some drives report their serial as 40 hexadecimal digits that encode 20
// characters. Decodes them into the text when all 40 are digits; leaves
// the text exactly as it was at the first one that is not.
void DecodeHexSerial(wchar_t* text, uint32_t capacity) {
  wchar_t decoded[32];
  for (int j = 0; j < 20; ++j) {
    const int high = HexDigitValue(text[2 * j]);
    if (high < 0) return;
    const int low = HexDigitValue(text[2 * j + 1]);
    if (low < 0) return;
    decoded[j] = static_cast<wchar_t>(high * 16 + low);
  }
  decoded[20] = L'\0';
  // Written back as a bounded copy: it stops at a decoded NUL, keeps within
  // the capacity and writes nothing for a capacity of 0. A capacity beyond
  // the largest a bounded copy accepts empties the text, on every SDK.
  if (capacity > STRSAFE_MAX_CCH) {
    text[0] = L'\0';
    return;
  }
  StringCchCopyW(text, capacity, decoded);
}

}  // namespace

int NormalizeDiskSerial(wchar_t* text, uint32_t capacity) {
  size_t length = TextLength(text);
  if (length == 40) {
    DecodeHexSerial(text, capacity);
    length = TextLength(text);
  }

  // Drives hand out their serial with the two bytes of every word swapped.
  // The bound is the length itself: with an odd length the last character
  // changes places with the terminator and drops out of the text.
  for (size_t i = 0; i < length; i += 2) {
    const wchar_t first = text[i];
    text[i] = text[i + 1];
    text[i + 1] = first;
  }

  // Padding spaces (only U+0020) go, wherever they stand.
  size_t kept = 0;
  for (size_t i = 0; text[i] != L'\0'; ++i) {
    if (text[i] != L' ') text[kept++] = text[i];
  }
  text[kept] = L'\0';
  return 1;
}
