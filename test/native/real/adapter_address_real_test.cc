#include "device_identity/adapter_address.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows_api.h"

#ifndef _WIN32
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "child_report.h"
#endif

namespace {

// The whole adapter list, in one request into a buffer of the size the
// platform asks for.
std::vector<unsigned char> ReadList(ULONG* result) {
  ULONG size = 0;
  *result = GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size);
  std::vector<unsigned char> buffer;
  if (*result != ERROR_BUFFER_OVERFLOW) return buffer;
  buffer.resize(size);
  *result = GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  return buffer;
}

std::string Text(const BYTE* a) {
  char text[32];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  return text;
}

// The reader's first request is sized below one record, so it overflows
// whenever an adapter exists; the record has the 64-bit Windows layout.
TEST(AdapterList, RecordLayoutAndOverflowProtocol) {
  EXPECT_EQ(sizeof(IP_ADAPTER_ADDRESSES), 448u);
  EXPECT_EQ(offsetof(IP_ADAPTER_ADDRESSES, Next), 8u);
  EXPECT_EQ(offsetof(IP_ADAPTER_ADDRESSES, PhysicalAddress), 80u);
  EXPECT_EQ(offsetof(IP_ADAPTER_ADDRESSES, PhysicalAddressLength), 88u);

  std::vector<unsigned char> small(440);
  ULONG size = 440;
  const ULONG first =
      GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(small.data()), &size);
  if (first == ERROR_NO_DATA) GTEST_SKIP() << "the platform lists no adapter";
  ASSERT_EQ(first, static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  EXPECT_GE(size, 448u);

  ULONG result = 0;
  std::vector<unsigned char> list = ReadList(&result);
  ASSERT_EQ(result, static_cast<ULONG>(NO_ERROR));
  int entries = 0;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.data()); a != nullptr; a = a->Next) {
    ++entries;
    EXPECT_EQ(a->Length, sizeof(IP_ADAPTER_ADDRESSES));
    EXPECT_LE(a->PhysicalAddressLength, 8u);
    if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
      EXPECT_EQ(a->PhysicalAddressLength, 0u) << "the loopback interface has no hardware address";
    }
  }
  EXPECT_GE(entries, 1);
}

// The reader agrees with a walk of the list the platform gives.
TEST(FirstAdapterMacReal, MatchesThePlatformsList) {
  ULONG result = 0;
  std::vector<unsigned char> list = ReadList(&result);
  std::string expected;
  if (result == NO_ERROR) {
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.data()); a != nullptr; a = a->Next) {
      if (a->PhysicalAddressLength == 6) {
        expected = Text(a->PhysicalAddress);
        break;
      }
    }
  }
  std::string out = "unchanged";
  const bool ok = FirstAdapterMac(out);
  EXPECT_EQ(ok, !expected.empty());
  EXPECT_EQ(out, ok ? expected : "unchanged");
}

#ifndef _WIN32

// The same, against the kernel's own view in /sys/class/net rather than
// getifaddrs: the first interface by index that is not the loopback and has
// a six-byte address.
TEST(FirstAdapterMacReal, MatchesSysfsOnLinux) {
  struct Iface {
    int index;
    std::string text;
  };
  std::vector<Iface> ifaces;
  for (const auto& dir : std::filesystem::directory_iterator("/sys/class/net")) {
    auto read = [&](const char* file) {
      std::ifstream in(dir.path() / file);
      std::string value;
      std::getline(in, value);
      return value;
    };
    if (read("type") == "772" || read("addr_len") != "6") continue;
    std::string text = read("address");
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
      return c == ':' ? '-' : static_cast<char>(std::toupper(c));
    });
    ifaces.push_back({std::stoi(read("ifindex")), text});
  }
  std::sort(ifaces.begin(), ifaces.end(), [](const Iface& a, const Iface& b) { return a.index < b.index; });

  std::string out;
  const bool ok = FirstAdapterMac(out);
  ASSERT_EQ(ok, !ifaces.empty());
  if (ok) {
    EXPECT_EQ(out, ifaces.front().text);
  }
}

