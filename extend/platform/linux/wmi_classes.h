// The WMI classes of the stand-in layer and where Linux keeps their data:
//
//   Win32_ComputerSystemProduct  UUID (upper case), Name, Vendor, Version and
//                                IdentifyingNumber from /sys/class/dmi/id/
//                                (product_uuid, product_name, sys_vendor,
//                                product_version, product_serial)
//   Win32_BaseBoard              SerialNumber, Product, Manufacturer, Version
//                                from /sys/class/dmi/id/board_*
//   Win32_Processor              one object per physical package (sysfs CPU
//                                topology); ProcessorId from CPUID leaf 1
//   Win32_DiskDrive              /sys/block devices with a device link; the
//                                serial from sysfs, the unit serial number
//                                page or udev's record
//   Win32_NetworkAdapter         the adapter list of net_adapters.h
//
// Every query builds its objects afresh; a property is read from its source
// only when a condition or Get asks for it, and only from regular files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace linux_layer {

using Value = std::optional<std::wstring>;

// One property of an object: its value is read from its Linux source the
// first time a condition or Get asks for it, and kept for later asks, so a
// query reads only the sources of the properties it uses.
class Property {
 public:
  Property(std::wstring name, std::function<Value()> source) : name_(std::move(name)), source_(std::move(source)) {}
  Property(std::wstring name, Value value) : name_(std::move(name)), value_(std::move(value)), read_(true) {}

  const std::wstring& name() const { return name_; }
  const Value& value() {
    if (!read_) {
      value_ = source_();
      read_ = true;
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
  const Value* Find(const std::wstring& name);
};


struct WmiClass {
  const wchar_t* name;
  std::vector<ObjectData> (*load)();
  const wchar_t* schema[8];  // the properties every object has, up to a null
};

// The class of that name (without regard to case), or null.
const WmiClass* FindWmiClass(const std::wstring& name);

// True when every object of `cls` has the property `name`.
bool InSchema(const WmiClass& cls, const std::wstring& name);

}  // namespace linux_layer
