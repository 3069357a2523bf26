/*
 * Draws sixteen bytes from getrandom, copies them field by field into a GUID and overwrites six
 * bits with the version and variant.
 */
#include "win_guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  unsigned char bytes[16];
  size_t have = 0;
  while (have < sizeof bytes) {
    // A read can come back short or be interrupted by a signal, so each pass continues at the
    // offset reached.
    const ssize_t got = getrandom(bytes + have, sizeof bytes - have, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return E_FAIL;
    }
    have += static_cast<size_t>(got);
  }
  GUID made;
  std::memcpy(&made.Data1, bytes, 4);
  std::memcpy(&made.Data2, bytes + 4, 2);
  std::memcpy(&made.Data3, bytes + 6, 2);
  std::memcpy(made.Data4, bytes + 8, 8);
  made.Data3 = static_cast<uint16_t>((made.Data3 & 0x0FFF) | 0x4000);  // version 4: random
  made.Data4[0] = static_cast<uint8_t>((made.Data4[0] & 0x3F) | 0x80);  // variant: RFC 4122
  *guid = made;
  return S_OK;
}
