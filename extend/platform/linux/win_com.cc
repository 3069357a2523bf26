/*
 * Implements the COM calls over three independent pieces of state: a per-thread apartment count,
 * reference-counted objects, and malloc blocks for strings. A thread has to pass CoInitializeEx
 * before CoCreateInstance will build the locator; the string and variant functions need no
 * apartment. CoSetProxyBlanket holds no settings itself but forwards them to the proxy's own
 * IClientSecurity. Variants own their BSTR, so VariantClear ends in SysFreeString.
 */
#include "win_com.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "win_wmi.h"
#include "win_wmi_locator.h"

// ---- apartments

namespace {

// The calling thread's apartment: how many successful initialisations are
// still to be balanced, and of which kind.
struct Apartment {
  unsigned depth = 0;
  bool multithreaded = false;
};
thread_local Apartment apartment;

constexpr DWORD kKnownCoInitFlags =
    COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

}  // namespace

namespace linux_layer {
bool ThreadHasApartment() { return apartment.depth > 0; }
}  // namespace linux_layer

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  if (reserved != nullptr || (coInit & ~kKnownCoInitFlags) != 0) return E_INVALIDARG;
  const bool multithreaded = (coInit & COINIT_APARTMENTTHREADED) == 0;
  if (apartment.depth > 0) {
    // The kind is fixed while the depth is above 0. Once every success has been balanced, the
    // thread may choose the other kind.
    if (apartment.multithreaded != multithreaded) return RPC_E_CHANGED_MODE;
    ++apartment.depth;
    // S_FALSE is a success code, so this call raised the depth and needs its own CoUninitialize.
    return S_FALSE;
  }
  apartment.depth = 1;
  apartment.multithreaded = multithreaded;
  return S_OK;
}

void CoUninitialize() {
  // A surplus call is ignored; without the test the unsigned depth would wrap and the thread would
  // seem to have an apartment.
  if (apartment.depth > 0) --apartment.depth;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!linux_layer::ThreadHasApartment()) return CO_E_NOTINITIALIZED;
  if (clsid != CLSID_WbemLocator || (clsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  IUnknown* locator = linux_layer::NewWbemLocator();
  if (locator == nullptr) return E_OUTOFMEMORY;
  // By COM's rules a successful QueryInterface adds a reference for the caller. The Release below
  // then drops only the creation reference, and after a failed query it lets the locator go.
  const HRESULT hr = locator->QueryInterface(iid, object);
  locator->Release();
  return hr;
}

HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authnSvc, DWORD authzSvc, OLECHAR* serverPrincName,
                          DWORD authnLevel, DWORD impLevel, RPC_AUTH_IDENTITY_HANDLE authInfo, DWORD capabilities) {
  if (proxy == nullptr) return E_INVALIDARG;
  IClientSecurity* security = nullptr;
  HRESULT hr = proxy->QueryInterface(IID_IClientSecurity, reinterpret_cast<void**>(&security));
  if (FAILED(hr)) return hr;
  hr = security->SetBlanket(proxy, authnSvc, authzSvc, serverPrincName, authnLevel, impLevel, authInfo,
                            capabilities);
  security->Release();
  return hr;
}

// ---- COM strings

namespace {

constexpr size_t kLengthPrefix = sizeof(uint32_t);
// The prefix is padded so the characters stay aligned for wchar_t.
constexpr size_t kHeader = alignof(OLECHAR) > kLengthPrefix ? alignof(OLECHAR) : kLengthPrefix;
// Keeps the whole block, prefix included, addressable by a 32-bit count.
constexpr UINT kMaxBstrChars = (0x7FFFFFFFu - kLengthPrefix) / sizeof(OLECHAR) - 1;

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // With four-byte characters the limit is 536870909, so the byte count below fits the 32-bit
  // prefix and the additions for header and NUL cannot overflow.
  if (length > kMaxBstrChars) return nullptr;
  const size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  BSTR chars = reinterpret_cast<BSTR>(block + kHeader);
  const uint32_t byteLength = static_cast<uint32_t>(bytes);
  // The prefix counts bytes without the final NUL: "abc" stores 12 with four-byte characters, and
  // SysStringLen divides that back to 3. Embedded NULs therefore count as characters.
  std::memcpy(reinterpret_cast<unsigned char*>(chars) - kLengthPrefix, &byteLength, kLengthPrefix);
  if (text != nullptr) std::memcpy(chars, text, bytes);
  chars[length] = L'\0';
  return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  size_t length = 0;
  while (text[length] != L'\0') ++length;
  // Must come before the cast, which would cut a longer size_t down to a wrong UINT length.
  if (length > kMaxBstrChars) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  // malloc's block starts kHeader bytes before the characters, so only pointers from the two
  // allocators above may come here.
  std::free(reinterpret_cast<unsigned char*>(text) - kHeader);
}

UINT SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t byteLength = 0;
  std::memcpy(&byteLength, reinterpret_cast<unsigned char*>(text) - kLengthPrefix, kLengthPrefix);
  return byteLength / sizeof(OLECHAR);
}

// ---- variants

void VariantInit(VARIANT* value) {
  value->vt = VT_EMPTY;
  value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
}

HRESULT VariantClear(VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  // Reads vt, so the variant must have been initialised before. VT_EMPTY afterwards keeps a second
  // clear from freeing the same string again.
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  value->vt = VT_EMPTY;
  return S_OK;
}
