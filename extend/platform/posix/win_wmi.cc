// The WMI service of the stand-in layer. Each query reads its class's
// objects afresh from Linux sources (sysfs, CPUID, the adapter list) and
// filters them with the WQL evaluator.
#include "win_wmi.h"

#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <new>
#include <optional>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "net_adapters.h"
#include "sys_files.h"
#include "win_codepage.h"
#include "win_wmi_locator.h"
#include "wql.h"

namespace posix_layer {
namespace {

// ---------------------------------------------------------------- objects

using Value = std::optional<std::wstring>;

// One property of an object: its value is read from its Linux source the
// first time a condition or Get asks for it, and kept for later asks, so a
// query reads only the sources of the properties it uses.
class Property {
 public:
  // Lazy form: `source` runs at the first value() call, possibly long after the query returned, so
  // it must own whatever it captures.
  Property(std::wstring name, std::function<Value()> source) : name_(std::move(name)), source_(std::move(source)) {}
  // Ready-made form: read_ starts true, so the empty source_ is not called.
  Property(std::wstring name, Value value) : name_(std::move(name)), value_(std::move(value)), read_(true) {}

  const std::wstring& name() const { return name_; }
  // Reading changes the object and takes no lock. A null answer is kept like any other, so a
  // source that failed once is not tried again for this object.
  const Value& value() {
    if (!read_) {
      value_ = source_();
      read_ = true;
      // Frees what the source captured, such as paths or processor lists.
      source_ = nullptr;
    }
    return value_;
  }

 private:
  std::wstring name_;
  std::function<Value()> source_;
  Value value_;
  bool read_ = false;
};

struct ObjectData {
  std::vector<Property> properties;  // in schema order

  // The property's value, read now if it has not been yet; null for a name
  // the class does not have.
  const Value* Find(const std::wstring& name) {
    for (auto& p : properties) {
      // The pointer refers into `properties` and is good only while this object stays where it is
      // and its list is unchanged.
      if (wql::SameName(p.name(), name)) return &p.value();
    }
    return nullptr;
  }
};

// Reference counting shared by every object of this file.
class RefCounted {
 protected:
  // Virtual so that `delete this` below destroys the whole derived object, and protected so that
  // outside code has to go through Release.
  virtual ~RefCounted() = default;
  ULONG AddRefImpl() { return ++refs_; }
  ULONG ReleaseImpl() {
    // The new count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at one: the creator holds the first reference, so a new object is handed to its caller
  // without an AddRef.
  std::atomic<ULONG> refs_{1};
};

// The type Get reports for every property, null ones included; indexes and sizes are strings here
// too.
constexpr CIMTYPE kCimString = 8;

// One result row. It owns its properties, so it stays usable after the enumerator that made it has
// been released.
class ClassObject final : public IWbemClassObject, private RefCounted {
 public:
  explicit ClassObject(ObjectData data) : data_(std::move(data)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWbemClassObject) {
      *object = static_cast<IWbemClassObject*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

  // Any of `value`, `type` and `flavor` may be null when the caller does not want it. The property
  // is looked up first, so even a call that asks for the type alone triggers the read of its
  // source. `type` and `flavor` are written only on success.
  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) override {
    if (name == nullptr || flags != 0) return WBEM_E_INVALID_PARAMETER;
    const Value* found = data_.Find(name);
    if (found == nullptr) return WBEM_E_NOT_FOUND;
    if (value != nullptr) {
      if (*found) {
        // The caller owns this copy and frees it. The variant is overwritten without being
        // cleared, so it must not hold anything that needs freeing when it comes in.
        BSTR text = SysAllocString(found->value().c_str());
        if (text == nullptr) return WBEM_E_OUT_OF_MEMORY;
        value->vt = VT_BSTR;
        value->bstrVal = text;
      } else {
        // The property exists but its source gave nothing. The call still succeeds, unlike one for
        // an unknown name.
        value->vt = VT_NULL;
      }
    }
    if (type != nullptr) *type = kCimString;
    if (flavor != nullptr) *flavor = 0;
    return WBEM_S_NO_ERROR;
  }

