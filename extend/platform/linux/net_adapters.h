// The machine's network adapters, one answer for the whole stand-in layer:
// the links of the calling thread's network namespace from one netlink
// dump, in interface-index order. IP Helper's adapter list is made of them;
// WMI and device I/O see each link with a Windows-style PNP device
// identifier, from the link's device in /sys/class/net, so that a
// PNPDeviceID that WMI hands out can be opened again as an NDIS device path.
#pragma once

#include <string>
#include <vector>

namespace linux_layer {

// The most hardware-address bytes a link can have here: the eight of the
// Windows adapter record.
constexpr unsigned kMaxLinkAddressLength = 8;

// One link as the kernel reports it.
struct NetLink {
  int index;
  std::string name;
  unsigned short hardwareType;  // ARPHRD_*
  unsigned char address[kMaxLinkAddressLength];
  // 0 for the loopback interface (Windows gives its loopback none) and for
  // an address longer than kMaxLinkAddressLength.
  unsigned addressLength;
  unsigned flags;  // IFF_*
  unsigned mtu;
};

// Every link (tun devices, which have no hardware address, included), in
// interface-index order; false when the dump fails.
bool ReadNetLinks(std::vector<NetLink>& links);

struct NetAdapterInfo {
  std::string interfaceName;  // e.g. "eth0"
  std::wstring macAddress;    // "00:1A:2B:3C:4D:5E", upper case; empty unless the link has six address bytes
  std::wstring pnpDeviceId;   // "PCI\VEN_8086&DEV_100E&SUBSYS_...&REV_03\..." or "ROOT\..." for virtual ones
};

// Every adapter, in interface-index order: DescribeNetLinks of ReadNetLinks.
std::vector<NetAdapterInfo> ListNetAdapters();

// The adapters that `links` are. A link whose /sys/class/net entry is
// missing, or is another interface (a sysfs of another network namespace),
// is virtual.
std::vector<NetAdapterInfo> DescribeNetLinks(const std::vector<NetLink>& links);

// The interface among `adapters` (ListNetAdapters when not given) whose PNP
// identifier is `pnpDeviceId`, compared without regard to case as Windows
// compares device paths; "" when none is.
std::string InterfaceForPnpDeviceId(const std::wstring& pnpDeviceId);
std::string InterfaceForPnpDeviceId(const std::wstring& pnpDeviceId, const std::vector<NetAdapterInfo>& adapters);

}  // namespace linux_layer
