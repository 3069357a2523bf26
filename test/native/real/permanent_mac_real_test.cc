// The permanent adapter address against the real platform: the stand-in
// layer on Linux (this machine's adapters, and adapters made inside
// namespaces of the test's own), Wine's device I/O on Windows.
#include "device_identity/permanent_mac.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows_api.h"

#ifndef _WIN32
#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/linux/net_adapters.h"
#endif

namespace {

// Ends an NDIS device path: a "#" and the interface class GUID. The Wine test and DevicePath put
// it straight after the identifier, so it carries its own separator.
const std::wstring kClassSuffix = L"#{ad498944-762f-11d0-8dcb-00c04fc3358c}";

// Identifiers that name no adapter of any machine.
const wchar_t* const kUnknownIds[] = {
    L"PCI\\VEN_FFFF&DEV_FFFF&SUBSYS_00000000&REV_00\\0000&FF&1F&7",
    L"ROOT\\NET\\99999999",
    L"NOT A DEVICE",
    L"",
};

// A result of 0 alone would not show a partial write. The buffer is therefore filled with "~" and
// compared whole, which also catches a stray terminator in its first element.
TEST(PermanentMacReal, UnknownIdentifierGivesZeroAndLeavesTheDestination) {
  for (const wchar_t* id : kUnknownIds) {
    SCOPED_TRACE(::testing::Message() << "identifier of " << std::wstring(id).size() << " characters");
    std::vector<wchar_t> dest(32, L'~');
    EXPECT_EQ(0, PermanentMacFromPnpId(id, dest.data(), 32));
    EXPECT_EQ(std::vector<wchar_t>(32, L'~'), dest);
  }
}

#ifdef _WIN32

// Wine's WMI gives every adapter the one identifier below, but Wine
// registers no NDIS device interface for it: the device path does not open
// and the permanent address is 0, the destination untouched.
TEST(PermanentMacReal, WineAdapterIdentifierHasNoNdisDeviceInterface) {
  const std::wstring wineId = L"PCI\\VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02\\3&267A616A&1&18";
  // The same identifier as wineId with its two backslashes turned into "#", followed by the class
  // suffix.
  const std::wstring path = L"\\\\.\\PCI#VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02#3&267A616A&1&18" + kClassSuffix;
  HANDLE device = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  // Read straight after the open, before CloseHandle or a test macro can change the thread's last
  // error.
  const DWORD error = GetLastError();
  EXPECT_EQ(INVALID_HANDLE_VALUE, device);
  if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), error);

  std::vector<wchar_t> dest(32, L'~');
  EXPECT_EQ(0, PermanentMacFromPnpId(wineId.c_str(), dest.data(), 32));
  EXPECT_EQ(std::vector<wchar_t>(32, L'~'), dest);
}

#else

// ---- helpers for Linux

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Two upper-case digits per byte and no separators, the form in which PermanentMacFromPnpId is
// expected to write an address: the bytes 00 1A give "001A". A length of 0 gives an empty string.
std::string HexDigits(const unsigned char* bytes, unsigned length) {
  std::string out;
  char pair[4];
  for (unsigned i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    out += pair;
  }
  return out;
}

