/*
 * Answers CreateFileW and DeviceIoControl from a script that a test sets per device path. Each
 * setter stores a whole entry for its path in one map. CreateFileW looks the path up there, hands
 * out a scripted handle and remembers which path it belongs to; DeviceIoControl goes from the
 * handle back to the path and reads the entry then, so a test can change an answer while a handle
 * is open. Both maps are emptied by ResetAll, and both calls are logged whether they succeed or
 * fail.
 */
#include "scripted_deviceio.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace scripted {
namespace {

// The defaults describe a path that opens and answers with no bytes. Every setter starts from
// them, so scripting a path again drops its earlier entry entirely.
struct Device {
  bool opens = true;
  DWORD openError = ERROR_SUCCESS;
  bool answers = true;
  DWORD queryError = ERROR_SUCCESS;
  std::vector<BYTE> bytes;
  DWORD count = 0;
};

std::map<std::wstring, Device>& Devices() {
  static std::map<std::wstring, Device> devices;
  return devices;
}

// The comma expression runs OnReset during static initialisation; the variable exists only to give
// it a place to run.
const bool registered = (OnReset([] { Devices().clear(); }), true);

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

const char* NullOrSet(const void* pointer) { return pointer ? "set" : "null"; }

// The open devices, by handle value, with the path they were opened by.
std::map<HANDLE, std::wstring>& OpenDevices() {
  static std::map<HANDLE, std::wstring> open;
  return open;
}
const bool registeredOpen = (OnReset([] { OpenDevices().clear(); }), true);

}  // namespace

std::string LogText(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  return out;
}

void AnswerDevice(const std::wstring& path, std::vector<BYTE> bytes) {
  // The size is read before the move below, which may leave the vector empty.
  const DWORD count = static_cast<DWORD>(bytes.size());
  AnswerDeviceWithCount(path, std::move(bytes), count);
}

void AnswerDeviceWithCount(const std::wstring& path, std::vector<BYTE> bytes, DWORD count) {
  Device device;
  device.bytes = std::move(bytes);
  device.count = count;
  Devices()[path] = device;
}

void FailDeviceQuery(const std::wstring& path, DWORD error) {
  Device device;
  device.answers = false;
  device.queryError = error;
  Devices()[path] = device;
}

void RefuseDeviceOpen(const std::wstring& path, DWORD error) {
  Device device;
  device.opens = false;
  device.openError = error;
  Devices()[path] = device;
}

}  // namespace scripted

// ---- the Windows calls

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, struct _SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  using scripted::Hex;
  using scripted::NullOrSet;
  const std::wstring path = fileName ? fileName : L"";
  scripted::Record("CreateFileW " + scripted::LogText(path) + " access=" + Hex(desiredAccess) +
                   " share=" + Hex(shareMode) + " security=" + NullOrSet(security) +
                   " disposition=" + std::to_string(creationDisposition) + " flags=" + Hex(flagsAndAttributes) +
                   " template=" + NullOrSet(templateFile));
  auto& devices = scripted::Devices();
  auto it = devices.find(path);
  if (it == devices.end() || !it->second.opens) {
    SetLastError(it == devices.end() ? ERROR_FILE_NOT_FOUND : it->second.openError);
    return INVALID_HANDLE_VALUE;
  }
  // The handle is named after the path in the log's form, so CloseHandle logs that same text.
  HANDLE handle = scripted::NewHandle(scripted::LogText(path));
  // A closed handle stays in this map but no longer has a name, which is
  // what DeviceIoControl checks; handle values are never reused.
  scripted::OpenDevices()[handle] = path;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, struct _OVERLAPPED* overlapped) {
  using scripted::Hex;
  using scripted::NullOrSet;
  auto& open = scripted::OpenDevices();
  auto opened = open.find(device);
  // A closed handle is still found in the map, but HandleName returns "" for it, so it is logged
  // as "invalid" and refused below.
  const bool isOpen = opened != open.end() && !scripted::HandleName(device).empty();
  std::string input = "null";
  // Input shorter than one DWORD is logged as "null", just like a missing buffer. The copy avoids
  // reading through a pointer that may not be aligned.
  if (inBuffer && inBufferSize >= sizeof(DWORD)) {
    DWORD word;
    std::memcpy(&word, inBuffer, sizeof word);
    input = Hex(word);
  }
  scripted::Record("DeviceIoControl " + (isOpen ? scripted::LogText(opened->second) : std::string("invalid")) +
                   " code=" + Hex(ioControlCode) + " in=" + std::to_string(inBufferSize) + ":" + input +
                   " out=" + std::to_string(outBufferSize) + " returned=" + NullOrSet(bytesReturned) +
                   " overlapped=" + NullOrSet(overlapped));
  if (!isOpen) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const scripted::Device& answer = scripted::Devices()[opened->second];
  if (!answer.answers) {
    if (bytesReturned) *bytesReturned = 0;
    SetLastError(answer.queryError);
    return FALSE;
  }
  // The copy is bounded by the buffer, while the reported count is not. With 12 bytes scripted, a
  // count of 40 and a buffer of 8, 8 bytes are written and 40 is reported.
  const size_t written = answer.bytes.size() < outBufferSize ? answer.bytes.size() : outBufferSize;
  if (written) std::memcpy(outBuffer, answer.bytes.data(), written);
  if (bytesReturned) *bytesReturned = answer.count;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
