#include "net_adapters.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <fstream>
#include <string>

namespace posix_layer {
namespace {

const char kNetClass[] = "/sys/class/net";

// The first line of a sysfs attribute, without its newline; "" when it
// cannot be read.
std::string ReadAttribute(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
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

// The bus identifier of the hardware behind an interface: the nearest PCI
// or USB device among the interface's device and its parents (a virtio or
// similar function sits on the PCI device that carries it). An interface
// without a device link is virtual.
std::wstring DeviceIdentifier(const std::string& name, unsigned long ifindex) {
  const std::string netDir = std::string(kNetClass) + "/" + name;
  const std::string device = RealPath(netDir + "/device");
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

// "00:1A:2B:3C:4D:5E" from the kernel's "00:1a:2b:3c:4d:5e", for six-byte
// link addresses only. The loopback interface has none, as on Windows,
// although the kernel gives it six zero bytes.
const unsigned long kLoopbackType = 772;  // ARPHRD_LOOPBACK
std::wstring MacText(const std::string& dir) {
  unsigned long length = 0, type = 0;
  if (ReadNumber(dir + "/type", &type) && type == kLoopbackType) return L"";
  if (!ReadNumber(dir + "/addr_len", &length) || length != 6) return L"";
  const std::string address = ReadAttribute(dir + "/address");
  if (address.size() != 17) return L"";
  return Upper(Widen(address));
}

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<NetAdapterInfo> ListNetAdapters() {
  std::vector<std::pair<unsigned long, NetAdapterInfo>> found;
  DIR* dir = opendir(kNetClass);
  if (!dir) return {};
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = std::string(kNetClass) + "/" + name;
    unsigned long ifindex = 0;
    if (!ReadNumber(path + "/ifindex", &ifindex)) continue;  // gone meanwhile, or not an interface
    NetAdapterInfo info;
    info.interfaceName = name;
    info.macAddress = MacText(path);
    info.pnpDeviceId = DeviceIdentifier(name, ifindex);
    found.emplace_back(ifindex, std::move(info));
  }
  closedir(dir);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<NetAdapterInfo> adapters;
  for (auto& entry : found) adapters.push_back(std::move(entry.second));
  return adapters;
}

std::string InterfaceForPnpDeviceId(const std::wstring& pnpDeviceId) {
  if (pnpDeviceId.empty()) return "";
  for (const auto& adapter : ListNetAdapters()) {
    if (SameTextIgnoringCase(adapter.pnpDeviceId, pnpDeviceId)) return adapter.interfaceName;
  }
  return "";
}

}  // namespace posix_layer
