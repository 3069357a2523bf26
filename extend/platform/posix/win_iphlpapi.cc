/*
 * Answers GetAdaptersAddresses from the kernel's link list. Each call opens a netlink socket, asks
 * for a dump of all links, turns the replies into Link values sorted by interface index, and then
 * lays records and strings out in the caller's single buffer. Nothing is kept between calls, so a
 * sizing call and the filling call that follows each take a fresh list, and the second can again
 * report a buffer that is too small if an interface appeared in between.
 */
#include "win_iphlpapi.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Link {
  int index;
  std::string name;
  unsigned short hardwareType;
  // Bytes from addressLength on stay zero, as Link is value-initialised before it is filled.
  unsigned char address[MAX_ADAPTER_ADDRESS_LENGTH];
  // 0 when the link has no address that can be reported.
  ULONG addressLength;
  unsigned flags;
  ULONG mtu;
};

// Reads every link of the calling thread's network namespace with one
// netlink dump (RTM_GETLINK): index, type, flags, name, hardware address and
// MTU come in the one answer, so a request costs a single round trip and no
// per-interface queries. Statistics are left out of the answer, which makes
// it several times smaller.
class LinkDump {
 public:
  // A failed socket call leaves fd_ negative, which Read reports as failure. Close-on-exec keeps
  // the socket out of programs started meanwhile.
  LinkDump() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~LinkDump() {
    if (fd_ >= 0) close(fd_);
  }
  LinkDump(const LinkDump&) = delete;
  LinkDump& operator=(const LinkDump&) = delete;

  // Appends to `links` until the kernel's end marker arrives. A dump spans several datagrams, each
  // holding several messages, hence the two loops; leaving the inner one without a verdict means
  // more is to come. On failure `links` may hold part of the list.
  bool Read(std::vector<Link>& links) {
    if (fd_ < 0 || !Request()) return false;
    std::vector<unsigned char> answer(32768);
    for (;;) {
      const ssize_t n = recv(fd_, answer.data(), answer.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      int left = static_cast<int>(n);
      for (auto* h = reinterpret_cast<nlmsghdr*>(answer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_seq != kSequence) continue;
        if (h->nlmsg_type == NLMSG_DONE) return true;
        if (h->nlmsg_type == NLMSG_ERROR) return false;
        if (h->nlmsg_type == RTM_NEWLINK) Add(h, links);
      }
    }
  }

 private:
  static constexpr unsigned kSequence = 1;

  bool Request() {
    struct {
      nlmsghdr header;
      ifinfomsg info;
      rtattr maskAttribute;
      uint32_t mask;
    } request{};
    // The four members pack without gaps: 16 + 16 + 4 + 4 = 40 bytes, which is both the message
    // length and what sendto must report. The attribute's own length covers its header and value,
    // 4 + 4 = 8.
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = kSequence;
    request.info.ifi_family = AF_UNSPEC;
    request.maskAttribute.rta_type = IFLA_EXT_MASK;
    request.maskAttribute.rta_len = RTA_LENGTH(sizeof(uint32_t));
    request.mask = RTEXT_FILTER_SKIP_STATS;
    // A zero port id, left by the initialiser, addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return sendto(fd_, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
           static_cast<ssize_t>(sizeof request);
  }

  static void Add(nlmsghdr* header, std::vector<Link>& links) {
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    Link link{};
    link.index = info->ifi_index;
    link.hardwareType = info->ifi_type;
    link.flags = info->ifi_flags;
    // Points into the receive buffer, which the next recv overwrites, so the bytes are copied into
    // the link before this method returns.
    const unsigned char* address = nullptr;
    size_t addressLength = 0;
    int left = static_cast<int>(IFLA_PAYLOAD(header));
    for (auto* a = IFLA_RTA(info); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
      const auto* data = static_cast<const unsigned char*>(RTA_DATA(a));
      const size_t length = RTA_PAYLOAD(a);
      if (a->rta_type == IFLA_IFNAME) {
        // The payload normally includes the terminating NUL; strnlen drops it and still stops at
        // the payload's end if there is none.
        link.name.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length));
      } else if (a->rta_type == IFLA_ADDRESS) {
        address = data;
        addressLength = length;
      } else if (a->rta_type == IFLA_MTU && length >= sizeof(uint32_t)) {
        uint32_t mtu;
        std::memcpy(&mtu, data, sizeof mtu);
        link.mtu = mtu;
      }
    }
    // Windows gives its loopback interface no hardware address, and an
    // address longer than the record's eight bytes cannot be given at all.
    const bool loopback = info->ifi_type == ARPHRD_LOOPBACK || (info->ifi_flags & IFF_LOOPBACK) != 0;
    if (address != nullptr && !loopback && addressLength <= MAX_ADAPTER_ADDRESS_LENGTH) {
      link.addressLength = static_cast<ULONG>(addressLength);
      std::memcpy(link.address, address, addressLength);
    }
    if (!link.name.empty()) links.push_back(link);
  }

  int fd_;
};

