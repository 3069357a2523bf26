// The WMI query runner and the system UUID reader against the real
// platform: the stand-in layer on Linux (this machine, and a mount
// namespace whose product UUID file the test chooses), and Wine's COM and
// WMI on Windows, cross-checked with Wine's own wmic.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "device_identity/disk_serial.h"
#include "device_identity/machine_uuid.h"
#include "device_identity/wmi_query.h"
#include "platform/windows_api.h"
#include "stdout_capture.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "child_report.h"
#include "platform/linux/net_adapters.h"
#endif

namespace {

using ::testing::ElementsAre;

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return out;
}

bool RunningUnderWine() {
  const char* platform = std::getenv("KDE_TEST_PLATFORM");
  return platform != nullptr && std::strcmp(platform, "wine") == 0;
}

struct Rows {
  int32_t result = 0;
  std::vector<std::wstring> values;
  std::vector<std::string> lines;
};

constexpr int32_t kMaxRows = 32;

Rows RunRow(WmiQueryKind kind) {
  static WmiValueSlot slots[kMaxRows];
  testing_support::StdoutCapture capture;
  Rows rows;
  rows.result = RunWmiQuery(kind, slots, kMaxRows);
  rows.lines = capture.Lines();
  for (int32_t i = 0; i < rows.result; ++i) rows.values.push_back(slots[i]);
  return rows;
}

bool Matches(const std::wstring& value, const char* pattern) {
  return std::regex_match(Narrow(value), std::regex(pattern)) && Narrow(value) == std::string(value.begin(), value.end());
}

// ---------------------------------------------------------------- every row

struct RowShape {
  WmiQueryKind kind;
  const char* pattern;  // what each value of the row must look like
};

const RowShape kShapes[] = {
    {WmiAdapterPermanentMac, "([0-9A-F]{2}){0,8}"},
    {WmiDiskSerial, "[^ ]*"},
    {WmiBoardSerial, "[^ ]*"},
    {WmiProcessorId, "[0-9A-F]{16}"},
    {WmiSystemUuid, "[^ ]*"},
    {WmiBoardProduct, "[^ ]*"},
    // Windows writes the address in upper case, Wine in lower case.
    {WmiAdapterMac, "[0-9A-Fa-f]{12}"},
};

TEST(WmiQueryReal, EveryRowRunsAndGivesWellFormedValues) {
  for (const RowShape& shape : kShapes) {
    const Rows rows = RunRow(shape.kind);
    ASSERT_GE(rows.result, 0) << "kind " << shape.kind;
    EXPECT_THAT(rows.lines, ElementsAre("s6")) << "kind " << shape.kind;
    std::string shown;
    for (const std::wstring& v : rows.values) {
      EXPECT_TRUE(Matches(v, shape.pattern)) << "kind " << shape.kind << ": " << Narrow(v);
      shown += " [" + Narrow(v) + "]";
    }
    // Count-only mode sees at least the objects whose values were kept.
    testing_support::StdoutCapture quiet;
    const int32_t objects = RunWmiQuery(shape.kind, nullptr, 0);
    quiet.Stop();
    EXPECT_GE(objects, rows.result) << "kind " << shape.kind;
    std::printf("row %d: %d of %d objects:%s\n", static_cast<int>(shape.kind), static_cast<int>(rows.result),
                static_cast<int>(objects), shown.c_str());
  }
}

TEST(WmiQueryReal, ProcessorIdsAreOnePerPackage) {
  const Rows rows = RunRow(WmiProcessorId);
  ASSERT_GE(rows.result, 1);
  // Every package of one machine carries the same model here.
  for (const std::wstring& v : rows.values) EXPECT_EQ(v, rows.values.front());
#ifndef _WIN32
  std::set<std::string> packages;
  for (int cpu = 0;; ++cpu) {
    std::ifstream in("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/physical_package_id");
    std::string id;
    if (!(in >> id)) break;
    packages.insert(id);
  }
  if (!packages.empty()) {
    EXPECT_EQ(static_cast<size_t>(rows.result), packages.size());
  }
#endif
}

