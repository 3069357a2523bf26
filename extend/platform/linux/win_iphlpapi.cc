/*
 * Turns the links read by ReadNetLinks into a chain of Windows adapter records inside one buffer
 * owned by the caller. The size is worked out first, so a call with a null or short buffer learns
 * how much to allocate. A large enough buffer receives the records and then their names, and the
 * pointers set in a record lead into that same buffer, so the list is valid only as long as the
 * buffer is.
 */
#include "win_iphlpapi.h"

#include <net/if.h>
#include <net/if_arp.h>

#include <cstring>
#include <string>
#include <vector>

#include "net_adapters.h"

namespace {

using linux_layer::NetLink;

ULONG TypeOf(const NetLink& link) {
  switch (link.hardwareType) {
    case ARPHRD_ETHER:
      return IF_TYPE_ETHERNET_CSMACD;
    case ARPHRD_LOOPBACK:
      return IF_TYPE_SOFTWARE_LOOPBACK;
    case ARPHRD_NONE:
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
      return IF_TYPE_TUNNEL;
    default:
      return IF_TYPE_OTHER;
  }
}

// Rounds up to a multiple of 8: 5 gives 12 with the low three bits cleared, which is 8, while 8
// stays 8.
size_t Align8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// Bytes each adapter takes after its record: its name once narrow and once
// wide (friendly name and description share it), each 8-byte aligned.
size_t StringBytes(const NetLink& link) {
  // Must equal the two advances of `strings` in GetAdaptersAddresses, or the names would run past
  // the size asked for.
  return Align8(link.name.size() + 1) + Align8((link.name.size() + 1) * sizeof(WCHAR));
}

}  // namespace

ULONG WINAPI GetAdaptersAddresses(ULONG family, ULONG /*flags*/, void* reserved, PIP_ADAPTER_ADDRESSES addresses,
                                  ULONG* size) {
  if (size == nullptr || reserved != nullptr || family != AF_UNSPEC) return ERROR_INVALID_PARAMETER;
  std::vector<NetLink> links;
  if (!linux_layer::ReadNetLinks(links)) return ERROR_NOT_ENOUGH_MEMORY;
  if (links.empty()) return ERROR_NO_DATA;

  size_t needed = 0;
  for (const NetLink& link : links) needed += sizeof(IP_ADAPTER_ADDRESSES) + StringBytes(link);
  if (needed > 0xFFFFFFFFu) return ERROR_NOT_ENOUGH_MEMORY;
  // The links are read afresh on each call, so the size needed may have grown since the caller's
  // sizing call.
  if (addresses == nullptr || *size < needed) {
    *size = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }

  // Records first, in list order, then the strings they point to.
  auto* base = reinterpret_cast<unsigned char*>(addresses);
  // Fields not set below, among them the address list pointers, read as null or zero.
  std::memset(base, 0, needed);
  unsigned char* strings = base + links.size() * sizeof(IP_ADAPTER_ADDRESSES);
  for (size_t i = 0; i < links.size(); ++i) {
    const NetLink& link = links[i];
    IP_ADAPTER_ADDRESSES& record = addresses[i];
    record.Length = sizeof(IP_ADAPTER_ADDRESSES);
    record.IfIndex = static_cast<DWORD>(link.index);
    record.Next = i + 1 < links.size() ? &addresses[i + 1] : nullptr;

    record.AdapterName = reinterpret_cast<CHAR*>(strings);
    std::memcpy(strings, link.name.c_str(), link.name.size() + 1);
    strings += Align8(link.name.size() + 1);
    auto* wideName = reinterpret_cast<WCHAR*>(strings);
    // Each byte becomes one wide character without UTF-8 decoding; the cast keeps bytes above 0x7F
    // from being sign-extended.
    for (size_t k = 0; k < link.name.size(); ++k) wideName[k] = static_cast<unsigned char>(link.name[k]);
    wideName[link.name.size()] = L'\0';
    strings += Align8((link.name.size() + 1) * sizeof(WCHAR));
    record.FriendlyName = wideName;
    record.Description = wideName;
    record.DnsSuffix = wideName + link.name.size();  // empty

    std::memcpy(record.PhysicalAddress, link.address, sizeof record.PhysicalAddress);
    record.PhysicalAddressLength = link.addressLength;
    record.Mtu = link.mtu;
    record.IfType = TypeOf(link);
    const bool running = (link.flags & IFF_UP) != 0 && (link.flags & IFF_RUNNING) != 0;
    record.OperStatus = running ? IfOperStatusUp : IfOperStatusDown;
    record.Ipv6IfIndex = record.IfIndex;
    // Interface type from bit 48 up, index in the low bits: Ethernet (6) with index 2 gives
    // 0x0006000000000002.
    record.Luid = (static_cast<ULONG64>(record.IfType) << 48) | record.IfIndex;
  }
  return ERROR_SUCCESS;
}