// One entry per interface (tun devices, which have no hardware address,
// included), in interface-index order.
bool ReadLinks(std::vector<Link>& links) {
  LinkDump dump;
  if (!dump.Read(links)) return false;
  // Record order and the Next chain follow this sort.
  std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.index < b.index; });
  return true;
}

// Maps the kernel's ARPHRD hardware type to the Windows interface type. A tun device reports
// ARPHRD_NONE and so counts as a tunnel.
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

// Rounds up to a multiple of 8: 5 gives 8, 8 stays 8, 9 gives 16.
size_t Align8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// Bytes each adapter takes after its record: its name once narrow and once
// wide (friendly name and description share it), each 8-byte aligned.
size_t StringBytes(const Link& link) {
  // For "eth0" with a four-byte WCHAR: 5 narrow bytes take 8 and 20 wide bytes take 24, 32 in all.
  // The filling loop below must advance by these same amounts, or strings would run past the
  // computed size.
  return Align8(link.name.size() + 1) + Align8((link.name.size() + 1) * sizeof(WCHAR));
}

}  // namespace

ULONG WINAPI GetAdaptersAddresses(ULONG family, ULONG /*flags*/, void* reserved, PIP_ADAPTER_ADDRESSES addresses,
                                  ULONG* size) {
  // `size` is required even when no buffer is given, since the needed size is returned through it.
  if (size == nullptr || reserved != nullptr || family != AF_UNSPEC) return ERROR_INVALID_PARAMETER;
  std::vector<Link> links;
  if (!ReadLinks(links)) return ERROR_NOT_ENOUGH_MEMORY;
  if (links.empty()) return ERROR_NO_DATA;

  size_t needed = 0;
  for (const Link& link : links) needed += sizeof(IP_ADAPTER_ADDRESSES) + StringBytes(link);
  // The size is handed back as a 32-bit number, so a larger total must fail here rather than be
  // cut short.
  if (needed > 0xFFFFFFFFu) return ERROR_NOT_ENOUGH_MEMORY;
  if (addresses == nullptr || *size < needed) {
    *size = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }

  // Records first, in list order, then the strings they point to.
  auto* base = reinterpret_cast<unsigned char*>(addresses);
  // Fields not set below thus read as zero or null.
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
    // Each byte becomes one wide character without UTF-8 decoding; the unsigned cast keeps bytes
    // above 0x7F from turning negative.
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
    // An interface that is enabled but has no carrier has IFF_UP without IFF_RUNNING and is
    // reported as down.
    const bool running = (link.flags & IFF_UP) != 0 && (link.flags & IFF_RUNNING) != 0;
    record.OperStatus = running ? IfOperStatusUp : IfOperStatusDown;
    record.Ipv6IfIndex = record.IfIndex;
    // Type in the top 16 bits, index in the low ones: Ethernet (type 6) at index 2 gives
    // 0x0006000000000002.
    record.Luid = (static_cast<ULONG64>(record.IfType) << 48) | record.IfIndex;
  }
  return ERROR_SUCCESS;
}