// The permanent address as the kernel gives it, asked directly: 12 digits,
// or "" when the interface has none (no answer or only zero bytes).
std::string KernelPermanentAddress(const std::string& name) {
  // `ethtool -P` when it is installed, the kernel's own ioctl otherwise.
  if (std::system("command -v ethtool >/dev/null 2>&1") == 0) {
    std::string command = "ethtool -P '" + name + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char line[256];
    while (pipe && std::fgets(line, sizeof line, pipe)) out += line;
    if (pipe) pclose(pipe);
    // "Permanent address: 00:1a:2b:3c:4d:5e"; newer versions say "not set"
    // for an adapter without one.
    const std::string label = "Permanent address: ";
    // Without the label, as when ethtool failed and printed nothing, the interface counts as
    // having no address.
    const size_t at = out.find(label);
    if (at == std::string::npos) return "";
    // Six pairs of digits and five colons make 17 characters; substr takes fewer when the output
    // is shorter.
    const std::string text = out.substr(at + label.size(), 17);
    std::string digits;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
      // Positions 2, 5, 8, 11 and 14 must hold a colon and the others a hex digit. "not set" fails
      // at its first letter, while "00:1a:2b:3c:4d:5e" becomes "001A2B3C4D5E".
      if (i % 3 == 2 ? c != ':' : !std::isxdigit(static_cast<unsigned char>(c))) return "";
      if (i % 3 != 2) digits.push_back(c);
    }
    // The length check rejects text that broke off early but was well formed so far; the second
    // check turns an address of zeros into "".
    return digits.size() == 12 && digits.find_first_not_of('0') != std::string::npos ? digits : "";
  }
  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  if (sock < 0) return "";
  // The kernel structure ends in an array without a length of its own, so the 32 bytes after the
  // header are the room for the address.
  unsigned char request[sizeof(ethtool_perm_addr) + 32] = {};
  auto* perm = reinterpret_cast<ethtool_perm_addr*>(request);
  perm->cmd = ETHTOOL_GPERMADDR;
  // On the way in this is the room available; on success the kernel replaces it with the length of
  // the address, which HexDigits then uses.
  perm->size = 32;
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", name.c_str());
  ifr.ifr_data = reinterpret_cast<char*>(request);
  const int rc = ioctl(sock, SIOCETHTOOL, &ifr);
  // Closed before the result is looked at, so the failure path releases the socket as well.
  close(sock);
  if (rc != 0) return "";
  const std::string digits = HexDigits(perm->data, perm->size);
  // A reported length of 0 also ends here as "", since an empty string has no digit other than
  // zero.
  return digits.find_first_not_of('0') == std::string::npos ? "" : digits;
}

// Builds the path that CreateFileW opens for an adapter: ROOT\NET\0001 becomes \\.\ROOT#NET#0001
// followed by the class suffix.
std::wstring DevicePath(const std::wstring& pnpId) {
  std::wstring path = L"\\\\.\\" + pnpId + kClassSuffix;
  for (size_t i = 4; i < 4 + pnpId.size(); ++i) {
    if (path[i] == L'\\') path[i] = L'#';
  }
  return path;
}

// Runs `body` in a child process, which reports through lines written to
// `out`. Returns the lines; a child that exits with 77 skipped (its last
// line says why), any other non-zero exit is a failure of the test.
struct ChildRun {
  // Stays -1 when the pipe cannot be made, which ExpectChildPassed reports as a failure and not as
  // a skip.
  int exitCode = -1;
  std::vector<std::string> lines;
};
// The child is a copy of the test process, so namespaces it enters and mounts it makes end with
// it. Nothing it changes in memory comes back, including gtest's record of failures; the body has
// to report through `out` and its return value.
ChildRun RunInChild(const std::function<int(FILE* out)>& body) {
  ChildRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  // Empties the stdio buffers before the fork, so that the child does not start with a copy of
  // pending output that it could write a second time.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    FILE* out = fdopen(fds[1], "w");
    const int code = body(out);
    // _exit does not flush stdio, so the lines still buffered in `out` would be lost without this
    // close.
    std::fclose(out);
    // Leaves without running the exit handlers and static destructors inherited from the test
    // process.
    _exit(code);
  }
  // The parent's copy of the write end has to go first: while it is open, the read loop below
  // would not see end of file.
  close(fds[1]);
  FILE* in = fdopen(fds[0], "r");
  char line[1024];
  // Reads to end of file before waiting for the child. The other way round, a child that filled
  // the pipe would block on its write while the parent blocked in waitpid. A line longer than 1023
  // characters arrives as several entries.
  while (std::fgets(line, sizeof line, in)) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    run.lines.push_back(text);
  }
  std::fclose(in);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives 128 plus the signal number, for example 139 for signal 11, so
  // it cannot be mistaken for the skip code 77.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// A child's private mount namespace in which /sys can be replaced.
bool PrivateMounts(FILE* out, int extraNamespaces) {
  // unshare changes the calling process itself, so this has to run inside RunInChild; elsewhere
  // the whole test program would move into the new namespaces. The caller may add further
  // namespaces, such as CLONE_NEWNET.
  if (geteuid() != 0 || unshare(CLONE_NEWNS | extraNamespaces) != 0) {
    std::fprintf(out, "needs root and unshare (%s)\n", std::strerror(errno));
    return false;
  }
  // A new mount namespace can still share mount events with the one it was copied from. Marking
  // the whole tree private keeps the later mounts on /sys from showing up on the host.
  if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::fprintf(out, "cannot make the mounts private (%s)\n", std::strerror(errno));
    return false;
  }
  return true;
}

