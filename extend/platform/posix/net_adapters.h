// The machine's network adapters as the stand-in layer's WMI and device I/O
// see them (from /sys/class/net), with a Windows-style PNP device identifier
// for each, so that a PNPDeviceID that WMI hands out can be opened again as
// an NDIS device path.
#pragma once

#include <string>
#include <vector>

namespace posix_layer {

struct NetAdapterInfo {
  std::string interfaceName;  // e.g. "eth0"
  std::wstring macAddress;    // "00:1A:2B:3C:4D:5E", upper case; empty when the adapter has none
  std::wstring pnpDeviceId;   // "PCI\VEN_8086&DEV_100E&SUBSYS_...&REV_03\..." or "ROOT\..." for virtual ones
};

// Every adapter, in interface-index order.
std::vector<NetAdapterInfo> ListNetAdapters();

// The interface whose PNP identifier is `pnpDeviceId` (compared without
// regard to case, as Windows compares device paths); "" when none is.
std::string InterfaceForPnpDeviceId(const std::wstring& pnpDeviceId);

}  // namespace posix_layer
