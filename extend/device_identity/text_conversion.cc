#include "device_identity/text_conversion.h"

#include "platform/windows_api.h"

// Each conversion asks the platform for the size of the whole result
// (terminator included), converts into a heap block of that size and keeps
// the text up to the first NUL. When the size cannot be had, the block
// cannot be allocated or the conversion writes nothing, the result is the
// empty string: nothing is read from a buffer the platform did not fill.

namespace {

std::wstring BytesToWide(UINT codePage, const std::string& text) {
  const int count = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
  if (count <= 0) return std::wstring();
  const HANDLE heap = GetProcessHeap();
  auto* buffer = static_cast<WCHAR*>(HeapAlloc(heap, 0, static_cast<SIZE_T>(count) * sizeof(WCHAR)));
  if (buffer == nullptr) return std::wstring();
  const int written = MultiByteToWideChar(codePage, 0, text.c_str(), -1, buffer, count);
  std::wstring result;
  int length = 0;
  while (length < written && buffer[length] != L'\0') ++length;
  result.assign(buffer, static_cast<size_t>(length));
  HeapFree(heap, 0, buffer);
  return result;
}

std::string WideToBytes(UINT codePage, const std::wstring& text) {
  const int count = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return std::string();
  const HANDLE heap = GetProcessHeap();
  auto* buffer = static_cast<char*>(HeapAlloc(heap, 0, static_cast<SIZE_T>(count)));
  if (buffer == nullptr) return std::string();
  const int written = WideCharToMultiByte(codePage, 0, text.c_str(), -1, buffer, count, nullptr, nullptr);
  std::string result;
  int length = 0;
  while (length < written && buffer[length] != '\0') ++length;
  result.assign(buffer, static_cast<size_t>(length));
  HeapFree(heap, 0, buffer);
  return result;
}

}  // namespace

std::wstring AnsiToWide(const std::string& text) { return BytesToWide(CP_ACP, text); }
std::string WideToAnsi(const std::wstring& text) { return WideToBytes(CP_ACP, text); }
std::string WideToUtf8(const std::wstring& text) { return WideToBytes(CP_UTF8, text); }
std::wstring Utf8ToWide(const std::string& text) { return BytesToWide(CP_UTF8, text); }
