// The WMI service of the stand-in layer: the locator, the service of the
// local "ROOT\\CimV2" namespace, forward-only enumerators and class objects.
// Each query reads its class's objects afresh (wmi_classes.h) and filters
// them with the WQL evaluator.
#include "win_wmi.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "com_object.h"
#include "wmi_classes.h"
#include "win_wmi_locator.h"
#include "wql.h"

namespace linux_layer {

// Ties each WMI interface to its IID. These stand ahead of the classes below because a template
// specialisation must be declared before the first use that would instantiate it.
template <>
struct ComInterfaceId<IWbemLocator> : ComInterfaceIdIs<IID_IWbemLocator> {};
template <>
struct ComInterfaceId<IWbemServices> : ComInterfaceIdIs<IID_IWbemServices> {};
template <>
struct ComInterfaceId<IEnumWbemClassObject> : ComInterfaceIdIs<IID_IEnumWbemClassObject> {};
template <>
struct ComInterfaceId<IWbemClassObject> : ComInterfaceIdIs<IID_IWbemClassObject> {};

namespace {

// ---------------------------------------------------------------- objects

constexpr CIMTYPE kCimString = 8;

// One result row, holding its own copy of the property values, so it stays valid after the
// enumerator that made it is gone.
class ClassObject final : public ComObject<IWbemClassObject> {
 public:
  explicit ClassObject(ObjectData data) : data_(std::move(data)) {}

  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) override {
    if (name == nullptr || flags != 0) return WBEM_E_INVALID_PARAMETER;
    const Value* found = data_.Find(name);
    if (found == nullptr) return WBEM_E_NOT_FOUND;
    // With a null `value` the call still tells by its status whether the property exists.
    if (value != nullptr) {
      if (*found) {
        // The caller gets a fresh BSTR and has to free it. The VARIANT's earlier content is
        // overwritten without being released, so it should come in empty.
        BSTR text = SysAllocString(found->value().c_str());
        if (text == nullptr) return WBEM_E_OUT_OF_MEMORY;
        value->vt = VT_BSTR;
        value->bstrVal = text;
      } else {
        value->vt = VT_NULL;
      }
    }
    // Every property is reported as a string, even one whose value is VT_NULL.
    if (type != nullptr) *type = kCimString;
    if (flavor != nullptr) *flavor = 0;
    return WBEM_S_NO_ERROR;
  }

 private:
  ObjectData data_;
};

// Forward-only: each object is handed out once.
class Enumerator final : public ComObject<IEnumWbemClassObject> {
 public:
  explicit Enumerator(std::vector<ObjectData> objects) : objects_(std::move(objects)) {}

  // With three objects and `count` 2, the first call returns two and WBEM_S_NO_ERROR, the second
  // one and WBEM_S_FALSE, and the third none and WBEM_S_FALSE.
  HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    if (objects == nullptr || returned == nullptr) return WBEM_E_INVALID_PARAMETER;
    // WBEM_INFINITE becomes -1 as a LONG, the one negative value accepted. The time-out has no
    // further effect, since the results are already in memory.
    if (timeout < 0 && timeout != static_cast<LONG>(WBEM_INFINITE)) return WBEM_E_INVALID_PARAMETER;
    *returned = 0;
    while (*returned < count && next_ < objects_.size()) {
      ClassObject* object = new (std::nothrow) ClassObject(std::move(objects_[next_]));
      // Objects already stored in the array belong to the caller, so a later allocation failure is
      // reported as a short batch, not as an error that would hide them.
      if (object == nullptr) return *returned > 0 ? WBEM_S_FALSE : WBEM_E_OUT_OF_MEMORY;
      ++next_;
      objects[(*returned)++] = object;
    }
    return *returned == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
  }

