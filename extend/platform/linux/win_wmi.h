// WMI for the Linux stand-in layer: the locator, the service of the local
// "ROOT\CimV2" namespace, forward-only enumerators and class objects, with
// the Windows method signatures the readers call.
#pragma once

#include "win_com.h"
#include "win_types.h"

typedef LONG CIMTYPE;

inline const CLSID CLSID_WbemLocator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
inline const IID IID_IWbemLocator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
inline const IID IID_IWbemServices = {0x9556DC99, 0x828C, 0x11CF, {0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7}};
inline const IID IID_IEnumWbemClassObject = {0x027947E1, 0xD731, 0x11CE, {0xA3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline const IID IID_IWbemClassObject = {0xDC12A681, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

// Status codes.
#define WBEM_S_NO_ERROR (static_cast<HRESULT>(0))
#define WBEM_S_FALSE (static_cast<HRESULT>(1))
#define WBEM_S_TIMEDOUT (static_cast<HRESULT>(0x40004))
#define WBEM_E_FAILED (static_cast<HRESULT>(0x80041001u))
#define WBEM_E_NOT_FOUND (static_cast<HRESULT>(0x80041002u))
#define WBEM_E_OUT_OF_MEMORY (static_cast<HRESULT>(0x80041006u))
#define WBEM_E_INVALID_PARAMETER (static_cast<HRESULT>(0x80041008u))
#define WBEM_E_INVALID_NAMESPACE (static_cast<HRESULT>(0x8004100Eu))
#define WBEM_E_INVALID_CLASS (static_cast<HRESULT>(0x80041010u))
#define WBEM_E_INVALID_QUERY (static_cast<HRESULT>(0x80041017u))
#define WBEM_E_INVALID_QUERY_TYPE (static_cast<HRESULT>(0x80041018u))

// Flags and time-outs.
#define WBEM_FLAG_RETURN_WBEM_COMPLETE 0x0
#define WBEM_FLAG_RETURN_IMMEDIATELY 0x10
#define WBEM_FLAG_FORWARD_ONLY 0x20
#define WBEM_FLAG_BIDIRECTIONAL 0x0
#define WBEM_FLAG_CONNECT_USE_MAX_WAIT 0x80
#define WBEM_INFINITE 0xFFFFFFFF

struct IWbemContext;  // never made by this layer; callers pass null

struct IWbemClassObject : IUnknown {
  // VT_BSTR for a property that has a value, VT_NULL for one that has none;
  // WBEM_E_NOT_FOUND for a name the class does not have. `type` and
  // `flavor` may be null.
  virtual HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type,
                                        LONG* flavor) = 0;

 protected:
  ~IWbemClassObject() = default;
};

struct IEnumWbemClassObject : IUnknown {
  // Hands back up to `count` objects: WBEM_S_NO_ERROR when all of them came,
  // WBEM_S_FALSE when fewer did (at the end of the results).
  virtual HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects,
                                         ULONG* returned) = 0;

 protected:
  ~IEnumWbemClassObject() = default;
};

struct IWbemServices : IUnknown {
  // Runs a WQL query ("SELECT * FROM class [WHERE condition]"). Text outside
  // that grammar is WBEM_E_INVALID_QUERY, an unknown class
  // WBEM_E_INVALID_CLASS, another language WBEM_E_INVALID_QUERY_TYPE.
  virtual HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR queryLanguage, const BSTR query, LONG flags,
                                              IWbemContext* context, IEnumWbemClassObject** enumerator) = 0;

 protected:
  ~IWbemServices() = default;
};

struct IWbemLocator : IUnknown {
  // Only the local "ROOT\CimV2" (any case, optionally after "\\.\") exists;
  // any other namespace is WBEM_E_INVALID_NAMESPACE.
  virtual HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR networkResource, const BSTR user,
                                                  const BSTR password, const BSTR locale, LONG securityFlags,
                                                  const BSTR authority, IWbemContext* context,
                                                  IWbemServices** services) = 0;

 protected:
  ~IWbemLocator() = default;
};
