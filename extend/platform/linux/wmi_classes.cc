/*
 * Maps a fixed set of WMI class names to functions that build their objects from Linux sources.
 * FindWmiClass picks a row of the table and the row's load function returns the objects, whose
 * properties hold either a ready value or a closure that reads its source later. ObjectData::Find
 * runs such a closure on first use. InSchema answers from the table alone, so a name can be
 * checked without building an object. Loaders number their objects in a sorted order, which keeps
 * DeviceID values steady while the hardware stays the same.
 */
#include "wmi_classes.h"

#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <sstream>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "net_adapters.h"
#include "sys_files.h"
#include "win_codepage.h"
#include "wql.h"

namespace linux_layer {

// A null pointer means the class lacks the property, while a pointer to an empty Value means the
// property exists but is null. The pointer refers into this object, so it must not outlive the
// object or a change to `properties`.
const Value* ObjectData::Find(const std::wstring& name) {
  for (auto& p : properties) {
    if (wql::SameName(p.name(), name)) return &p.value();
  }
  return nullptr;
}

namespace {

std::wstring Widen(const std::string& bytes) {
  if (bytes.empty()) return L"";
  // The first call only measures and the second fills the buffer. The byte count is passed
  // explicitly, so no terminator is counted in `chars`.
  const int chars = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (chars <= 0) return L"";
  std::wstring out(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &out[0], chars);
  return out;
}

// A sysfs attribute as text, without its line end (and NUL padding).
Value ReadAttribute(const std::string& path) {
  std::optional<std::string> bytes = ReadAttributeText(path);
  if (!bytes) return std::nullopt;
  return Widen(*bytes);
}

// The attribute `name` of `folder`, read when it is asked for.
std::function<Value()> AttributeOf(const std::string& folder, const char* name) {
  // The path is built now and owned by the closure, because the closure outlives both arguments.
  // The parts are joined as they are, so either `folder` ends in a slash or `name` begins with
  // one.
  return [path = folder + name] { return ReadAttribute(path); };
}

std::wstring UpperAscii(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return text;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir gives no fixed order, and callers number objects by position. The sort is by text, so
  // "cpu10" comes before "cpu2".
  std::sort(names.begin(), names.end());
  return names;
}

const char kDmiFolder[] = "/sys/class/dmi/id/";

std::vector<ObjectData> ComputerSystemProducts() {
  ObjectData product;
  product.properties = {
      {L"UUID",
       [] {
         Value uuid = ReadAttribute(std::string(kDmiFolder) + "product_uuid");
         // A missing UUID stays null instead of turning into an empty string.
         if (uuid) uuid = UpperAscii(*uuid);
         return uuid;
       }},
      {L"Name", AttributeOf(kDmiFolder, "product_name")},
      {L"Vendor", AttributeOf(kDmiFolder, "sys_vendor")},
      {L"Version", AttributeOf(kDmiFolder, "product_version")},
      {L"IdentifyingNumber", AttributeOf(kDmiFolder, "product_serial")},
  };
  // One object is returned even where the DMI files are absent; its properties then read as null.
  std::vector<ObjectData> out;
  out.push_back(std::move(product));
  return out;
}

std::vector<ObjectData> BaseBoards() {
  ObjectData board;
  board.properties = {
      {L"SerialNumber", AttributeOf(kDmiFolder, "board_serial")},
      {L"Product", AttributeOf(kDmiFolder, "board_name")},
      {L"Manufacturer", AttributeOf(kDmiFolder, "board_vendor")},
      {L"Version", AttributeOf(kDmiFolder, "board_version")},
      {L"Tag", Value(L"Base Board")},
  };
  std::vector<ObjectData> out;
  out.push_back(std::move(board));
  return out;
}

// CPUID leaf 1 as WMI writes it: EDX, then EAX, 16 upper-case hex digits.
Value ProcessorId() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return std::nullopt;
  // Two registers of eight digits each and the terminator make 17. EDX 0x0FEBFBFF with EAX
  // 0x000906EA gives "0FEBFBFF000906EA".
  wchar_t text[17];
  std::swprintf(text, 17, L"%08X%08X", edx, eax);
  return std::wstring(text);
#else
  return std::nullopt;
#endif
}

// CPUID as a processor of `cpus` answers it: the calling thread runs there
// for the one instruction and goes back to where it may run.
Value ProcessorIdOn(const std::vector<int>& cpus) {
  cpu_set_t saved;
  // Without a CPU list, or without a saved mask to return to, the instruction runs wherever the
  // thread is now.
  if (cpus.empty() || sched_getaffinity(0, sizeof saved, &saved) != 0) return ProcessorId();
  cpu_set_t package;
  CPU_ZERO(&package);
  for (int cpu : cpus) {
    // CPU_SET must stay within the fixed-size mask, so numbers from CPU_SETSIZE up are left out.
    if (cpu >= 0 && cpu < CPU_SETSIZE) CPU_SET(cpu, &package);
  }
  // The call fails when none of these CPUs may be used; the ID then comes from the current CPU and
  // there is no mask to restore.
  const bool moved = sched_setaffinity(0, sizeof package, &package) == 0;
  Value id = ProcessorId();
  if (moved) sched_setaffinity(0, sizeof saved, &saved);
  return id;
}

std::vector<ObjectData> Processors() {
  // One object per physical package, in package order.
  std::map<long, std::vector<int>> packages;
  const std::string cpuRoot = "/sys/devices/system/cpu/";
  for (const std::string& name : ListDir(cpuRoot)) {
    // Keeps "cpu0" or "cpu12" and skips siblings such as "cpufreq", which have something other
    // than digits after the prefix.
    if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
        name.find_first_not_of("0123456789", 3) != std::string::npos) {
      continue;
    }
    const Value id = ReadAttribute(cpuRoot + name + "/topology/physical_package_id");
    if (id) packages[std::wcstol(id->c_str(), nullptr, 10)].push_back(std::atoi(name.c_str() + 3));
  }
  // Indexing creates package 0 with an empty CPU list, so one processor is still reported when
  // sysfs shows no topology. ProcessorIdOn handles the empty list.
  if (packages.empty()) packages[0];
  std::vector<ObjectData> out;
  int index = 0;
  for (const auto& package : packages) {
    ObjectData cpu;
    cpu.properties = {
        {L"DeviceID", Value(L"CPU" + std::to_wstring(index++))},
        {L"ProcessorId", [cpus = package.second] { return ProcessorIdOn(cpus); }},
    };
    out.push_back(std::move(cpu));
  }
  return out;
}