 private:
  std::vector<ObjectData> objects_;
  // Index of the next object to hand out; entries before it have been moved from and must not be
  // read again.
  size_t next_ = 0;
};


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
class Services final : public ComObject<IWbemServices, IClientSecurity> {
 public:
  // Only checks the arguments; nothing is stored, so a blanket changes nothing in later queries.
  HRESULT STDMETHODCALLTYPE SetBlanket(IUnknown* proxy, DWORD authnSvc, DWORD authzSvc, OLECHAR*, DWORD authnLevel,
                                       DWORD impLevel, RPC_AUTH_IDENTITY_HANDLE, DWORD) override {
    if (proxy == nullptr) return E_INVALIDARG;
    // The services are separate codes and are looked up in a list, while the levels are ordered,
    // so an upper bound is enough for them.
    if (!KnownValue(authnSvc, {RPC_C_AUTHN_NONE, RPC_C_AUTHN_DCE_PRIVATE, RPC_C_AUTHN_DCE_PUBLIC,
                               RPC_C_AUTHN_DEC_PUBLIC, RPC_C_AUTHN_GSS_NEGOTIATE, RPC_C_AUTHN_WINNT,
                               RPC_C_AUTHN_GSS_KERBEROS, RPC_C_AUTHN_DEFAULT}) ||
        !KnownValue(authzSvc, {RPC_C_AUTHZ_NONE, RPC_C_AUTHZ_NAME, RPC_C_AUTHZ_DCE, RPC_C_AUTHZ_DEFAULT}) ||
        authnLevel > RPC_C_AUTHN_LEVEL_PKT_PRIVACY || impLevel > RPC_C_IMP_LEVEL_DELEGATE) {
      return E_INVALIDARG;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR queryLanguage, const BSTR query, LONG flags, IWbemContext*,
                                      IEnumWbemClassObject** enumerator) override {
    if (enumerator == nullptr) return WBEM_E_INVALID_PARAMETER;
    *enumerator = nullptr;
    // Any bit outside the known set refuses the query: 0x30 (return immediately, forward only)
    // passes, 0x80 does not.
    if (queryLanguage == nullptr || query == nullptr || (flags & ~kKnownQueryFlags) != 0) {
      return WBEM_E_INVALID_PARAMETER;
    }
    if (!wql::SameName(queryLanguage, L"WQL")) return WBEM_E_INVALID_QUERY_TYPE;
    wql::Query parsed;
    if (!wql::Parse(query, &parsed)) return WBEM_E_INVALID_QUERY;
    const WmiClass* cls = FindWmiClass(parsed.className());
    if (cls == nullptr) return WBEM_E_INVALID_CLASS;

    // A condition on a property the class does not have is refused, as WMI
    // refuses it, whether or not there are objects to test.
    for (const std::wstring& name : parsed.properties()) {
      if (!InSchema(*cls, name)) return WBEM_E_INVALID_QUERY;
    }
    // The objects are loaded in full before filtering, so the enumerator walks a snapshot taken
    // during this call.
    std::vector<ObjectData> all = cls->load();
    std::vector<ObjectData> selected;
    for (ObjectData& object : all) {
      // A schema property that this particular object lacks reads as an empty value. The lambda
      // refers to `object`, so matching has to finish before the object is moved into `selected`.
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

// For example, "//./root/cimv2" loses its prefix, becomes "root\cimv2" and matches.
bool IsLocalCimV2(const std::wstring& path) {
  std::wstring rest = path;
  // At most one prefix is removed, and before the slashes are unified, so a prefix of mixed
  // slashes stays in place and the path is refused.
  for (const wchar_t* prefix : {L"\\\\.\\", L"//./"}) {
    const std::wstring p = prefix;
    if (rest.compare(0, p.size(), p) == 0) {
      rest = rest.substr(p.size());
      break;
    }
  }
  for (wchar_t& c : rest) {
    if (c == L'/') c = L'\\';
  }
  return wql::SameName(rest, L"ROOT\\CimV2");
}

class Locator final : public ComObject<IWbemLocator> {
 public:
  // User, password, locale, flags, authority and context are ignored; the namespace alone decides.
  // Each successful call creates a separate service object.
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

// Gives null when the allocation fails, since the cast keeps a null pointer null; callers have to
// check for it.
IUnknown* NewWbemLocator() { return static_cast<IWbemLocator*>(new (std::nothrow) Locator()); }

}  // namespace linux_layer
