#include "net_adapters.h"

#include <limits.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <string>

#include "sys_files.h"

namespace linux_layer {
namespace {

// ---------------------------------------------------------------- netlink

// Reads every link of the calling thread's network namespace with one
// netlink dump (RTM_GETLINK): index, type, flags, name, hardware address and
// MTU come in the one answer, so a request costs a single round trip and no
// per-interface queries. Statistics are left out of the answer, which makes
// it several times smaller.
class LinkDump {
 public:
  LinkDump() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~LinkDump() {
    if (fd_ >= 0) close(fd_);
  }
  LinkDump(const LinkDump&) = delete;
  LinkDump& operator=(const LinkDump&) = delete;

  bool Read(std::vector<NetLink>& links) {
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
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = kSequence;
    request.info.ifi_family = AF_UNSPEC;
    request.maskAttribute.rta_type = IFLA_EXT_MASK;
    request.maskAttribute.rta_len = RTA_LENGTH(sizeof(uint32_t));
    request.mask = RTEXT_FILTER_SKIP_STATS;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return sendto(fd_, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
           static_cast<ssize_t>(sizeof request);
  }

  static void Add(nlmsghdr* header, std::vector<NetLink>& links) {
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    NetLink link{};
    link.index = info->ifi_index;
    link.hardwareType = info->ifi_type;
    link.flags = info->ifi_flags;
    const unsigned char* address = nullptr;
    size_t addressLength = 0;
    int left = static_cast<int>(IFLA_PAYLOAD(header));
    for (auto* a = IFLA_RTA(info); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
      const auto* data = static_cast<const unsigned char*>(RTA_DATA(a));
      const size_t length = RTA_PAYLOAD(a);
      if (a->rta_type == IFLA_IFNAME) {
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
    if (address != nullptr && !loopback && addressLength <= kMaxLinkAddressLength) {
      link.addressLength = static_cast<unsigned>(addressLength);
      std::memcpy(link.address, address, addressLength);
    }
    if (!link.name.empty()) links.push_back(link);
  }

  int fd_;
};

// ---------------------------------------------------------------- sysfs

const char kNetClass[] = "/sys/class/net";

// The first line of a sysfs attribute, without its line end and trailing
// spaces; "" when it cannot be read (or is not a regular file).
std::string ReadAttribute(const std::string& path) {
  const std::optional<std::string> bytes = ReadSystemFile(path);
  if (!bytes) return "";
  std::string line = bytes->substr(0, bytes->find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// A number attribute: decimal ("6"), or hexadecimal with or without "0x"
// ("0x8086", "0bda") when `base` is 16.
bool ReadNumber(const std::string& path, unsigned long* value, int base = 10) {
  const std::string text = ReadAttribute(path);
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtoul(text.c_str(), &end, base);
  return end != text.c_str() && *end == '\0';
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return "";
  return resolved;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ParentDir(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
}

// The bus a sysfs device directory belongs to ("pci", "usb", ...).
std::string BusOf(const std::string& deviceDir) { return BaseName(RealPath(deviceDir + "/subsystem")); }

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring Upper(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// A hexadecimal sysfs attribute ("0x8086", "0bda") as `digits` upper-case
// digits.
bool HexAttribute(const std::string& path, int digits, std::wstring* out) {
  unsigned long value = 0;
  if (!ReadNumber(path, &value, 16)) return false;
  char text[32];
  std::snprintf(text, sizeof text, "%0*lX", digits, value);
  *out = Widen(text);
  return true;
}

// Characters that a device instance part may hold: no separators of the
// identifier or of a device path.
std::wstring InstancePart(const std::string& raw) {
  std::wstring out;
  for (unsigned char c : raw) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '&' ||
                       c == '_' || c == '-';
    out.push_back(plain ? static_cast<wchar_t>(std::toupper(c)) : L'&');
  }
  return out;
}

// "PCI\VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02\0000&00&03&0": the instance
// part is the device's PCI address (domain, bus, slot, function); the
// subsystem is the subsystem's device id followed by its vendor id.
std::wstring PciIdentifier(const std::string& dir) {
  std::wstring vendor, device, subVendor, subDevice, revision;
  if (!HexAttribute(dir + "/vendor", 4, &vendor) || !HexAttribute(dir + "/device", 4, &device)) return L"";
  if (!HexAttribute(dir + "/subsystem_vendor", 4, &subVendor)) subVendor = L"0000";
  if (!HexAttribute(dir + "/subsystem_device", 4, &subDevice)) subDevice = L"0000";
  if (!HexAttribute(dir + "/revision", 2, &revision)) revision = L"00";
  return L"PCI\\VEN_" + vendor + L"&DEV_" + device + L"&SUBSYS_" + subDevice + subVendor + L"&REV_" + revision +
         L"\\" + InstancePart(BaseName(dir));
}

// "USB\VID_0BDA&PID_8153\1-2" for the USB device `dir` (a device, not one
// of its interfaces), with "&MI_xx" for an interface of a composite device.
std::wstring UsbIdentifier(const std::string& dir, const std::string& interfaceDir) {
  std::wstring vendor, product;
  if (!HexAttribute(dir + "/idVendor", 4, &vendor) || !HexAttribute(dir + "/idProduct", 4, &product)) return L"";
  std::wstring id = L"USB\\VID_" + vendor + L"&PID_" + product;
  unsigned long interfaces = 0;
  std::wstring number;
  if (!interfaceDir.empty() && ReadNumber(dir + "/bNumInterfaces", &interfaces) && interfaces > 1 &&
      HexAttribute(interfaceDir + "/bInterfaceNumber", 2, &number)) {
    id += L"&MI_" + number;
  }
  return id + L"\\" + InstancePart(BaseName(dir));
}

// True when /sys/class/net/<name> is this link: the sysfs in view may be
// that of another network namespace, where the name is another interface
// or none.
bool SysfsEntryIs(const NetLink& link) {
  unsigned long index = 0;
  return ReadNumber(std::string(kNetClass) + "/" + link.name + "/ifindex", &index) &&
         index == static_cast<unsigned long>(link.index);
}

// The bus identifier of the hardware behind an interface: the nearest PCI
// or USB device among the interface's device and its parents (a virtio or
// similar function sits on the PCI device that carries it). An interface
// without a device link, or without a sysfs entry of its own, is virtual.
std::wstring DeviceIdentifier(const NetLink& link) {
  const std::string netDir = std::string(kNetClass) + "/" + link.name;
  const unsigned long ifindex = static_cast<unsigned long>(link.index);
  const std::string device = SysfsEntryIs(link) ? RealPath(netDir + "/device") : "";
  if (device.empty()) {
    wchar_t text[32];
    std::swprintf(text, 32, L"ROOT\\NET\\%04lu", ifindex);
    return text;
  }
  // The second and later ports of one device (a card whose ports share a
  // PCI function) get the port number after the instance, so that every
  // identifier names one interface.
  unsigned long port = 0;
  const std::wstring portSuffix =
      ReadNumber(netDir + "/dev_port", &port) && port > 0 ? L"&" + std::to_wstring(port) : L"";
  std::string child;
  for (std::string dir = device; dir.size() > 1 && dir != "/sys/devices"; child = dir, dir = ParentDir(dir)) {
    const std::string bus = BusOf(dir);
    if (bus == "pci") {
      const std::wstring id = PciIdentifier(dir);
      if (!id.empty()) return id + portSuffix;
    } else if (bus == "usb" && !ReadAttribute(dir + "/idVendor").empty()) {
      const std::wstring id = UsbIdentifier(dir, child);
      if (!id.empty()) return id + portSuffix;
    }
  }
  // Hardware on another bus: the bus name and the device's own name.
  std::wstring bus = Upper(Widen(BusOf(device)));
  if (bus.empty()) bus = L"DEVICE";
  return bus + L"\\" + InstancePart(BaseName(device)) + portSuffix;
}

// "00:1A:2B:3C:4D:5E", for six-byte link addresses only.
std::wstring MacText(const NetLink& link) {
  if (link.addressLength != 6) return L"";
  wchar_t text[18];
  std::swprintf(text, 18, L"%02X:%02X:%02X:%02X:%02X:%02X", link.address[0], link.address[1], link.address[2],
                link.address[3], link.address[4], link.address[5]);
  return text;
}

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

}  // namespace

// One entry per interface (tun devices, which have no hardware address,
// included), in interface-index order.
bool ReadNetLinks(std::vector<NetLink>& links) {
  LinkDump dump;
  if (!dump.Read(links)) return false;
  std::stable_sort(links.begin(), links.end(), [](const NetLink& a, const NetLink& b) { return a.index < b.index; });
  return true;
}

std::vector<NetAdapterInfo> DescribeNetLinks(const std::vector<NetLink>& links) {
  std::vector<NetAdapterInfo> adapters;
  for (const NetLink& link : links) {
    NetAdapterInfo info;
    info.interfaceName = link.name;
    info.macAddress = MacText(link);
    info.pnpDeviceId = DeviceIdentifier(link);
    adapters.push_back(std::move(info));
  }
  return adapters;
}

std::vector<NetAdapterInfo> ListNetAdapters() {
  std::vector<NetLink> links;
  if (!ReadNetLinks(links)) return {};
  return DescribeNetLinks(links);
}

std::string InterfaceForPnpDeviceId(const std::wstring& pnpDeviceId, const std::vector<NetAdapterInfo>& adapters) {
  if (pnpDeviceId.empty()) return "";
  for (const auto& adapter : adapters) {
    if (SameTextIgnoringCase(adapter.pnpDeviceId, pnpDeviceId)) return adapter.interfaceName;
  }
  return "";
}

std::string InterfaceForPnpDeviceId(const std::wstring& pnpDeviceId) {
  if (pnpDeviceId.empty()) return "";
  return InterfaceForPnpDeviceId(pnpDeviceId, ListNetAdapters());
}

}  // namespace linux_layer