// ---------------------------------------------------------------- COM and WMI rules

// The stand-in layer keeps the rules of Windows' COM and WMI that the
// runner meets; the same checks run against Wine.
TEST(ComReal, ApartmentsCountAndRefuseTheOtherKind) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  CoUninitialize();
  CoUninitialize();
  // Balanced: the thread may now choose the other kind.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

TEST(ComReal, TheLocatorNeedsAnApartmentAndItsOwnClassId) {
  IUnknown* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                             reinterpret_cast<LPVOID*>(&object)),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  const CLSID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                             reinterpret_cast<LPVOID*>(&object)),
            REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

class WbemReal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), 0);
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<LPVOID*>(&locator_)),
              S_OK);
  }
  void TearDown() override {
    if (services_ != nullptr) services_->Release();
    if (locator_ != nullptr) locator_->Release();
    CoUninitialize();
  }

  HRESULT Connect(const wchar_t* space) {
    BSTR path = SysAllocString(space);
    if (services_ != nullptr) services_->Release();
    services_ = nullptr;
    const HRESULT hr = locator_->ConnectServer(path, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services_);
    SysFreeString(path);
    return hr;
  }

  // The query's status, and how many objects it gives when it runs.
  HRESULT Query(const wchar_t* language, const wchar_t* text, int* count) {
    BSTR lang = SysAllocString(language);
    BSTR query = SysAllocString(text);
    IEnumWbemClassObject* enumerator = nullptr;
    HRESULT hr = services_->ExecQuery(lang, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                      &enumerator);
    SysFreeString(query);
    SysFreeString(lang);
    *count = 0;
    if (FAILED(hr)) return hr;
    for (;;) {
      IWbemClassObject* object = nullptr;
      ULONG returned = 0;
      hr = enumerator->Next(static_cast<LONG>(WBEM_INFINITE), 1, &object, &returned);
      if (FAILED(hr) || returned == 0) break;
      ++*count;
      object->Release();
    }
    enumerator->Release();
    return FAILED(hr) ? hr : S_OK;
  }

  IWbemLocator* locator_ = nullptr;
  IWbemServices* services_ = nullptr;
};

TEST_F(WbemReal, OnlyTheLocalCimV2NamespaceConnects) {
  EXPECT_EQ(Connect(L"ROOT\\CimV2"), WBEM_S_NO_ERROR);
  EXPECT_EQ(Connect(L"root\\cimv2"), WBEM_S_NO_ERROR);
  EXPECT_EQ(Connect(L"\\\\.\\ROOT\\CIMV2"), WBEM_S_NO_ERROR);
  EXPECT_EQ(Connect(L"ROOT\\NoSuchSpace"), WBEM_E_INVALID_NAMESPACE);
  EXPECT_EQ(services_, nullptr);
}

