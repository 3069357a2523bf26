#include "win_deviceio.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <cwctype>
#include <memory>
#include <string>

#include "net_adapters.h"
#include "win_handle.h"

namespace {

const wchar_t kNdisLanClassSuffix[] = L"#{ad498944-762f-11d0-8dcb-00c04fc3358c}";

// An open NDIS device: the interface by its index, so that a rename after
// the open does not lose it.
class NdisDevice : public linux_layer::HandleObject {
 public:
  static constexpr linux_layer::HandleKind kKind = linux_layer::HandleKind::NdisDevice;
  explicit NdisDevice(unsigned index) : HandleObject(kKind), index_(index) {}
  unsigned index() const { return index_; }

 private:
  unsigned index_;
};

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

bool EndsWithIgnoringCase(const std::wstring& text, const wchar_t* suffix) {
  const size_t n = std::wcslen(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::towlower(text[text.size() - n + i]) != std::towlower(suffix[i])) return false;
  }
  return true;
}

// The PNP identifier that a device path names: the text between the
// device-namespace prefix and the class suffix, with its "#"s turned back
// into backslashes (an identifier never holds a "#" of its own). "" when
// the path is not an NDIS device path.
std::wstring PnpIdFromDevicePath(const std::wstring& path) {
  if (!StartsWith(path, L"\\\\.\\") && !StartsWith(path, L"\\\\?\\")) return L"";
  if (!EndsWithIgnoringCase(path, kNdisLanClassSuffix)) return L"";
  std::wstring id = path.substr(4, path.size() - 4 - std::wcslen(kNdisLanClassSuffix));
  for (auto& c : id) {
    if (c == L'#') c = L'\\';
  }
  return id;
}

// Upper bound of a link-layer address (the kernel's MAX_ADDR_LEN).
const unsigned kMaxAddressLength = 32;

// The permanent address the kernel keeps for the interface (ethtool's
// ETHTOOL_GPERMADDR); false when it cannot be asked or knows none.
bool PermanentAddress(const char* interfaceName, unsigned char* address, unsigned* length) {
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  alignas(ethtool_perm_addr) unsigned char request[sizeof(ethtool_perm_addr) + kMaxAddressLength] = {};
  auto* perm = reinterpret_cast<ethtool_perm_addr*>(request);
  perm->cmd = ETHTOOL_GPERMADDR;
  perm->size = kMaxAddressLength;
  ifreq ifr{};
  std::memcpy(ifr.ifr_name, interfaceName, strnlen(interfaceName, IFNAMSIZ - 1));
  ifr.ifr_data = reinterpret_cast<char*>(request);
  const int rc = ioctl(sock, SIOCETHTOOL, &ifr);
  close(sock);
  if (rc != 0 || perm->size == 0 || perm->size > kMaxAddressLength) return false;
  std::memcpy(address, perm->data, perm->size);
  *length = perm->size;
  return true;
}

BOOL Fail(DWORD error, LPDWORD bytesReturned) {
  if (bytesReturned) *bytesReturned = 0;
  SetLastError(error);
  return FALSE;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD, DWORD, struct _SECURITY_ATTRIBUTES*, DWORD creationDisposition, DWORD,
                   HANDLE) {
  if (!fileName || creationDisposition != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::wstring id = PnpIdFromDevicePath(fileName);
  const std::string name = id.empty() ? "" : linux_layer::InterfaceForPnpDeviceId(id);
  const unsigned index = name.empty() ? 0 : if_nametoindex(name.c_str());
  if (index == 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return linux_layer::AddHandle(std::make_unique<NdisDevice>(index));
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, struct _OVERLAPPED* overlapped) {
  NdisDevice* ndis = linux_layer::FindHandleAs<NdisDevice>(device);
  if (!ndis) return Fail(ERROR_INVALID_HANDLE, bytesReturned);
  if (ioControlCode != IOCTL_NDIS_QUERY_GLOBAL_STATS || overlapped || !bytesReturned || !inBuffer ||
      inBufferSize < sizeof(DWORD) || (!outBuffer && outBufferSize != 0)) {
    return Fail(ERROR_INVALID_PARAMETER, bytesReturned);
  }
  DWORD oid;
  std::memcpy(&oid, inBuffer, sizeof oid);
  if (oid != OID_802_3_PERMANENT_ADDRESS) return Fail(ERROR_NOT_SUPPORTED, bytesReturned);

  char name[IF_NAMESIZE] = {};
  if (!if_indextoname(ndis->index(), name)) return Fail(ERROR_GEN_FAILURE, bytesReturned);  // adapter gone
  unsigned char address[kMaxAddressLength];
  unsigned length = 0;
  if (!PermanentAddress(name, address, &length)) return Fail(ERROR_NOT_SUPPORTED, bytesReturned);
  // Virtual adapters report the all-zero address: they have no permanent one.
  bool allZero = true;
  for (unsigned i = 0; i < length; ++i) allZero = allZero && address[i] == 0;
  if (allZero) return Fail(ERROR_NOT_SUPPORTED, bytesReturned);
  if (outBufferSize < length) return Fail(ERROR_INSUFFICIENT_BUFFER, bytesReturned);
  std::memcpy(outBuffer, address, length);
  *bytesReturned = length;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
