#include "device_identity/wmi_query.h"

#include <iostream>

#include "device_identity/disk_serial.h"
#include "device_identity/permanent_mac.h"

const WmiQueryRow WmiQueryTable[kWmiQueryRowCount] = {
    {"SELECT * FROM Win32_NetworkAdapter WHERE (MACAddress IS NOT NULL) AND (NOT (PNPDeviceID LIKE 'ROOT%'))",
     L"PNPDeviceID"},
    {"SELECT * FROM Win32_DiskDrive WHERE (SerialNumber IS NOT NULL) AND (MediaType LIKE 'Fixed hard disk%')",
     L"SerialNumber"},
    {"SELECT * FROM Win32_BaseBoard WHERE (SerialNumber IS NOT NULL)", L"SerialNumber"},
    {"SELECT * FROM Win32_Processor WHERE (ProcessorId IS NOT NULL)", L"ProcessorId"},
    {"SELECT * FROM Win32_ComputerSystemProduct WHERE (UUID IS NOT NULL)", L"UUID"},
    {"SELECT * FROM Win32_BaseBoard WHERE (Product IS NOT NULL)", L"Product"},
    {"SELECT * FROM Win32_NetworkAdapter WHERE (MACAddress IS NOT NULL) AND (NOT (PNPDeviceID LIKE 'ROOT%'))",
     L"MACAddress"},
};

namespace {

// Room for the wide form of the longest query text of the table.
constexpr int kQueryChars = 256;

// Removes every `unwanted` from the slot's text in place; what lies behind
// the moved terminator is left as it was.
void RemoveEvery(wchar_t* text, wchar_t unwanted) {
  wchar_t* out = text;
  for (const wchar_t* in = text; *in != L'\0'; ++in) {
    if (*in != unwanted) *out++ = *in;
  }
  *out = L'\0';
}

// The row's clean-up of a value just copied into `slot`; non-zero when the
// value is to be counted.
int CleanUpSlot(WmiQueryKind kind, wchar_t* slot) {
  switch (kind) {
    case WmiAdapterPermanentMac:
      return PermanentMacFromPnpId(slot, slot, kWmiValueSlotChars);
    case WmiDiskSerial:
      return NormalizeDiskSerial(slot, kWmiValueSlotChars);
    case WmiAdapterMac:
      RemoveEvery(slot, L':');
      return 1;
    default:
      RemoveEvery(slot, L' ');
      return 1;
  }
}

// A COM string holding `text` read in the ANSI code page; null when the
// text does not convert or memory runs out.
BSTR AnsiBstr(const char* text) {
  WCHAR wide[kQueryChars];
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, kQueryChars) <= 0) return nullptr;
  return SysAllocString(wide);
}

}  // namespace

int32_t RunWmiQuery(WmiQueryKind kind, WmiValueSlot* slots, int32_t maxRows) {
  if (kind < 0 || kind >= kWmiQueryRowCount) return -1;
  const WmiQueryRow& row = WmiQueryTable[kind];

  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) {
    std::cout << "s1" << std::endl;
    return -2;
  }

  IWbemLocator* locator = nullptr;
  hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                        reinterpret_cast<LPVOID*>(&locator));
  if (FAILED(hr)) {
    std::cout << "s3" << std::endl;
    CoUninitialize();
    return -2;
  }

  // ConnectServer takes the namespace as a COM string.
  BSTR space = SysAllocString(L"ROOT\\CimV2");
  if (space == nullptr) {
    locator->Release();
    CoUninitialize();
    return -3;
  }
  IWbemServices* services = nullptr;
  hr = locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
  SysFreeString(space);
  if (FAILED(hr)) {
    locator->Release();
    CoUninitialize();
    std::cout << "s4" << static_cast<int32_t>(hr) << std::endl;
    return -2;
  }

  hr = CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                         RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  if (FAILED(hr)) {
    services->Release();
    locator->Release();
    CoUninitialize();
    std::cout << "s5" << std::endl;
    return -2;
  }

  BSTR language = AnsiBstr("WQL");
  BSTR query = language != nullptr ? AnsiBstr(row.query) : nullptr;
  if (query == nullptr) {
    SysFreeString(language);
    services->Release();
    locator->Release();
    CoUninitialize();
    return -3;
  }
  IEnumWbemClassObject* enumerator = nullptr;
  hr = services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                           &enumerator);
  SysFreeString(query);
  SysFreeString(language);
  if (FAILED(hr)) {
    services->Release();
    locator->Release();
    CoUninitialize();
    return -3;
  }

  int32_t count = 0;
  for (;;) {
    if (slots != nullptr && count >= maxRows) break;

    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    hr = enumerator->Next(static_cast<LONG>(WBEM_INFINITE), 1, &object, &returned);
    if (FAILED(hr)) {
      enumerator->Release();
      services->Release();
      locator->Release();
      CoUninitialize();
      return -3;
    }
    if (returned == 0 || object == nullptr) break;

    if (slots == nullptr) {
      ++count;
    } else {
      // Only a string value is copied and counted; an object whose property
      // cannot be read or is not a string (null, for one) is passed over.
      VARIANT value;
      VariantInit(&value);
      hr = object->Get(row.property, 0, &value, nullptr, nullptr);
      const bool isText = SUCCEEDED(hr) && value.vt == VT_BSTR;
      wchar_t* slot = slots[count];
      if (isText) StringCchCopyW(slot, kWmiValueSlotChars, value.bstrVal != nullptr ? value.bstrVal : L"");
      VariantClear(&value);
      if (isText && CleanUpSlot(kind, slot) != 0) ++count;
    }
    object->Release();
  }

  enumerator->Release();
  services->Release();
  locator->Release();
  CoUninitialize();
  std::cout << "s6" << std::endl;
  return count;
}