 private:
  ObjectData data_;
};

// Forward-only: each object is handed out once.
class Enumerator final : public IEnumWbemClassObject, private RefCounted {
 public:
  // Takes the finished result list, so Next does no querying or filtering of its own.
  explicit Enumerator(std::vector<ObjectData> objects) : objects_(std::move(objects)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumWbemClassObject) {
      *object = static_cast<IEnumWbemClassObject*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

  // The timeout is checked but never waited for, as the rows are already here. With three rows and
  // a count of 2, the first call gives two and WBEM_S_NO_ERROR, the second gives one and
  // WBEM_S_FALSE, and later calls give none and WBEM_S_FALSE. Slots of `objects` beyond
  // `*returned` are left untouched.
  HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    if (objects == nullptr || returned == nullptr) return WBEM_E_INVALID_PARAMETER;
    if (timeout < 0 && timeout != static_cast<LONG>(WBEM_INFINITE)) return WBEM_E_INVALID_PARAMETER;
    *returned = 0;
    while (*returned < count && next_ < objects_.size()) {
      // The row is moved out, so it cannot be given twice. When the allocation fails nothing is
      // moved and next_ stays, so a later call can still deliver the row.
      ClassObject* object = new (std::nothrow) ClassObject(std::move(objects_[next_]));
      if (object == nullptr) return *returned > 0 ? WBEM_S_FALSE : WBEM_E_OUT_OF_MEMORY;
      ++next_;
      objects[(*returned)++] = object;
    }
    return *returned == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
  }

