#include "win_iphlpapi.h"

#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Link {
  int index;
  std::string name;
  unsigned short hardwareType;
  unsigned char address[MAX_ADAPTER_ADDRESS_LENGTH];
  ULONG addressLength;
  unsigned flags;
  ULONG mtu;
};

ULONG MtuOf(const std::string& name) {
  std::FILE* f = std::fopen(("/sys/class/net/" + name + "/mtu").c_str(), "r");
  if (f == nullptr) return 0;
  unsigned long mtu = 0;
  if (std::fscanf(f, "%lu", &mtu) != 1) mtu = 0;
  std::fclose(f);
  return static_cast<ULONG>(mtu);
}

// The link-layer entries of getifaddrs, one per interface, by index.
bool ReadLinks(std::vector<Link>& links) {
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return false;
  for (ifaddrs* e = all; e != nullptr; e = e->ifa_next) {
    if (e->ifa_addr == nullptr || e->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(e->ifa_addr);
    Link link{};
    link.index = ll->sll_ifindex;
    link.name = e->ifa_name != nullptr ? e->ifa_name : "";
    link.hardwareType = ll->sll_hatype;
    link.flags = e->ifa_flags;
    link.mtu = MtuOf(link.name);
    // Windows gives its loopback interface no hardware address, and an
    // address longer than the record's eight bytes cannot be given at all.
    const bool loopback = ll->sll_hatype == ARPHRD_LOOPBACK || (e->ifa_flags & IFF_LOOPBACK) != 0;
    if (!loopback && ll->sll_halen <= MAX_ADAPTER_ADDRESS_LENGTH) {
      link.addressLength = ll->sll_halen;
      std::memcpy(link.address, ll->sll_addr, ll->sll_halen);
    }
    links.push_back(link);
  }
  freeifaddrs(all);
  std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.index < b.index; });
  return true;
}

ULONG TypeOf(const Link& link) {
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

size_t Align8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// Bytes each adapter takes after its record: its name once narrow and once
// wide (friendly name and description share it), each 8-byte aligned.
size_t StringBytes(const Link& link) {
  return Align8(link.name.size() + 1) + Align8((link.name.size() + 1) * sizeof(WCHAR));
}

}  // namespace

ULONG WINAPI GetAdaptersAddresses(ULONG family, ULONG /*flags*/, void* reserved, PIP_ADAPTER_ADDRESSES addresses,
                                  ULONG* size) {
  if (size == nullptr || reserved != nullptr || family != AF_UNSPEC) return ERROR_INVALID_PARAMETER;
  std::vector<Link> links;
  if (!ReadLinks(links)) return ERROR_NOT_ENOUGH_MEMORY;
  if (links.empty()) return ERROR_NO_DATA;

  size_t needed = 0;
  for (const Link& link : links) needed += sizeof(IP_ADAPTER_ADDRESSES) + StringBytes(link);
  if (needed > 0xFFFFFFFFu) return ERROR_NOT_ENOUGH_MEMORY;
  if (addresses == nullptr || *size < needed) {
    *size = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }

  // Records first, in list order, then the strings they point to.
  auto* base = reinterpret_cast<unsigned char*>(addresses);
  std::memset(base, 0, needed);
  unsigned char* strings = base + links.size() * sizeof(IP_ADAPTER_ADDRESSES);
  for (size_t i = 0; i < links.size(); ++i) {
    const Link& link = links[i];
    IP_ADAPTER_ADDRESSES& record = addresses[i];
    record.Length = sizeof(IP_ADAPTER_ADDRESSES);
    record.IfIndex = static_cast<DWORD>(link.index);
    record.Next = i + 1 < links.size() ? &addresses[i + 1] : nullptr;

    record.AdapterName = reinterpret_cast<CHAR*>(strings);
    std::memcpy(strings, link.name.c_str(), link.name.size() + 1);
    strings += Align8(link.name.size() + 1);
    auto* wideName = reinterpret_cast<WCHAR*>(strings);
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
    record.Luid = (static_cast<ULONG64>(record.IfType) << 48) | record.IfIndex;
  }
  return ERROR_SUCCESS;
}