// GTEST_SKIP returns from this function and not from the test that called it, so the call belongs
// at the end of a test.
void ExpectChildPassed(const ChildRun& run) {
  if (run.exitCode == 77) GTEST_SKIP() << (run.lines.empty() ? "" : run.lines.back());
  EXPECT_EQ(0, run.exitCode) << ::testing::PrintToString(run.lines);
}

// ---- this machine

TEST(PermanentMacReal, EveryPciAdapterGivesTheKernelsPermanentAddress) {
  // Counts the adapters checked, so that a machine without any shows as skipped instead of passing
  // with nothing tested.
  int pciAdapters = 0;
  for (const auto& adapter : linux_layer::ListNetAdapters()) {
    if (adapter.pnpDeviceId.compare(0, 4, L"PCI\\") != 0) continue;
    ++pciAdapters;
    SCOPED_TRACE(adapter.interfaceName + " " + Narrow(adapter.pnpDeviceId));
    const std::string expected = KernelPermanentAddress(adapter.interfaceName);
    std::vector<wchar_t> dest(128, L'~');
    const int result = PermanentMacFromPnpId(adapter.pnpDeviceId.c_str(), dest.data(), 128);
    // The two sources must agree on absence too: where the kernel has no address, the result is 0
    // and the buffer keeps its filler.
    if (expected.empty()) {
      EXPECT_EQ(0, result);
      EXPECT_EQ(std::vector<wchar_t>(128, L'~'), dest);
    } else {
      EXPECT_NE(0, result);
      EXPECT_EQ(expected, Narrow(dest.data()));
      // Holds the expected value itself to six bytes, because the ioctl branch of
      // KernelPermanentAddress returns as many digits as the kernel reports.
      EXPECT_EQ(12u, expected.size());
    }
  }
  if (pciAdapters == 0) GTEST_SKIP() << "this machine has no PCI network adapter";
}

TEST(PermanentMacReal, EveryAdapterIsFoundAgainByItsIdentifierInAnyCase) {
  for (const auto& adapter : linux_layer::ListNetAdapters()) {
    SCOPED_TRACE(adapter.interfaceName);
    // The lower-case copy must lead to the same interface as the identifier as listed, so the
    // lookup may not depend on case.
    std::wstring lower = adapter.pnpDeviceId;
    for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    EXPECT_EQ(adapter.interfaceName, linux_layer::InterfaceForPnpDeviceId(adapter.pnpDeviceId));
    EXPECT_EQ(adapter.interfaceName, linux_layer::InterfaceForPnpDeviceId(lower));
    // A PNP identifier never holds "#": a device path maps back to it.
    EXPECT_EQ(std::wstring::npos, adapter.pnpDeviceId.find(L'#'));
  }
  // An empty identifier and a well-formed one without an adapter both give an empty name, not the
  // first adapter in the list.
  EXPECT_EQ("", linux_layer::InterfaceForPnpDeviceId(L""));
  EXPECT_EQ("", linux_layer::InterfaceForPnpDeviceId(kUnknownIds[0]));
}

TEST(PermanentMacReal, OpenedDeviceIsClosedAndOtherRequestsAreRefused) {
  const auto adapters = linux_layer::ListNetAdapters();
  ASSERT_FALSE(adapters.empty());  // the loopback interface at least
  const std::wstring path = DevicePath(adapters.front().pnpDeviceId);
  HANDLE device = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, device);

  DWORD oid = 0x01010102;  // the current address: not answered
  BYTE out[8];
  // A value the call would not produce, so that the 0 expected below proves the count was written
  // on failure.
  DWORD returned = 99;
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 4, out, 8, &returned, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), GetLastError());
  EXPECT_EQ(0u, returned);
  // Back to the identifier that is supported, so that the unknown control code is the one thing
  // left to refuse in the next call.
  oid = OID_802_3_PERMANENT_ADDRESS;
  EXPECT_FALSE(DeviceIoControl(device, 0x00170006, &oid, 4, out, 8, &returned, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());

  // Device paths are compared without regard to case.
  std::wstring lower = path;
  for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  std::wstring upper = path;
  for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  for (const std::wstring& other : {lower, upper}) {
    HANDLE again = CreateFileW(other.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, again);
    // The first handle is still open here, so each open must hand out a handle of its own; closing
    // `again` must not close `device`, which is closed further down.
    EXPECT_NE(device, again);
    EXPECT_TRUE(CloseHandle(again));
  }

  EXPECT_TRUE(CloseHandle(device));
  // A handle closes once: the second close fails, and a query through the closed handle gives
  // ERROR_INVALID_HANDLE.
  EXPECT_FALSE(CloseHandle(device));
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 4, out, 8, &returned, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());

  // A path that is not an adapter's NDIS device path.
  for (const std::wstring& other : {path.substr(0, path.size() - 1), L"\\\\.\\" + adapters.front().pnpDeviceId,
                                    std::wstring(L"/dev/null"), DevicePath(kUnknownIds[0])}) {
    // Clears the error left by the previous round, which would otherwise satisfy the check even if
    // this call set none.
    SetLastError(0);
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileW(other.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  }
}

