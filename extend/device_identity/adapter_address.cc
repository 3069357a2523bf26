#include "device_identity/adapter_address.h"

#include <cstdio>

#include "platform/windows_api.h"

namespace {

// Less than one 64-bit adapter record (448 bytes): whenever an adapter
// exists, the first request reports the size the list really needs.
constexpr ULONG kFirstListSize = 440;

// How often the list request is repeated, with a buffer of the size just
// reported, while adapters keep appearing between the sizing and the
// reading (the platform's guidance is a loop of a few tries).
constexpr int kGrowthRetries = 3;

}  // namespace

bool FirstAdapterMac(std::string& out) {
  const HANDLE heap = GetProcessHeap();
  ULONG size = kFirstListSize;
  auto* list = static_cast<IP_ADAPTER_ADDRESSES*>(HeapAlloc(heap, 0, size));
  if (list == nullptr) return false;
  // Replaces the list buffer by one of the size the platform reported.
  auto regrow = [&] {
    HeapFree(heap, 0, list);
    list = static_cast<IP_ADAPTER_ADDRESSES*>(HeapAlloc(heap, 0, size));
    return list != nullptr;
  };

  if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, list, &size) == ERROR_BUFFER_OVERFLOW && !regrow()) {
    return false;
  }
  // The list is read from here; whatever the first request returned
  // otherwise is disregarded. An interface that appears in between makes
  // this request report a too-small buffer again: it is repeated a few
  // times with the size then reported, and only the last result counts.
  ULONG result = GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, list, &size);
  for (int retry = 0; result == ERROR_BUFFER_OVERFLOW && retry < kGrowthRetries; ++retry) {
    if (!regrow()) return false;
    result = GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, list, &size);
  }
  if (result != NO_ERROR) {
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