// A disk's serial number: the device's own attribute where the driver has
// one, else the unit serial number page, else what udev recorded.
Value DiskSerial(const std::string& block) {
  for (const std::string& path : {block + "/device/serial", block + "/serial"}) {
    if (Value serial = ReadAttribute(path)) return serial;
  }
  if (std::optional<std::string> page = ReadSystemFile(block + "/device/vpd_pg80")) {
    if (page->size() >= 4) {
      // The page has a four-byte header with the length in bytes 2 and 3, high byte first: 0x00
      // 0x14 means 20 characters from offset 4. The casts prevent sign extension of bytes above
      // 0x7F, and substr stops at the end of a shorter page.
      const size_t length = (static_cast<unsigned char>((*page)[2]) << 8) | static_cast<unsigned char>((*page)[3]);
      return Widen(page->substr(4, length));
    }
  }
  if (Value dev = ReadAttribute(block + "/dev")) {
    // udev names its record after the device number, so "8:0" leads to /run/udev/data/b8:0. Those
    // characters are plain ASCII, which makes the narrowing lossless.
    if (std::optional<std::string> udev = ReadSystemFile("/run/udev/data/b" + std::string(dev->begin(), dev->end()))) {
      std::istringstream lines(*udev);
      std::string line;
      while (std::getline(lines, line)) {
        if (line.compare(0, 18, "E:ID_SERIAL_SHORT=") == 0) return Widen(line.substr(18));
      }
    }
  }
  return std::nullopt;
}

