#include "win_iphlpapi.h"

#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Interface queries through a socket of the calling thread's network
// namespace (sysfs would show the namespace it was mounted in).
class InterfaceQuery {
 public:
  InterfaceQuery() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~InterfaceQuery() {
    if (fd_ >= 0) close(fd_);
  }
  InterfaceQuery(const InterfaceQuery&) = delete;
  InterfaceQuery& operator=(const InterfaceQuery&) = delete;

  ULONG Mtu(const std::string& name) const {
    ifreq request{};
    if (!Ask(name, SIOCGIFMTU, request)) return 0;
    return request.ifr_mtu > 0 ? static_cast<ULONG>(request.ifr_mtu) : 0;
  }
  unsigned short HardwareType(const std::string& name) const {
    ifreq request{};
    if (!Ask(name, SIOCGIFHWADDR, request)) return ARPHRD_NONE;
    return request.ifr_hwaddr.sa_family;
  }

 private:
  bool Ask(const std::string& name, unsigned long what, ifreq& request) const {
    if (fd_ < 0 || name.size() >= IFNAMSIZ) return false;
    std::memcpy(request.ifr_name, name.c_str(), name.size() + 1);
    return ioctl(fd_, what, &request) == 0;
  }
  int fd_;
};

// Adds the interface of `e` unless it is listed already.
void AddLink(const ifaddrs* e, bool packet, const InterfaceQuery& query, std::vector<Link>& links) {
  const std::string name = e->ifa_name;
  if (std::any_of(links.begin(), links.end(), [&](const Link& l) { return l.name == name; })) return;
  Link link{};
  link.name = name;
  link.flags = e->ifa_flags;
  link.mtu = query.Mtu(name);
  if (packet) {
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(e->ifa_addr);
    link.index = ll->sll_ifindex;
    link.hardwareType = ll->sll_hatype;
    // Windows gives its loopback interface no hardware address, and an
    // address longer than the record's eight bytes cannot be given at all.
    const bool loopback = ll->sll_hatype == ARPHRD_LOOPBACK || (e->ifa_flags & IFF_LOOPBACK) != 0;
    if (!loopback && ll->sll_halen <= MAX_ADAPTER_ADDRESS_LENGTH) {
      link.addressLength = ll->sll_halen;
      std::memcpy(link.address, ll->sll_addr, ll->sll_halen);
    }
  } else {
    link.index = static_cast<int>(if_nametoindex(name.c_str()));
    if (link.index == 0) return;  // gone since the list was taken
    link.hardwareType = query.HardwareType(name);
  }
  links.push_back(link);
}

// One entry per interface, by index: the link-layer entries of getifaddrs,
// then the interfaces that have no link-layer address at all (tun devices),
// which getifaddrs lists without an address.
bool ReadLinks(std::vector<Link>& links) {
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return false;
  const InterfaceQuery query;
  for (const ifaddrs* e = all; e != nullptr; e = e->ifa_next) {
    if (e->ifa_name != nullptr && e->ifa_addr != nullptr && e->ifa_addr->sa_family == AF_PACKET) {
      AddLink(e, true, query, links);
    }
  }
  for (const ifaddrs* e = all; e != nullptr; e = e->ifa_next) {
    if (e->ifa_name != nullptr && e->ifa_addr == nullptr) AddLink(e, false, query, links);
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
