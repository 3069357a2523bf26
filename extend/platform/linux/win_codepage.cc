#include "win_codepage.h"

#include <cstring>
#include <cwchar>
#include <vector>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80-0x9F. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control characters
// of the same value, as Windows maps them; every other byte is its own code
// point (ISO 8859-1).
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char32_t Decode1252(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return k1252High[byte - 0x80];
  return byte;
}

// The 1252 byte for a code point; false when the code page lacks it.
bool Encode1252(char32_t cp, unsigned char* byte) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
    *byte = static_cast<unsigned char>(cp);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (k1252High[i] == cp) {
      *byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes UTF-8, replacing each maximal ill-formed subsequence with U+FFFD.
// Returns false (and stops) on the first ill-formed one when `strict`.
bool DecodeUtf8(const unsigned char* s, size_t n, bool strict, std::vector<char32_t>& out) {
  size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int extra;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;  // no overlong forms
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;  // no overlong forms
      if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      if (strict) return false;
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool complete = true;
    for (int k = 0; k < extra; ++k, ++j) {
      if (j >= n) {
        complete = false;
        break;
      }
      const unsigned char c = s[j];
      const bool fits = (k == 0) ? (c >= lo && c <= hi) : IsContinuation(c);
      if (!fits) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!complete) {
      if (strict) return false;
      out.push_back(kReplacement);
      i = j;  // resume at the byte that broke the sequence
      continue;
    }
    out.push_back(cp);
    i = j;
  }
  return true;
}

bool IsScalarValue(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

void EncodeUtf8(char32_t cp, std::vector<char>& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsAnsi(UINT codePage) { return codePage == CP_ACP || codePage == 1252; }

// Copies a finished conversion out, or reports its size: the protocol both
// functions share.
template <typename Unit>
int Deliver(const std::vector<Unit>& converted, Unit* out, int outLength) {
  if (converted.size() > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int needed = static_cast<int>(converted.size());
  if (outLength == 0) return needed;
  if (needed > outLength) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (needed > 0) std::memcpy(out, converted.data(), converted.size() * sizeof(Unit));
  return needed;
}

// The checks both directions make of their arguments: a source, a length of
// -1 or above 0, an output size of 0 (asking for the count) or a buffer, and
// a code page this layer has.
bool ValidArguments(UINT codePage, const void* source, int sourceLength, const void* out, int outLength) {
  if (source == nullptr || sourceLength == 0 || sourceLength < -1 || outLength < 0) return false;
  if (out == nullptr && outLength != 0) return false;
  return IsAnsi(codePage) || codePage == CP_UTF8;
}

}  // namespace

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR out,
                               int outLength) {
  if (!ValidArguments(codePage, source, sourceLength, out, outLength)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD allowed = IsAnsi(codePage) ? (MB_PRECOMPOSED | MB_ERR_INVALID_CHARS) : MB_ERR_INVALID_CHARS;
  if ((flags & ~allowed) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const size_t n = sourceLength == -1 ? std::strlen(source) + 1 : static_cast<size_t>(sourceLength);
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);

  std::vector<char32_t> codePoints;
  codePoints.reserve(n);
  if (IsAnsi(codePage)) {
    for (size_t i = 0; i < n; ++i) codePoints.push_back(Decode1252(bytes[i]));
  } else if (!DecodeUtf8(bytes, n, (flags & MB_ERR_INVALID_CHARS) != 0, codePoints)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  std::vector<wchar_t> wide(codePoints.begin(), codePoints.end());
  return Deliver(wide, out, outLength);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR out,
                               int outLength, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (!ValidArguments(codePage, source, sourceLength, out, outLength)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (codePage == CP_UTF8 && (defaultChar != nullptr || usedDefaultChar != nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD allowed = IsAnsi(codePage) ? WC_NO_BEST_FIT_CHARS : WC_ERR_INVALID_CHARS;
  if ((flags & ~allowed) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const size_t n = sourceLength == -1 ? std::wcslen(source) + 1 : static_cast<size_t>(sourceLength);

  std::vector<char> bytes;
  bytes.reserve(n);
  if (IsAnsi(codePage)) {
    const char substitute = defaultChar != nullptr ? defaultChar[0] : '?';
    bool usedDefault = false;
    for (size_t i = 0; i < n; ++i) {
      unsigned char byte;
      if (Encode1252(static_cast<char32_t>(source[i]), &byte)) {
        bytes.push_back(static_cast<char>(byte));
      } else {
        bytes.push_back(substitute);
        usedDefault = true;
      }
    }
    if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  } else {
    for (size_t i = 0; i < n; ++i) {
      const char32_t cp = static_cast<char32_t>(source[i]);
      if (IsScalarValue(cp)) {
        EncodeUtf8(cp, bytes);
      } else if ((flags & WC_ERR_INVALID_CHARS) != 0) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      } else {
        EncodeUtf8(kReplacement, bytes);
      }
    }
  }
  return Deliver(bytes, out, outLength);
}