std::vector<ObjectData> DiskDrives() {
  std::vector<ObjectData> out;
  const std::string root = "/sys/block/";
  int index = 0;
  for (const std::string& name : ListDir(root)) {
    const std::string block = root + name;
    struct stat info;
    // Only block devices backed by hardware have a device link; loop, RAM
    // and device-mapper disks have none and are not disk drives.
    if (stat((block + "/device").c_str(), &info) != 0) continue;
    // Optical drives (SCSI peripheral type 5) are CD-ROM drives to WMI.
    const Value type = ReadAttribute(block + "/device/type");
    if (type && *type == L"5") continue;
    const Value removable = ReadAttribute(block + "/removable");
    const bool isRemovable = removable && *removable == L"1";
    ObjectData disk;
    // The index advances only for disks that passed the checks above, so skipped devices leave no
    // gap in the PHYSICALDRIVE numbers.
    disk.properties = {
        {L"DeviceID", Value(L"\\\\.\\PHYSICALDRIVE" + std::to_wstring(index++))},
        {L"Model", AttributeOf(block, "/device/model")},
        {L"SerialNumber", [block] { return DiskSerial(block); }},
        {L"MediaType", Value(isRemovable ? L"Removable Media" : L"Fixed hard disk media")},
    };
    out.push_back(std::move(disk));
  }
  return out;
}

std::vector<ObjectData> NetworkAdapters() {
  std::vector<ObjectData> out;
  int index = 0;
  for (const NetAdapterInfo& adapter : ListNetAdapters()) {
    ObjectData object;
    const std::wstring name = Widen(adapter.interfaceName);
    // These values come from the adapter list already fetched, so nothing is deferred. Empty texts
    // become null, which lets IS NULL find adapters without a MAC address or device ID.
    object.properties = {
        {L"DeviceID", Value(std::to_wstring(index++))},
        {L"Name", Value(name)},
        {L"NetConnectionID", Value(name)},
        {L"MACAddress", adapter.macAddress.empty() ? Value() : Value(adapter.macAddress)},
        {L"PNPDeviceID", adapter.pnpDeviceId.empty() ? Value() : Value(adapter.pnpDeviceId)},
    };
    out.push_back(std::move(object));
  }
  return out;
}

// Each schema must repeat the names its loader sets, so a new property has to be added in both
// places. The array holds eight names, and unused slots are null.
const WmiClass kClasses[] = {
    {L"Win32_ComputerSystemProduct", ComputerSystemProducts,
     {L"UUID", L"Name", L"Vendor", L"Version", L"IdentifyingNumber"}},
    {L"Win32_BaseBoard", BaseBoards, {L"SerialNumber", L"Product", L"Manufacturer", L"Version", L"Tag"}},
    {L"Win32_Processor", Processors, {L"DeviceID", L"ProcessorId"}},
    {L"Win32_DiskDrive", DiskDrives, {L"DeviceID", L"Model", L"SerialNumber", L"MediaType"}},
    {L"Win32_NetworkAdapter", NetworkAdapters, {L"DeviceID", L"Name", L"NetConnectionID", L"MACAddress", L"PNPDeviceID"}},
};

}  // namespace

// The result points into the static table and stays valid for the life of the program.
const WmiClass* FindWmiClass(const std::wstring& name) {
  const WmiClass* found = nullptr;
  for (const WmiClass& c : kClasses) {
    if (wql::SameName(name, c.name)) found = &c;
  }
  return found;
}

bool InSchema(const WmiClass& cls, const std::wstring& name) {
  for (const wchar_t* known : cls.schema) {
    // Unused slots of the fixed-size array are null and must be skipped before the comparison.
    if (known != nullptr && wql::SameName(name, known)) return true;
  }
  return false;
}

}  // namespace linux_layer