// What the layer and the reader see inside a fresh network namespace after
// `commands` ran there: "<reader result> | <name>:<address length> ...".
struct NamespaceRun {
  bool skipped = false;
  std::string failure;  // set-up failure, if any
  std::string seen;
};

std::string DescribeHere() {
  std::string out;
  std::string text;
  out = FirstAdapterMac(text) ? text : "false";
  out += " |";
  ULONG result = 0;
  std::vector<unsigned char> list = ReadList(&result);
  if (result != NO_ERROR) return out + " list " + std::to_string(result);
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.data()); a != nullptr; a = a->Next) {
    out += " " + std::string(a->AdapterName) + ":" + std::to_string(a->PhysicalAddressLength);
  }
  return out;
}

NamespaceRun RunInNewNetworkNamespace(const std::vector<std::string>& commands) {
  NamespaceRun run;
  if (geteuid() != 0) {
    run.skipped = true;
    run.failure = "needs root to create a network namespace";
    return run;
  }
  const std::string report = RunInChild([&]() -> std::string {
    if (unshare(CLONE_NEWNET) != 0) return std::string("S unshare(CLONE_NEWNET): ") + std::strerror(errno);
    for (const auto& command : commands) {
      const std::string quiet = command + " >/dev/null 2>&1";
      if (std::system(quiet.c_str()) != 0) return "F " + command;
    }
    return "R " + DescribeHere();
  });
  if (report.compare(0, 2, "S ") == 0) {
    run.skipped = true;
    run.failure = report.substr(2);
  } else if (report.compare(0, 2, "R ") == 0) {
    run.seen = report.substr(2);
  } else if (report.compare(0, 2, "F ") == 0) {
    run.failure = "set-up command failed: " + report.substr(2);
  } else {
    run.failure = report;
  }
  return run;
}

// Skips, with the reason, where no namespace can be made.
#define RUN_OR_SKIP(run, ...)                                                   \
  const NamespaceRun run = RunInNewNetworkNamespace(std::vector<std::string>{__VA_ARGS__}); \
  if (run.skipped) GTEST_SKIP() << run.failure;                                 \
  ASSERT_EQ(run.failure, "")

TEST(FirstAdapterMacNamespace, OnlyTheLoopbackDown) {
  RUN_OR_SKIP(run);
  EXPECT_EQ(run.seen, "false | lo:0");
}

TEST(FirstAdapterMacNamespace, OnlyTheLoopbackUp) {
  RUN_OR_SKIP(run, "ip link set lo up");
  EXPECT_EQ(run.seen, "false | lo:0");
}

TEST(FirstAdapterMacNamespace, TunnelWithoutAddressIsPassedOver) {
  RUN_OR_SKIP(run, "ip link set lo up", "ip tuntap add dev kdetun0 mode tun");
  EXPECT_EQ(run.seen, "false | lo:0 kdetun0:0");
}

// Interfaces are taken in index order, not in the order they were made, and
// the first six-byte one counts even when it is down and a later one is up.
TEST(FirstAdapterMacNamespace, FirstSixByteInterfaceByIndex) {
  RUN_OR_SKIP(run, "ip link set lo up", "ip tuntap add dev kdetun0 mode tun",
              "ip link add kdelate index 20 address 02:00:00:00:00:20 type veth"
              " peer name kdelatep index 21 address 02:00:00:00:00:21",
              "ip link set kdelate up", "ip link set kdelatep up",
              "ip link add kdefirst index 10 address 0a:1b:2c:3d:4e:5f type veth"
              " peer name kdefirstp index 11 address 02:00:00:00:00:11");
  EXPECT_EQ(run.seen, "0A-1B-2C-3D-4E-5F | lo:0 kdetun0:0 kdefirst:6 kdefirstp:6 kdelate:6 kdelatep:6");
}

#endif  // !_WIN32

}  // namespace
