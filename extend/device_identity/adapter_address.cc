#include "device_identity/adapter_address.h"

#include <cstdio>

#include "platform/windows_api.h"

namespace {

// Less than one 64-bit adapter record (448 bytes): whenever an adapter
// exists, the first request reports the size the list really needs.
constexpr ULONG kFirstListSize = 440;

}  // namespace

bool FirstAdapterMac(std::string& out) {
  const HANDLE heap = GetProcessHeap();
  ULONG size = kFirstListSize;
  auto* list = static_cast<IP_ADAPTER_ADDRESSES*>(HeapAlloc(heap, 0, size));
  if (list == nullptr) return false;

  if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, list, &size) == ERROR_BUFFER_OVERFLOW) {
    HeapFree(heap, 0, list);
    list = static_cast<IP_ADAPTER_ADDRESSES*>(HeapAlloc(heap, 0, size));
    if (list == nullptr) return false;
  }
  // Only this request counts; whatever the first one returned otherwise,
  // the list is read from here.
  if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, list, &size) != NO_ERROR) {
    HeapFree(heap, 0, list);
    return false;
  }

  const IP_ADAPTER_ADDRESSES* adapter = list;
  while (adapter != nullptr && adapter->PhysicalAddressLength != 6) adapter = adapter->Next;
  if (adapter == nullptr) {
    HeapFree(heap, 0, list);
    return false;
  }

  char text[32];
  const BYTE* a = adapter->PhysicalAddress;
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", static_cast<unsigned>(a[0]),
                static_cast<unsigned>(a[1]), static_cast<unsigned>(a[2]), static_cast<unsigned>(a[3]),
                static_cast<unsigned>(a[4]), static_cast<unsigned>(a[5]));
  out = text;
  HeapFree(heap, 0, list);
  return true;
}