TEST(PermanentMacReal, PermanentAddressQueryChecksItsBuffers) {
  // Points into `adapters`, which therefore has to stay alive and unchanged until the path has
  // been built.
  const linux_layer::NetAdapterInfo* withAddress = nullptr;
  std::string expected;
  const auto adapters = linux_layer::ListNetAdapters();
  for (const auto& a : adapters) {
    // Leaving the loop at the first non-empty answer keeps `expected` paired with the adapter that
    // `withAddress` points to.
    expected = KernelPermanentAddress(a.interfaceName);
    if (!expected.empty()) {
      withAddress = &a;
      break;
    }
  }
  if (!withAddress) GTEST_SKIP() << "no adapter of this machine has a permanent address";
  const std::wstring path = DevicePath(withAddress->pnpDeviceId);
  HANDLE device = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, device);
  DWORD oid = OID_802_3_PERMANENT_ADDRESS;
  BYTE out[8] = {};
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(device, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 4, out, 8, &returned, nullptr));
  // The count is the length of the address, not the size of the eight-byte buffer.
  EXPECT_EQ(6u, returned);
  EXPECT_EQ(expected, HexDigits(out, returned));

  returned = 99;
  // Five bytes is one short of the address: the call fails as a whole and reports 0 bytes instead
  // of a shortened address.
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 4, out, 5, &returned, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(0u, returned);
  // Two bytes of input cannot hold the four-byte OID.
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 2, out, 8, &returned, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  // The call is synchronous, with no OVERLAPPED structure, so the pointer for the byte count is
  // required.
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 4, out, 8, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_TRUE(CloseHandle(device));
}

// ---- a network namespace of the test's own

