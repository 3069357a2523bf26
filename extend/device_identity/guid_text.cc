/*
 * Turns a fresh COM GUID into text, with an empty string standing for failure, and separately
 * supplies a constant whatever its argument.
 */
#include "device_identity/guid_text.h"

#include <cstdio>

#include "platform/windows_api.h"

std::string NewGuidText() {
  GUID guid;
  if (CoCreateGuid(&guid) != S_OK) {
    std::fputs("create guid error\n", stderr);
    return std::string();
  }
  // The third group in lower case, every other one in upper case.
  char text[64];
  // Eight, four, four, four and twelve digits plus four hyphens make 36 characters, so 64 leaves
  // room for the terminator.
  const int length = std::snprintf(
      text, sizeof text, "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(guid.Data1),
      static_cast<unsigned>(guid.Data2), static_cast<unsigned>(guid.Data3), static_cast<unsigned>(guid.Data4[0]),
      static_cast<unsigned>(guid.Data4[1]), static_cast<unsigned>(guid.Data4[2]),
      static_cast<unsigned>(guid.Data4[3]), static_cast<unsigned>(guid.Data4[4]),
      static_cast<unsigned>(guid.Data4[5]), static_cast<unsigned>(guid.Data4[6]),
      static_cast<unsigned>(guid.Data4[7]));
  // A negative length cast to size_t would become enormous.
  if (length < 0) return std::string();
  return std::string(text, static_cast<size_t>(length));
}

std::string ReturnFixedText(std::string ignored) {
  std::string fixed = "121212";
  // The temporary takes over the buffer and frees it at the semicolon; clear() may keep the
  // capacity.
  std::string().swap(ignored);  // released before the return, never read
  return fixed;
}
