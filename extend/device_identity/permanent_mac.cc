#include "device_identity/permanent_mac.h"

#include "platform/windows_api.h"

namespace {

// The NDIS LAN device-interface class, as the last part of a device path.
const wchar_t kNdisLanClassSuffix[] = L"#{ad498944-762f-11d0-8dcb-00c04fc3358c}";
const wchar_t kDevicePrefix[] = L"\\\\.\\";
const size_t kPrefixLength = 4;

size_t TextLength(const wchar_t* text) {
  size_t length = 0;
  while (text[length] != L'\0') ++length;
  return length;
}

}  // namespace

int PermanentMacFromPnpId(const wchar_t* pnpId, wchar_t* dest, uint32_t capacity) {
  // The identifier is read completely here, before dest (which may be the
  // same buffer) is written.
  wchar_t path[MAX_PATH];
  StringCchCopyW(path, MAX_PATH, kDevicePrefix);
  StringCchCatW(path, MAX_PATH, pnpId);
  StringCchCatW(path, MAX_PATH, kNdisLanClassSuffix);

  // In a device path the identifier's backslashes become "#".
  const size_t idLength = TextLength(pnpId);
  for (size_t i = kPrefixLength; i < kPrefixLength + idLength && path[i] != L'\0'; ++i) {
    if (path[i] == L'\\') path[i] = L'#';
  }

  HANDLE device = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return 0;

  DWORD oid = OID_802_3_PERMANENT_ADDRESS;
  BYTE address[8] = {};
  DWORD returned = 0;
  BOOL answered =
      DeviceIoControl(device, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, sizeof oid, address, sizeof address, &returned,
                      nullptr);
  if (answered) {
    // A driver cannot have put more than the buffer's 8 bytes into it.
    const DWORD count = returned < sizeof address ? returned : static_cast<DWORD>(sizeof address);
    if (static_cast<uint64_t>(capacity) < 2u * count + 1u) {
      // A destination without room for the whole text gets nothing: a cut
      // address would pass for another one.
      answered = 0;
    } else {
      for (DWORD k = 0; k < count; ++k) {
        StringCchPrintfW(dest + 2 * k, capacity - 2 * k, L"%02X", static_cast<unsigned>(address[k]));
      }
      dest[2 * count] = L'\0';
    }
  }
  CloseHandle(device);
  return answered;
}