// Veth adapters have no permanent address (the kernel keeps six zero bytes
// for them): their device opens, the query fails with ERROR_NOT_SUPPORTED,
// and the permanent address is 0 with the destination untouched.
TEST(PermanentMacReal, VethInANetworkNamespaceHasNoPermanentAddress) {
  const ChildRun run = RunInChild([](FILE* out) {
    if (!PrivateMounts(out, CLONE_NEWNET)) return 77;
    // A sysfs mount shows the network devices of the namespace it was mounted in. Without a fresh
    // mount, /sys/class/net would still list the host's interfaces.
    if (mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) {
      std::fprintf(out, "cannot mount sysfs (%s)\n", std::strerror(errno));
      return 77;
    }
    // The shell inherits the child's network namespace, so the pair is made there and disappears
    // with it. The fixed address lets the test check the listed MAC address below.
    if (std::system("ip link add kdeveth0 address 02:11:22:33:44:55 type veth peer name kdeveth1 >/dev/null 2>&1") !=
        0) {
      std::fprintf(out, "cannot make a veth pair (is iproute2 installed?)\n");
      return 77;
    }
    int failures = 0;
    // Takes the place of the EXPECT macros, whose failures would stay in the child: a failed check
    // writes a line for the parent and is counted, and the count decides the exit code.
    auto check = [&](bool ok, const std::string& what) {
      if (!ok) {
        std::fprintf(out, "%s\n", what.c_str());
        ++failures;
      }
    };
    const auto adapters = linux_layer::ListNetAdapters();
    const linux_layer::NetAdapterInfo* veth = nullptr;
    for (const auto& a : adapters) {
      if (a.interfaceName == "kdeveth0") veth = &a;
      if (a.interfaceName == "lo") check(a.macAddress.empty(), "lo has a MAC address: " + Narrow(a.macAddress));
    }
    if (!veth) {
      check(false, "kdeveth0 not listed");
      // The remaining checks all read through `veth`, so they cannot run without it.
      return 1;
    }
    check(veth->macAddress == L"02:11:22:33:44:55", "MAC " + Narrow(veth->macAddress));
    char expectedId[32];
    // An adapter without hardware is named by its interface index, padded to at least four digits:
    // index 3 gives ROOT\NET\0003.
    std::snprintf(expectedId, sizeof expectedId, "ROOT\\NET\\%04u", if_nametoindex("kdeveth0"));
    check(Narrow(veth->pnpDeviceId) == expectedId, "identifier " + Narrow(veth->pnpDeviceId));

    HANDLE device = CreateFileW(DevicePath(veth->pnpDeviceId).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    check(device != INVALID_HANDLE_VALUE, "device path did not open");
    DWORD oid = OID_802_3_PERMANENT_ADDRESS;
    BYTE address[8];
    DWORD returned = 99;
    check(!DeviceIoControl(device, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 4, address, 8, &returned, nullptr),
          "veth answered a permanent address");
    check(GetLastError() == ERROR_NOT_SUPPORTED && returned == 0, "error " + std::to_string(GetLastError()));
    check(CloseHandle(device) != 0, "close failed");

    std::vector<wchar_t> dest(64, L'~');
    check(PermanentMacFromPnpId(veth->pnpDeviceId.c_str(), dest.data(), 64) == 0, "non-zero for veth");
    check(dest == std::vector<wchar_t>(64, L'~'), "destination written");
    return failures == 0 ? 0 : 1;
  });
  ExpectChildPassed(run);
}

// ---- a sysfs of the test's own: identifiers of hardware on each bus

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text << "\n"; }
// Makes each missing level in turn, so /sys/class/net makes /sys, /sys/class and then the full
// path. The result of mkdir is ignored because levels that already exist are normal here.
void MakeDirs(const std::string& path) {
  std::string partial;
  std::stringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    partial += "/" + part;
    mkdir(partial.c_str(), 0755);
  }
}
// An interface in /sys/class/net whose directory lies under `deviceDir`
// ("" for a virtual one), linked to it as its device, and the link the
// kernel would list for it (its address as netlink gives it: none for the
// loopback interface or beyond eight bytes). The links are kept in the
// order they are made.
std::vector<linux_layer::NetLink> madeLinks;
void MakeInterface(const std::string& name, unsigned index, const std::string& deviceDir, unsigned type,
                   unsigned addrLen, const std::string& address, unsigned devPort = 0) {
  // The interface directory sits below its device, as in the kernel's own tree, so the hardware
  // can be found from the path or through the "device" link made below.
  const std::string dir = (deviceDir.empty() ? "/sys/devices/virtual" : deviceDir) + "/net/" + name;
  MakeDirs(dir);
  WriteFile(dir + "/ifindex", std::to_string(index));
  WriteFile(dir + "/type", std::to_string(type));
  WriteFile(dir + "/addr_len", std::to_string(addrLen));
  WriteFile(dir + "/address", address);
  WriteFile(dir + "/dev_port", std::to_string(devPort));
  if (!deviceDir.empty()) symlink(deviceDir.c_str(), (dir + "/device").c_str());
  symlink(dir.c_str(), ("/sys/class/net/" + name).c_str());
  // Starts out zeroed, so an interface that fails the test below keeps an address length of 0.
  linux_layer::NetLink link{};
  link.index = static_cast<int>(index);
  link.name = name;
  link.hardwareType = static_cast<unsigned short>(type);
  if (type != 772 && addrLen <= linux_layer::kMaxLinkAddressLength) {
    for (unsigned i = 0; i < addrLen; ++i) {
      // Each byte takes three characters with its colon: for "8c:16:45:aa:bb:cc" and i = 1, the
      // two characters at offset 3 are "16", read as hex.
      link.address[i] = static_cast<unsigned char>(std::stoul(address.substr(3 * i, 2), nullptr, 16));
    }
    link.addressLength = addrLen;
  }
  madeLinks.push_back(link);
}
// The "subsystem" link tells the bus, through the last part of its target. Missing parent
// directories are made as well, but without attributes, so a parent that matters needs a call of
// its own.
void MakeDevice(const std::string& dir, const std::string& bus,
                const std::vector<std::pair<std::string, std::string>>& attributes) {
  MakeDirs(dir);
  MakeDirs("/sys/bus/" + bus);
  symlink(("/sys/bus/" + bus).c_str(), (dir + "/subsystem").c_str());
  for (const auto& a : attributes) WriteFile(dir + "/" + a.first, a.second);
}