 private:
  std::vector<ObjectData> objects_;
  size_t next_ = 0;
};

// ---------------------------------------------------------------- sources

std::wstring Widen(const std::string& bytes) {
  // Handled apart because the Windows conversion takes a zero length as an error.
  if (bytes.empty()) return L"";
  // The first call measures and the second fills. Text that cannot be converted comes back as an
  // empty string, not as null.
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
  // The path is joined now and stored in the closure, since `folder` may be gone when the property
  // is read. No separator is added: either `folder` ends in a slash or `name` starts with one.
  return [path = folder + name] { return ReadAttribute(path); };
}

std::wstring UpperAscii(std::wstring text) {
  for (wchar_t& c : text) {
    // Changes a to z only, so the result does not depend on the locale.
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return text;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  // A folder that cannot be opened counts as empty, so the classes built on it simply have fewer
  // objects or none.
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order, and disks are numbered by their position in this list. The order is
  // by bytes, so "cpu10" comes before "cpu2".
  std::sort(names.begin(), names.end());
  return names;
}

const char kDmiFolder[] = "/sys/class/dmi/id/";

// Gives exactly one object, even where the DMI attributes are absent or unreadable; those
// properties are then null.
std::vector<ObjectData> ComputerSystemProducts() {
  ObjectData product;
  product.properties = {
      {L"UUID",
       [] {
         Value uuid = ReadAttribute(std::string(kDmiFolder) + "product_uuid");
         // A null UUID stays null.
         if (uuid) uuid = UpperAscii(*uuid);
         return uuid;
       }},
      {L"Name", AttributeOf(kDmiFolder, "product_name")},
      {L"Vendor", AttributeOf(kDmiFolder, "sys_vendor")},
      {L"Version", AttributeOf(kDmiFolder, "product_version")},
      {L"IdentifyingNumber", AttributeOf(kDmiFolder, "product_serial")},
  };
  std::vector<ObjectData> out;
  out.push_back(std::move(product));
  return out;
}

// One object, like the system product. Its Tag is a fixed text, so it has a value even when every
// DMI attribute is missing.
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
  // Zero means the processor does not offer leaf 1, which gives a null property.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return std::nullopt;
  wchar_t text[17];
  // EDX 0x1F8BFBFF and EAX 0x000306A9 give "1F8BFBFF000306A9". The padding to eight digits keeps
  // the two halves apart, and the 17th element holds the terminator.
  std::swprintf(text, 17, L"%08X%08X", edx, eax);
  return std::wstring(text);
#else
  return std::nullopt;
#endif
}

// CPUID as a processor of `cpus` answers it: the calling thread runs there
// for the one instruction and goes back to where it may run.
Value ProcessorIdOn(const std::vector<int>& cpus) {
  // Process id 0 means the calling thread in these calls. Without a processor list, or without a
  // mask to go back to, the thread is not moved and the current processor answers.
  cpu_set_t saved;
  if (cpus.empty() || sched_getaffinity(0, sizeof saved, &saved) != 0) return ProcessorId();
  cpu_set_t package;
  CPU_ZERO(&package);
  for (int cpu : cpus) {
    // CPU_SET has room for CPU_SETSIZE processors, so numbers outside that range are passed over.
    if (cpu >= 0 && cpu < CPU_SETSIZE) CPU_SET(cpu, &package);
  }
  // The move fails when the thread may use none of these processors. The answer then comes from
  // wherever the thread is running, and there is nothing to restore.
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
    // Keeps "cpu0" or "cpu12" and drops neighbours such as "cpufreq". The length test is needed
    // for a bare "cpu", in which the digit search would find nothing wrong.
    if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
        name.find_first_not_of("0123456789", 3) != std::string::npos) {
      continue;
    }
    const Value id = ReadAttribute(cpuRoot + name + "/topology/physical_package_id");
    // Groups processors by package: cpu0 and cpu1 in package 0 with cpu2 and cpu3 in package 1
    // give {0: 0,1} and {1: 2,3}. A processor without a readable package id is left out.
    if (id) packages[std::wcstol(id->c_str(), nullptr, 10)].push_back(std::atoi(name.c_str() + 3));
  }
  // The subscript alone inserts package 0 with an empty list, so at least one processor is
  // reported; its id is then read without moving the thread.
  if (packages.empty()) packages[0];
  std::vector<ObjectData> out;
  // Counts packages as they are listed and is not the package id: packages 0 and 3 become CPU0 and
  // CPU1.
  int index = 0;
  for (const auto& package : packages) {
    ObjectData cpu;
    // The id's closure copies the processor list, because `packages` is gone by the time the
    // property is read.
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
  // Read raw, not as attribute text, because the page starts with a binary header.
  if (std::optional<std::string> page = ReadSystemFile(block + "/device/vpd_pg80")) {
    if (page->size() >= 4) {
      // Bytes 2 and 3 hold the length, high byte first: 0x00 0x14 means 20 characters from offset
      // 4. The unsigned casts stop a byte above 0x7F from spreading its sign into the sum, and
      // substr ends at the page's end if the length claims more.
      const size_t length = (static_cast<unsigned char>((*page)[2]) << 8) | static_cast<unsigned char>((*page)[3]);
      return Widen(page->substr(4, length));
    }
  }
  if (Value dev = ReadAttribute(block + "/dev")) {
    // The attribute holds the device numbers, so "8:0" leads to the file b8:0. Copying wide
    // characters to narrow ones loses nothing, as they are digits and a colon.
    if (std::optional<std::string> udev = ReadSystemFile("/run/udev/data/b" + std::string(dev->begin(), dev->end()))) {
      std::istringstream lines(*udev);
      std::string line;
      while (std::getline(lines, line)) {
        // 18 is the length of the prefix, so the rest of the line is the serial number.
        if (line.compare(0, 18, "E:ID_SERIAL_SHORT=") == 0) return Widen(line.substr(18));
      }
    }
  }
  return std::nullopt;
}

std::vector<ObjectData> DiskDrives() {
  std::vector<ObjectData> out;
  const std::string root = "/sys/block/";
  // Advances only for disks that are kept, so the numbers have no gaps: with loop0, nvme0n1, sda
  // and sr0 present, nvme0n1 becomes PHYSICALDRIVE0 and sda PHYSICALDRIVE1.
  int index = 0;
  for (const std::string& name : ListDir(root)) {
    const std::string block = root + name;
    struct stat info;
    // Only block devices backed by hardware have a device link; loop, RAM
    // and device-mapper disks have none and are not disk drives.
    if (stat((block + "/device").c_str(), &info) != 0) continue;
    // Optical drives (SCSI peripheral type 5) are CD-ROM drives to WMI.
    const Value type = ReadAttribute(block + "/device/type");
    // A disk whose driver has no type attribute, such as an NVMe one, passes this test and is
    // kept.
    if (type && *type == L"5") continue;
    const Value removable = ReadAttribute(block + "/removable");
    // A missing attribute counts as fixed. This one is read for every disk at load time, while
    // model and serial number wait until they are asked for.
    const bool isRemovable = removable && *removable == L"1";
    ObjectData disk;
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
  // DeviceID is the position in the adapter list, not the kernel's interface index, so it can
  // change when adapters come and go.
  int index = 0;
  for (const NetAdapterInfo& adapter : ListNetAdapters()) {
    ObjectData object;
    const std::wstring name = Widen(adapter.interfaceName);
    // An empty address or identifier becomes null, so that a condition can tell a missing value
    // from a text. All values are ready-made, as the adapter list has already gathered them.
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

struct WmiClass {
  const wchar_t* name;
  // Called once for each accepted query, after its property names have been checked, and builds
  // fresh objects every time.
  std::vector<ObjectData> (*load)();
  // Must match the names `load` fills in: a property missing here is refused in conditions even if
  // the objects have it. Unused slots are null.
  const wchar_t* schema[8];  // the properties every object has, up to a null
};

// A new class needs a loader and a row here; ExecQuery searches this table by name.
const WmiClass kClasses[] = {
    {L"Win32_ComputerSystemProduct", ComputerSystemProducts,
     {L"UUID", L"Name", L"Vendor", L"Version", L"IdentifyingNumber"}},
    {L"Win32_BaseBoard", BaseBoards, {L"SerialNumber", L"Product", L"Manufacturer", L"Version", L"Tag"}},
    {L"Win32_Processor", Processors, {L"DeviceID", L"ProcessorId"}},
    {L"Win32_DiskDrive", DiskDrives, {L"DeviceID", L"Model", L"SerialNumber", L"MediaType"}},
    {L"Win32_NetworkAdapter", NetworkAdapters, {L"DeviceID", L"Name", L"NetConnectionID", L"MACAddress", L"PNPDeviceID"}},
};

bool InSchema(const WmiClass& cls, const std::wstring& name) {
  for (const wchar_t* known : cls.schema) {
    // Null slots are stepped over, which also lets a class use all eight without a terminator.
    if (known != nullptr && wql::SameName(name, known)) return true;
  }
  return false;
}

// ---------------------------------------------------------------- service

constexpr LONG kKnownQueryFlags = WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY |
                                  0x20000 /* WBEM_FLAG_USE_AMENDED_QUALIFIERS */ |
                                  0x2 /* WBEM_FLAG_PROTOTYPE */ |
                                  0x80000 /* WBEM_FLAG_DIRECT_READ */;

bool KnownValue(DWORD value, std::initializer_list<DWORD> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// The service stands for the WMI service process, so it is a proxy and
// takes a security blanket.
class Services final : public IWbemServices, public IClientSecurity, private RefCounted {
 public:
  // IUnknown is answered through the IWbemServices base each time, because COM tells objects apart
  // by comparing their IUnknown pointers. IClientSecurity is a different base with its own
  // address, so the cast must match the interface asked for.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWbemServices) {
      *object = static_cast<IWbemServices*>(this);
    } else if (riid == IID_IClientSecurity) {
      *object = static_cast<IClientSecurity*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

  // Checks its arguments and stores nothing, so a blanket has no effect on later queries. `proxy`
  // is tested for null but is not compared with this object.
  HRESULT STDMETHODCALLTYPE SetBlanket(IUnknown* proxy, DWORD authnSvc, DWORD authzSvc, OLECHAR*, DWORD authnLevel,
                                       DWORD impLevel, RPC_AUTH_IDENTITY_HANDLE, DWORD) override {
    if (proxy == nullptr) return E_INVALIDARG;
    // Services must be one of the listed constants, while the two levels may be anything from zero
    // up to their maximum.
    if (!KnownValue(authnSvc, {RPC_C_AUTHN_NONE, RPC_C_AUTHN_DCE_PRIVATE, RPC_C_AUTHN_DCE_PUBLIC,
                               RPC_C_AUTHN_DEC_PUBLIC, RPC_C_AUTHN_GSS_NEGOTIATE, RPC_C_AUTHN_WINNT,
                               RPC_C_AUTHN_GSS_KERBEROS, RPC_C_AUTHN_DEFAULT}) ||
        !KnownValue(authzSvc, {RPC_C_AUTHZ_NONE, RPC_C_AUTHZ_NAME, RPC_C_AUTHZ_DCE, RPC_C_AUTHZ_DEFAULT}) ||
        authnLevel > RPC_C_AUTHN_LEVEL_PKT_PRIVACY || impLevel > RPC_C_IMP_LEVEL_DELEGATE) {
      return E_INVALIDARG;
    }
    return S_OK;
  }

  // Runs the whole query before returning, whatever the flags say about returning at once: parse,
  // find the class, check the property names, load, filter, and wrap what is left. A query that
  // matches nothing still succeeds, with an empty enumerator.
  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR queryLanguage, const BSTR query, LONG flags, IWbemContext*,
                                      IEnumWbemClassObject** enumerator) override {
    if (enumerator == nullptr) return WBEM_E_INVALID_PARAMETER;
    *enumerator = nullptr;
    // An unknown flag is refused; the known ones are accepted and change nothing below.
    if (queryLanguage == nullptr || query == nullptr || (flags & ~kKnownQueryFlags) != 0) {
      return WBEM_E_INVALID_PARAMETER;
    }
    if (!wql::SameName(queryLanguage, L"WQL")) return WBEM_E_INVALID_QUERY_TYPE;
    wql::Query parsed;
    if (!wql::Parse(query, &parsed)) return WBEM_E_INVALID_QUERY;
    const WmiClass* cls = nullptr;
    for (const WmiClass& c : kClasses) {
      if (wql::SameName(parsed.className(), c.name)) cls = &c;
    }
    if (cls == nullptr) return WBEM_E_INVALID_CLASS;

    // A condition on a property the class does not have is refused, as WMI
    // refuses it, whether or not there are objects to test.
    for (const std::wstring& name : parsed.properties()) {
      if (!InSchema(*cls, name)) return WBEM_E_INVALID_QUERY;
    }
    std::vector<ObjectData> all = cls->load();
    std::vector<ObjectData> selected;
    for (ObjectData& object : all) {
      // Bound to this one object by reference and used before the object is moved. Values read for
      // a condition stay cached in it and move along, so a later Get returns what the condition
      // saw without reading the source again.
      auto read = [&object](const std::wstring& name) -> Value {
        const Value* v = object.Find(name);
        return v != nullptr ? *v : Value();
      };
      if (parsed.Matches(read)) selected.push_back(std::move(object));
    }
    Enumerator* result = new (std::nothrow) Enumerator(std::move(selected));
    if (result == nullptr) return WBEM_E_OUT_OF_MEMORY;
    *enumerator = result;
    return WBEM_S_NO_ERROR;
  }
};

// Accepts ROOT\CimV2 with either kind of slash, alone or after a prefix naming the local machine,
// so //./ROOT/CimV2 passes. A path that names another host keeps that name and fails the
// comparison.
bool IsLocalCimV2(const std::wstring& path) {
  std::wstring rest = path;
  for (const wchar_t* prefix : {L"\\\\.\\", L"//./"}) {
    const std::wstring p = prefix;
    if (rest.compare(0, p.size(), p) == 0) {
      rest = rest.substr(p.size());
      // At most one prefix is removed; a second one stays in the text and makes the comparison
      // fail.
      break;
    }
  }
  for (wchar_t& c : rest) {
    if (c == L'/') c = L'\\';
  }
  return wql::SameName(rest, L"ROOT\\CimV2");
}

class Locator final : public IWbemLocator, private RefCounted {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWbemLocator) {
      *object = static_cast<IWbemLocator*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

  // The credential, locale, flag, authority and context arguments are unnamed and have no
  // influence. Every success creates a separate service object, whose first reference belongs to
  // the caller.
  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR networkResource, const BSTR, const BSTR, const BSTR, LONG,
                                          const BSTR, IWbemContext*, IWbemServices** services) override {
    if (services == nullptr || networkResource == nullptr) return WBEM_E_INVALID_PARAMETER;
    *services = nullptr;
    if (!IsLocalCimV2(networkResource)) return WBEM_E_INVALID_NAMESPACE;
    Services* result = new (std::nothrow) Services();
    if (result == nullptr) return WBEM_E_OUT_OF_MEMORY;
    *services = result;
    return WBEM_S_NO_ERROR;
  }
};

}  // namespace

// Null when memory runs out, since the cast keeps a null pointer null. Otherwise the caller owns
// the one reference the locator starts with.
IUnknown* NewWbemLocator() { return static_cast<IWbemLocator*>(new (std::nothrow) Locator()); }

}  // namespace posix_layer