TEST_F(WbemReal, QueriesOutsideTheGrammarAreRefused) {
  ASSERT_EQ(Connect(L"ROOT\\CimV2"), WBEM_S_NO_ERROR);
  ASSERT_EQ(CoSetProxyBlanket(services_, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                              RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
            S_OK);
  int count = -1;
  EXPECT_EQ(Query(L"WQL", L"SELECT * FROM Win32_BaseBoard", &count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Query(L"wql", L"select * from win32_baseboard where (serialnumber is null) or (product is not null) "
                          L"or (not (tag like '%'))",
                  &count),
            S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Query(L"WQL", L"SELECT * FROM Win32_BaseBoard WHERE Tag LIKE 'no such%'", &count), S_OK);
  EXPECT_EQ(count, 0);
  if (RunningUnderWine()) {
    // Wine's WMI answers a query on an unknown class with no objects.
    EXPECT_EQ(Query(L"WQL", L"SELECT * FROM Win32_NoSuchClass", &count), S_OK);
    EXPECT_EQ(count, 0);
  } else {
    EXPECT_EQ(Query(L"WQL", L"SELECT * FROM Win32_NoSuchClass", &count), WBEM_E_INVALID_CLASS);
  }
  for (const wchar_t* bad : {L"SELECT", L"SELECT * FROM", L"FROM Win32_BaseBoard", L"SELECT * FROM Win32_BaseBoard WHERE",
                             L"SELECT * FROM Win32_BaseBoard WHERE (Product IS NOT NULL", L"DELETE Win32_BaseBoard"}) {
    EXPECT_EQ(Query(L"WQL", bad, &count), WBEM_E_INVALID_QUERY) << Narrow(bad);
  }
}

TEST_F(WbemReal, TheEnumerationEndsWithFalseAndAnUnknownPropertyIsNotFound) {
  ASSERT_EQ(Connect(L"ROOT\\CimV2"), WBEM_S_NO_ERROR);
  BSTR lang = SysAllocString(L"WQL");
  BSTR query = SysAllocString(L"SELECT * FROM Win32_ComputerSystemProduct");
  IEnumWbemClassObject* enumerator = nullptr;
  ASSERT_EQ(services_->ExecQuery(lang, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                 &enumerator),
            WBEM_S_NO_ERROR);
  SysFreeString(query);
  SysFreeString(lang);
  IWbemClassObject* object = nullptr;
  ULONG returned = 0;
  ASSERT_EQ(enumerator->Next(static_cast<LONG>(WBEM_INFINITE), 1, &object, &returned), WBEM_S_NO_ERROR);
  ASSERT_EQ(returned, 1u);
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(object->Get(L"NoSuchProperty", 0, &value, nullptr, nullptr), WBEM_E_NOT_FOUND);
  ASSERT_EQ(object->Get(L"UUID", 0, &value, nullptr, nullptr), WBEM_S_NO_ERROR);
  EXPECT_TRUE(value.vt == VT_BSTR || value.vt == VT_NULL);
  VariantClear(&value);
  EXPECT_EQ(value.vt, VT_EMPTY);
  object->Release();
  IWbemClassObject* none = nullptr;
  EXPECT_EQ(enumerator->Next(static_cast<LONG>(WBEM_INFINITE), 1, &none, &returned), WBEM_S_FALSE);
  EXPECT_EQ(returned, 0u);
  enumerator->Release();
}

TEST(WmiQueryRealThread, AThreadInTheMultithreadedApartmentGetsS1) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  testing_support::StdoutCapture capture;
  const std::wstring uuid = ReadMachineUuid();
  const std::vector<std::string> lines = capture.Lines();
  CoUninitialize();
  EXPECT_THAT(lines, ElementsAre("s1", "-2"));
  EXPECT_EQ(uuid, L"11111");
}

TEST(WmiQueryRealThread, WordsAndTheResultLineReachAPipeInOrder) {
  // The capture above writes to a file; here stdout is a pipe.
  fflush(stdout);
  std::cout.flush();
#ifdef _WIN32
  int ends[2];
  ASSERT_EQ(_pipe(ends, 65536, 0x8000 /* _O_BINARY */), 0);
#else
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
#endif
  const int saved = KDE_DUP(1);
  KDE_DUP2(ends[1], 1);
  const std::wstring uuid = ReadMachineUuid();
  std::cout << "after" << std::endl;
  std::fflush(stdout);
  KDE_DUP2(saved, 1);
  KDE_CLOSE(saved);
  KDE_CLOSE(ends[1]);
  std::string text;
  char buf[512];
  int n;
#ifdef _WIN32
  while ((n = _read(ends[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
#else
  while ((n = static_cast<int>(read(ends[0], buf, sizeof buf))) > 0) text.append(buf, static_cast<size_t>(n));
#endif
  KDE_CLOSE(ends[0]);
  std::string expected;
  if (uuid == L"11111") {
    // No product object (or no UUID): "s6" and 0.
    expected = "s6\n0\nafter\n";
  } else {
    expected = "s6\n1\nafter\n";
  }
  std::string normalised;
  for (char c : text) {
    if (c != '\r') normalised += c;
  }
  EXPECT_EQ(normalised, expected);
}

// ---------------------------------------------------------------- Linux

#ifndef _WIN32

// Runs `body` in a child process inside a mount namespace of its own in
// which /sys/class/dmi/id is a fresh folder that `prepare` fills; returns
// what the child wrote to the pipe.
std::string InDmiNamespace(void (*prepare)(const std::string& folder), std::string (*body)()) {
  return RunInChild([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("namespace failed: ") + std::strerror(errno);
    }
    // This machine may have no DMI folder, and sysfs takes no new
    // entries: then a tmpfs over /sys/class holds the folder.
    struct stat info;
    const bool haveDmi = stat("/sys/class/dmi/id", &info) == 0;
    const char* over = haveDmi ? "/sys/class/dmi/id" : "/sys/class";
    if (mount("tmpfs", over, "tmpfs", 0, "mode=0755") != 0) {
      return std::string("tmpfs failed: ") + std::strerror(errno);
    }
    if (!haveDmi) {
      mkdir("/sys/class/dmi", 0755);
      mkdir("/sys/class/dmi/id", 0755);
    }
    prepare("/sys/class/dmi/id/");
    return body();
  });
}

// The reader's lines and text, as "line|line|=text".
std::string ReadUuidInChild() {
  testing_support::StdoutCapture capture;
  const std::wstring uuid = ReadMachineUuid();
  std::string out;
  for (const std::string& line : capture.Lines()) out += line + "|";
  return out + "=" + Narrow(uuid);
}

bool CanMakeNamespaces() { return geteuid() == 0; }

TEST(MachineUuidLinux, AChosenProductUuidComesBackInUpperCase) {
  if (!CanMakeNamespaces()) GTEST_SKIP() << "needs root to make a mount namespace";
  const std::string got = InDmiNamespace(
      [](const std::string& folder) {
        std::ofstream(folder + "product_uuid") << "4c4c4544-0042-3510-8052-b4c04f4b4b31\n";
      },
      ReadUuidInChild);
  EXPECT_EQ(got, "s6|1|=4C4C4544-0042-3510-8052-B4C04F4B4B31");
}

TEST(MachineUuidLinux, AnUnreadableProductUuidGivesTheFallback) {
  if (!CanMakeNamespaces()) GTEST_SKIP() << "needs root to make a mount namespace";
  // No file at all, and a name that cannot be read as a file.
  EXPECT_EQ(InDmiNamespace([](const std::string&) {}, ReadUuidInChild), "s6|0|=11111");
  EXPECT_EQ(InDmiNamespace([](const std::string& folder) { mkdir((folder + "product_uuid").c_str(), 0755); },
                           ReadUuidInChild),
            "s6|0|=11111");
}

// DMI names that are not regular files: a FIFO with no writer would block
// an ordinary open or read for ever, a character device would give its own
// endless or empty stream. None of them is a value; the other files of the
// folder still are. The child gives up after a few seconds, so a read that
// blocks fails the case instead of hanging the suite.
struct OddDmiFile {
  const char* name;
  void (*prepare)(const std::string& folder);
  const char* expected;
};

void WriteProductUuid(const std::string& folder) {
  std::ofstream(folder + "product_uuid") << "4c4c4544-0042-3510-8052-b4c04f4b4b31\n";
}

const OddDmiFile kOddDmiFiles[] = {
    {"FifoAsProductUuid", [](const std::string& folder) { mkfifo((folder + "product_uuid").c_str(), 0644); },
     "s6|0|=11111"},
    {"CharacterDeviceAsProductUuid",
     [](const std::string& folder) { mknod((folder + "product_uuid").c_str(), S_IFCHR | 0644, makedev(1, 5)); },
     "s6|0|=11111"},
    {"SymlinkToACharacterDevice",
     [](const std::string& folder) { symlink("/dev/null", (folder + "product_uuid").c_str()); }, "s6|0|=11111"},
    {"FifosBesideTheProductUuid",
     [](const std::string& folder) {
       WriteProductUuid(folder);
       for (const char* name : {"product_name", "sys_vendor", "product_version", "product_serial"}) {
         mkfifo((folder + name).c_str(), 0644);
       }
     },
     "s6|1|=4C4C4544-0042-3510-8052-B4C04F4B4B31"},
};

TEST(MachineUuidLinux, DmiNamesThatAreNotRegularFilesNeverBlock) {
  if (!CanMakeNamespaces()) GTEST_SKIP() << "needs root to make a mount namespace";
  for (const OddDmiFile& c : kOddDmiFiles) {
    const std::string got = InDmiNamespace(c.prepare, [] {
      alarm(5);
      return ReadUuidInChild();
    });
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The UUID road reads the one file of the property it asks for: of the
// class's five DMI files only product_uuid has its access time moved.
TEST(MachineUuidLinux, OnlyTheProductUuidFileIsRead) {
  if (!CanMakeNamespaces()) GTEST_SKIP() << "needs root to make a mount namespace";
  const std::string got = InDmiNamespace(
      [](const std::string& folder) {
        WriteProductUuid(folder);
        for (const char* name : {"product_name", "sys_vendor", "product_version", "product_serial"}) {
          std::ofstream(folder + name) << "value\n";
        }
      },
      [] {
        const char* names[] = {"product_uuid", "product_name", "sys_vendor", "product_version", "product_serial"};
        // An access time far in the past is moved by the next read.
        const timespec old[2] = {{1000, 0}, {UTIME_OMIT, UTIME_OMIT}};
        for (const char* name : names) {
          utimensat(AT_FDCWD, (std::string("/sys/class/dmi/id/") + name).c_str(), old, 0);
        }
        const std::string uuid = ReadUuidInChild();
        std::string read;
        for (const char* name : names) {
          struct stat info;
          if (stat((std::string("/sys/class/dmi/id/") + name).c_str(), &info) == 0 && info.st_atime != 1000) {
            read += std::string(read.empty() ? "" : ",") + name;
          }
        }
        return uuid + " read:" + read;
      });
  EXPECT_EQ(got, "s6|1|=4C4C4544-0042-3510-8052-B4C04F4B4B31 read:product_uuid");
}

TEST(MachineUuidLinux, BoardValuesComeFromTheSameFolder) {
  if (!CanMakeNamespaces()) GTEST_SKIP() << "needs root to make a mount namespace";
  const std::string got = InDmiNamespace(
      [](const std::string& folder) {
        std::ofstream(folder + "board_serial") << " PF 2ABC 9\n";
        std::ofstream(folder + "board_name") << "20HR CTO1WW\n";
      },
      [] {
        const Rows serial = RunRow(WmiBoardSerial);
        const Rows product = RunRow(WmiBoardProduct);
        std::string out = std::to_string(serial.result) + ":";
        for (const auto& v : serial.values) out += Narrow(v);
        out += " " + std::to_string(product.result) + ":";
        for (const auto& v : product.values) out += Narrow(v);
        return out;
      });
  EXPECT_EQ(got, "1:PF2ABC9 1:20HRCTO1WW");
}

TEST(WmiQueryLinux, AdapterAddressesAreThoseOfTheHardwareInterfaces) {
  // The interfaces backed by a device (not virtual ones, whose PNP
  // identifiers start with ROOT) that have a six-byte address.
  std::multiset<std::wstring> expected;
  for (const linux_layer::NetAdapterInfo& a : linux_layer::ListNetAdapters()) {
    if (a.macAddress.empty() || a.pnpDeviceId.rfind(L"ROOT", 0) == 0) continue;
    std::wstring bare;
    for (wchar_t c : a.macAddress) {
      if (c != L':') bare += c;
    }
    expected.insert(bare);
  }
  const Rows rows = RunRow(WmiAdapterMac);
  EXPECT_EQ(std::multiset<std::wstring>(rows.values.begin(), rows.values.end()), expected);
}

// WMI's adapters are those of the calling thread's network namespace, the
// same list as IP Helper's, even where the sysfs in view is another
// namespace's: in a new namespace (sysfs left as it was) only its own links
// are listed, all virtual, and the hardware adapters of the machine are not.
TEST(WmiQueryLinux, AdaptersAreThoseOfTheThreadsNetworkNamespace) {
  if (!CanMakeNamespaces()) GTEST_SKIP() << "needs root to make a network namespace";
  const std::string got = RunInChild([]() -> std::string {
    if (unshare(CLONE_NEWNET) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (std::system("ip link add kdew0 address 02:aa:bb:cc:dd:01 type veth peer name kdew1 >/dev/null 2>&1") != 0) {
      return "no veth";
    }
    std::set<std::string> adapters;  // the order of a veth pair's indexes is the kernel's
    for (const linux_layer::NetAdapterInfo& a : linux_layer::ListNetAdapters()) {
      adapters.insert(a.interfaceName + "=" + Narrow(a.pnpDeviceId.substr(0, 5)));
    }
    std::string out;
    for (const std::string& a : adapters) out += a + " ";
    const Rows rows = RunRow(WmiAdapterMac);
    return out + "rows " + std::to_string(rows.result);
  });
  if (got == "no veth") GTEST_SKIP() << "cannot make a veth pair (is iproute2 installed?)";
  EXPECT_EQ(got, "kdew0=ROOT\\ kdew1=ROOT\\ lo=ROOT\\ rows 0");
}

TEST(WmiQueryLinux, DiskSerialsComeFromTheBlockDevices) {
  std::ifstream in("/sys/block/vda/serial");
  std::string serial;
  if (!std::getline(in, serial) || serial.empty()) GTEST_SKIP() << "no /sys/block/vda/serial on this machine";
  wchar_t normalised[kWmiValueSlotChars];
  std::wstring wide(serial.begin(), serial.end());
  StringCchCopyW(normalised, kWmiValueSlotChars, wide.c_str());
  NormalizeDiskSerial(normalised, kWmiValueSlotChars);
  const Rows rows = RunRow(WmiDiskSerial);
  EXPECT_THAT(rows.values, ::testing::Contains(std::wstring(normalised)));
}

#endif  // !_WIN32

// ---------------------------------------------------------------- Windows (Wine)

#ifdef _WIN32

// What Wine's wmic prints for `arguments`, lines trimmed, blank lines dropped.
std::vector<std::string> Wmic(const wchar_t* arguments) {
  std::wstring command = L"wmic ";
  command += arguments;
  command += L" 2>NUL";
  std::vector<std::string> lines;
  FILE* pipe = _wpopen(command.c_str(), L"rb");
  if (pipe == nullptr) return lines;
  std::string bytes;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) bytes.append(buf, n);
  _pclose(pipe);
  // wmic writes UTF-16 when its output is not a console; take either form.
  std::string text;
  if (bytes.size() >= 2 && (static_cast<unsigned char>(bytes[0]) == 0xFF || bytes[1] == '\0')) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const unsigned c = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
      if (c != 0xFEFF) text += c < 0x80 ? static_cast<char>(c) : '?';
    }
  } else {
    text = bytes;
  }
  std::string line;
  auto flush = [&] {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos) lines.push_back(line.substr(start));
    line.clear();
  };
  for (char c : text) {
    if (c == '\n') {
      flush();
    } else {
      line += c;
    }
  }
  flush();
  return lines;
}

TEST(MachineUuidWine, GivesWhatWmicReports) {
  testing_support::StdoutCapture capture;
  const std::wstring uuid = ReadMachineUuid();
  const std::vector<std::string> lines = capture.Lines();
  EXPECT_THAT(lines, ElementsAre("s6", "1"));

  // Windows' wmic knows the alias csproduct; where this wmic does not, it
  // prints nothing and the class path gives the same table.
  std::vector<std::string> wmic = Wmic(L"csproduct get UUID");
  std::printf("ReadMachineUuid: %s; wmic csproduct get UUID:", Narrow(uuid).c_str());
  for (const auto& l : wmic) std::printf(" [%s]", l.c_str());
  std::printf("\n");
  if (wmic.empty()) {
    wmic = Wmic(L"path Win32_ComputerSystemProduct get UUID");
    std::printf("wmic path Win32_ComputerSystemProduct get UUID:");
    for (const auto& l : wmic) std::printf(" [%s]", l.c_str());
    std::printf("\n");
  }
  ASSERT_EQ(wmic.size(), 2u) << "wmic gave no UUID table";
  EXPECT_EQ(wmic[0], "UUID");
  EXPECT_EQ(Narrow(uuid), wmic[1]);
  EXPECT_TRUE(Matches(uuid, "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")) << Narrow(uuid);
}

// What `wmic path <class> get <property>` lists, one value per object.
std::vector<std::string> WmicValues(const wchar_t* cls, const char* property) {
  std::wstring arguments = L"path ";
  arguments += cls;
  arguments += L" get ";
  arguments += std::wstring(property, property + std::strlen(property));
  std::vector<std::string> lines = Wmic(arguments.c_str());
  std::printf("wmic %s:", Narrow(arguments).c_str());
  for (const auto& l : lines) std::printf(" [%s]", l.c_str());
  std::printf("\n");
  if (lines.empty() || lines[0] != property) {
    ADD_FAILURE() << "wmic printed no table for " << Narrow(arguments);
    return {};
  }
  lines.erase(lines.begin());
  return lines;
}

std::vector<std::string> Values(const Rows& rows) {
  std::vector<std::string> out;
  for (const auto& v : rows.values) out.push_back(Narrow(v));
  return out;
}

// The runner's clean-up of a value as wmic printed it.
std::string Cleaned(WmiQueryKind kind, const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c != ' ') out += c;
  }
  if (kind == WmiDiskSerial) {
    WmiValueSlot slot;
    const std::wstring wide(value.begin(), value.end());
    StringCchCopyW(slot, kWmiValueSlotChars, wide.c_str());
    NormalizeDiskSerial(slot, kWmiValueSlotChars);
    out = Narrow(slot);
  }
  return out;
}

TEST(WmiQueryWine, RowsAgreeWithWmic) {
  // Rows whose query selects every object of the class that has the
  // property, so wmic's list (where blank values are dropped) is the same.
  const struct {
    WmiQueryKind kind;
    const wchar_t* cls;
    const char* property;
  } rows[] = {
      {WmiBoardSerial, L"Win32_BaseBoard", "SerialNumber"},
      {WmiBoardProduct, L"Win32_BaseBoard", "Product"},
      {WmiProcessorId, L"Win32_Processor", "ProcessorId"},
      {WmiSystemUuid, L"Win32_ComputerSystemProduct", "UUID"},
      {WmiDiskSerial, L"Win32_DiskDrive", "SerialNumber"},
  };
  for (const auto& row : rows) {
    const Rows got = RunRow(row.kind);
    std::vector<std::string> expected;
    for (const std::string& v : WmicValues(row.cls, row.property)) expected.push_back(Cleaned(row.kind, v));
    EXPECT_EQ(Values(got), expected) << row.property;
  }
}

TEST(WmiQueryWine, AdapterAddressesAreAmongThoseWmicLists) {
  // wmic lists every adapter, the row only those outside ROOT.
  std::set<std::string> listed;
  for (const std::string& v : WmicValues(L"Win32_NetworkAdapter", "MACAddress")) {
    std::string bare;
    for (char c : v) {
      if (c != ':') bare += c;
    }
    listed.insert(bare);
  }
  const Rows got = RunRow(WmiAdapterMac);
  EXPECT_GE(got.result, 0);
  for (const std::string& v : Values(got)) EXPECT_EQ(listed.count(v), 1u) << v;
}

#endif  // _WIN32

}  // namespace