TEST(PermanentMacReal, IdentifiersFollowTheBusOfTheHardware) {
  const ChildRun run = RunInChild([](FILE* out) {
    // No network namespace is needed: the links are handed to DescribeNetLinks directly, and just
    // the files under /sys have to be replaced.
    if (!PrivateMounts(out, 0)) return 77;
    if (mount("tmpfs", "/sys", "tmpfs", 0, nullptr) != 0) {
      std::fprintf(out, "cannot mount a tmpfs on /sys (%s)\n", std::strerror(errno));
      return 77;
    }
    MakeDirs("/sys/class/net");
    const std::string pci = "/sys/devices/pci0000:00";
    // The expected identifier joins the subsystem device before the subsystem vendor, 2292 and
    // 17AA giving SUBSYS_229217AA, and turns the address 0000:00:1f.6 into 0000&00&1F&6.
    MakeDevice(pci + "/0000:00:1f.6", "pci",
               {{"vendor", "0x8086"}, {"device", "0x15bb"}, {"subsystem_vendor", "0x17aa"},
                {"subsystem_device", "0x2292"}, {"revision", "0x10"}});
    MakeDevice(pci + "/0000:00:03.0", "pci",
               {{"vendor", "0x1af4"}, {"device", "0x1041"}, {"subsystem_vendor", "0x1af4"},
                {"subsystem_device", "0x1100"}, {"revision", "0x01"}});
    MakeDevice(pci + "/0000:00:03.0/virtio2", "virtio", {});
    MakeDevice(pci + "/0000:00:14.0", "pci",
               {{"vendor", "0x8086"}, {"device", "0xa36d"}, {"subsystem_vendor", "0x17aa"},
                {"subsystem_device", "0x2292"}, {"revision", "0x10"}});
    MakeDevice(pci + "/0000:00:14.0/usb2", "usb", {{"idVendor", "1d6b"}, {"idProduct", "0003"}, {"bNumInterfaces", " 1"}});
    // Two interfaces make this a composite device, so its identifier carries the interface number
    // as MI_00. The device 2-3 below has one interface and gets no such part.
    MakeDevice(pci + "/0000:00:14.0/usb2/2-1", "usb", {{"idVendor", "0bda"}, {"idProduct", "8153"}, {"bNumInterfaces", " 2"}});
    MakeDevice(pci + "/0000:00:14.0/usb2/2-1/2-1:1.0", "usb", {{"bInterfaceNumber", "00"}});
    MakeDevice(pci + "/0000:00:14.0/usb2/2-3", "usb", {{"idVendor", "0b95"}, {"idProduct", "1790"}, {"bNumInterfaces", " 1"}});
    MakeDevice(pci + "/0000:00:14.0/usb2/2-3/2-3:1.0", "usb", {{"bInterfaceNumber", "00"}});
    MakeDevice("/sys/devices/platform/ff3f0000.ethernet", "platform", {});
    MakeDevice(pci + "/0000:00:1c.0/0000:03:00.0", "pci",
               {{"vendor", "0x15b3"}, {"device", "0x1003"}, {"subsystem_vendor", "0x15b3"},
                {"subsystem_device", "0x0055"}, {"revision", "0x00"}});

    // Listed by interface index, not by name.
    MakeInterface("lo", 1, "", 772, 6, "00:00:00:00:00:00");
    // Sorts last by name but has index 2, so a listing ordered by name would fail the comparison.
    MakeInterface("zeth", 2, pci + "/0000:00:1f.6", 1, 6, "8c:16:45:aa:bb:cc");
    MakeInterface("eth0", 3, pci + "/0000:00:03.0/virtio2", 1, 6, "02:fc:00:00:00:01");
    MakeInterface("usb0", 4, pci + "/0000:00:14.0/usb2/2-1/2-1:1.0", 1, 6, "00:e0:4c:68:00:01");
    MakeInterface("usb1", 5, pci + "/0000:00:14.0/usb2/2-3/2-3:1.0", 1, 6, "00:0e:c6:00:00:02");
    MakeInterface("end0", 6, "/sys/devices/platform/ff3f0000.ethernet", 1, 6, "ca:fe:00:00:00:03");
    MakeInterface("ib0", 7, "", 32, 20, "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0b:7a:11");
    MakeInterface("veth9", 12, "", 1, 6, "02:11:22:33:44:55");
    // Two ports of one PCI function.
    MakeInterface("enp3s0", 10, pci + "/0000:00:1c.0/0000:03:00.0", 1, 6, "00:02:c9:00:00:10", 0);
    // Shares its PCI function with enp3s0 and differs by port: port 0 keeps the plain identifier,
    // and port 1 gets "&1" at the end to stay distinct.
    MakeInterface("enp3s0d1", 11, pci + "/0000:00:1c.0/0000:03:00.0", 1, 6, "00:02:c9:00:00:11", 1);

    // The kernel lists links in interface-index order.
    std::sort(madeLinks.begin(), madeLinks.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    // The list was filled in the child, so the parent's copy of madeLinks stays empty.
    const auto adapters = linux_layer::DescribeNetLinks(madeLinks);
    for (const auto& a : adapters) {
      std::fprintf(out, "%s|%s|%s\n", a.interfaceName.c_str(), Narrow(a.macAddress).c_str(),
                   Narrow(a.pnpDeviceId).c_str());
    }
    // Searches the list passed in, not the machine's adapters. The lower-case text must find usb0,
    // and the identifier ending in "&1" must find the second port, not the first.
    std::fprintf(out, "find %s\n",
                 linux_layer::InterfaceForPnpDeviceId(L"usb\\vid_0bda&pid_8153&mi_00\\2-1", adapters).c_str());
    std::fprintf(out, "find %s\n",
                 linux_layer::InterfaceForPnpDeviceId(
                     L"PCI\\VEN_15B3&DEV_1003&SUBSYS_005515B3&REV_00\\0000&03&00&0&1", adapters).c_str());
    return 0;
  });
  // Skips here and not through ExpectChildPassed, since a return from that helper would let the
  // test go on to compare the lines of a skipped run.
  if (run.exitCode == 77) GTEST_SKIP() << (run.lines.empty() ? "" : run.lines.back());
  ASSERT_EQ(0, run.exitCode);
  // In order of interface index: veth9, with index 12, was made before the two ports 10 and 11 but
  // comes after them.
  const std::vector<std::string> expected = {
      "lo||ROOT\\NET\\0001",
      "zeth|8C:16:45:AA:BB:CC|PCI\\VEN_8086&DEV_15BB&SUBSYS_229217AA&REV_10\\0000&00&1F&6",
      // A virtio function is named by the PCI device that carries it.
      "eth0|02:FC:00:00:00:01|PCI\\VEN_1AF4&DEV_1041&SUBSYS_11001AF4&REV_01\\0000&00&03&0",
      // An interface of a composite USB device, and of a simple one.
      "usb0|00:E0:4C:68:00:01|USB\\VID_0BDA&PID_8153&MI_00\\2-1",
      "usb1|00:0E:C6:00:00:02|USB\\VID_0B95&PID_1790\\2-3",
      "end0|CA:FE:00:00:00:03|PLATFORM\\FF3F0000&ETHERNET",
      // Not a six-byte address: no MAC address.
      "ib0||ROOT\\NET\\0007",
      "enp3s0|00:02:C9:00:00:10|PCI\\VEN_15B3&DEV_1003&SUBSYS_005515B3&REV_00\\0000&03&00&0",
      "enp3s0d1|00:02:C9:00:00:11|PCI\\VEN_15B3&DEV_1003&SUBSYS_005515B3&REV_00\\0000&03&00&0&1",
      "veth9|02:11:22:33:44:55|ROOT\\NET\\0012",
      "find usb0",
      "find enp3s0d1",
  };
  // Comparing the whole list also catches an adapter that is missing, extra or out of place.
  EXPECT_EQ(expected, run.lines);
}

#endif  // _WIN32

}  // namespace
