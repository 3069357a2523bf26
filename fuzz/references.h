// Plain references of the readers' rules, written independently of the
// readers for the fuzz targets to compare with.
#pragma once

#include <cstdint>
#include <string>

namespace reference {

inline int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// The rules, written on strings: decode exactly 40 hexadecimal digits (the
// write-back bounded by the capacity as the safe-string copy bounds it, and
// stopping at a decoded NUL), exchange each adjacent pair (an odd last
// character is lost to the terminator), drop every space.
inline std::wstring DiskSerialReference(std::wstring text, uint32_t capacity) {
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

// The NDIS device path of an adapter's PNP identifier: the device prefix,
// the identifier with every backslash as "#", the LAN class's GUID.
inline std::wstring NdisDevicePath(const std::wstring& pnpId) {
  std::wstring path = L"\\\\.\\";
  for (wchar_t c : pnpId) path += c == L'\\' ? L'#' : c;
  return path + L"#{ad498944-762f-11d0-8dcb-00c04fc3358c}";
}

}  // namespace reference
