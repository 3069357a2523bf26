/*
 * Plays the COM and WMI calls for tests, handing out objects from a scripted list and failing the
 * calls a test picks. A test sets failures and objects first, runs the code, then asks which
 * objects, strings and apartments are left. The calls share one ComState: Scripted counts them by
 * step and looks up a failure, Make creates and keeps the objects, and NewBstr and FreeBstr track
 * the live strings. Objects stay in memory after their last Release until the reset, so late calls
 * on them can still be logged.
 */
#include "scripted_com.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace scripted {
namespace {

std::string Text(const wchar_t* text) {
  if (text == nullptr) return "null";
  std::string out;
  for (; *text != L'\0'; ++text) {
    const unsigned long c = static_cast<unsigned long>(*text);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[32];
      std::snprintf(buf, sizeof buf, "\\u{%04lX}", c);
      out += buf;
    }
  }
  return out;
}

std::string GuidText(REFGUID g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// Logs only whether a pointer is null, so the text does not vary with addresses.
std::string Set(const void* p) { return p == nullptr ? "null" : "set"; }

std::string Hex(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", value);
  return buf;
}

// Declared ahead because ComState owns the objects while their methods use State().
class Object;

struct ComState {
  // By step, then by call number counted from 1.
  std::map<ComStep, std::map<int, HRESULT>> failures;
  std::map<ComStep, int> calls;
  // Objects from Next point into this vector, so it must not be replaced while they are in use.
  std::vector<WmiObject> objects;
  std::vector<std::unique_ptr<Object>> created;  // kept until reset, so a stray call is seen, not a crash
  std::set<BSTR> liveBstrs;
  std::function<void()> atUninitialize;
};
ComState& State() {
  static ComState state;
  return state;
}

// Each thread has its own depth and mode, as in COM itself. A reset clears only those of the
// thread that runs it.
thread_local int apartmentDepth = 0;
thread_local bool apartmentMultithreaded = false;

// The scripted failure of this call of `step`, or S_OK.
HRESULT Scripted(ComStep step) {
  ComState& s = State();
  // The count rises with or without a scripted failure. With a failure set for call 3 of Next,
  // calls 1 and 2 succeed, the third fails and the fourth succeeds again.
  const int n = ++s.calls[step];
  auto it = s.failures.find(step);
  if (it == s.failures.end()) return S_OK;
  auto hit = it->second.find(n);
  return hit == it->second.end() ? S_OK : hit->second;
}

// Lays out a COM string: a 4-byte length in bytes, the characters, a terminator. With 4-byte
// characters "ABC" takes 4 + 4 * 4 = 20 bytes, the prefix holds 12, and the returned pointer is 4
// bytes into the block.
BSTR NewBstr(const wchar_t* text) {
  const size_t length = std::wcslen(text);
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + (length + 1) * sizeof(wchar_t)));
  const uint32_t bytes = static_cast<uint32_t>(length * sizeof(wchar_t));
  std::memcpy(block, &bytes, sizeof bytes);
  BSTR chars = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
  std::memcpy(chars, text, (length + 1) * sizeof(wchar_t));
  State().liveBstrs.insert(chars);
  return chars;
}

// False (and nothing freed) for a pointer that is not a live COM string.
bool FreeBstr(BSTR text) {
  ComState& s = State();
  auto it = s.liveBstrs.find(text);
  if (it == s.liveBstrs.end()) return false;
  s.liveBstrs.erase(it);
  // The block starts at the length prefix, ahead of the characters.
  std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
  return true;
}

// Looks up the address without reading through it, so a freed pointer may be asked about.
bool IsBstr(const wchar_t* text) { return State().liveBstrs.count(const_cast<BSTR>(text)) != 0; }

// One class for every scripted interface: the runner only calls the
// methods of the interface it holds, and each is logged by name.
class Object final : public IWbemLocator, public IWbemServices, public IEnumWbemClassObject, public IWbemClassObject {
 public:
  // Properties are null for the locator, the services and the enumerator; Get refuses those.
  Object(std::string name, const WmiObject* properties) : name_(std::move(name)), properties_(properties) {}

  const std::string& name() const { return name_; }
  ULONG refs() const { return refs_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    Record("QueryInterface " + name_);
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    Record("AddRef " + name_);
    return ++refs_;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count stops at 0 instead of wrapping round, and the log entry marks the extra call.
    if (refs_ == 0) {
      Record("Release " + name_ + " over-released");
      return 0;
    }
    Record("Release " + name_);
    return --refs_;
  }

  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR space, const BSTR user, const BSTR password, const BSTR locale,
                                          LONG flags, const BSTR authority, IWbemContext* context,
                                          IWbemServices** services) override {
    Record("ConnectServer " + Text(space) + (IsBstr(space) ? " bstr" : " not-bstr") + " user=" + Set(user) +
           " password=" + Set(password) + " locale=" + Set(locale) + " flags=" + std::to_string(flags) +
           " authority=" + Set(authority) + " context=" + Set(context));
    if (services == nullptr) return WBEM_E_INVALID_PARAMETER;
    *services = nullptr;
    // Asked before the namespace is checked, so a scripted failure wins over a wrong name. A call
    // with a null services pointer has already returned and is not counted.
    const HRESULT failure = Scripted(ComStep::ConnectServer);
    if (FAILED(failure)) return failure;
    if (space == nullptr || strcasecmp(Text(space).c_str(), "ROOT\\CimV2") != 0) return WBEM_E_INVALID_NAMESPACE;
    *services = Make("services", nullptr);
    return WBEM_S_NO_ERROR;
  }

  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR language, const BSTR query, LONG flags, IWbemContext* context,
                                      IEnumWbemClassObject** enumerator) override {
    Record("ExecQuery " + Text(language) + " " + Text(query) +
           (IsBstr(language) && IsBstr(query) ? " bstr" : " not-bstr") +
           " flags=" + Hex(static_cast<uint32_t>(flags)) + " context=" + Set(context));
    if (enumerator == nullptr) return WBEM_E_INVALID_PARAMETER;
    *enumerator = nullptr;
    // The query text is only logged, not evaluated: any query that is not made to fail gets an
    // enumerator over all the scripted objects.
    const HRESULT failure = Scripted(ComStep::ExecQuery);
    if (FAILED(failure)) return failure;
    *enumerator = Make("enumerator", nullptr);
    return WBEM_S_NO_ERROR;
  }

  HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    Record("Next timeout=" + Hex(static_cast<uint32_t>(timeout)) + " count=" + std::to_string(count));
    if (objects == nullptr || returned == nullptr) return WBEM_E_INVALID_PARAMETER;
    *returned = 0;
    const HRESULT failure = Scripted(ComStep::Next);
    if (FAILED(failure)) return failure;
    const std::vector<WmiObject>& all = State().objects;
    // Continues from this enumerator's own position. With 3 objects and a count of 2, the first
    // call gives two and WBEM_S_NO_ERROR, the second gives object3 and WBEM_S_FALSE.
    while (*returned < count && next_ < all.size()) {
      objects[*returned] = Make("object" + std::to_string(next_ + 1), &all[next_]);
      ++next_;
      ++*returned;
    }
    return *returned == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) override {
    Record("Get " + name_ + " " + Text(name) + " flags=" + std::to_string(flags) + " type=" + Set(type) +
           " flavor=" + Set(flavor));
    // Here the failure comes before the argument check, so calls with bad arguments count as well.
    const HRESULT failure = Scripted(ComStep::Get);
    if (FAILED(failure)) return failure;
    if (name == nullptr || value == nullptr || properties_ == nullptr) return WBEM_E_INVALID_PARAMETER;
    for (const auto& property : *properties_) {
      if (strcasecmp(Text(property.first.c_str()).c_str(), Text(name).c_str()) != 0) continue;
      switch (property.second.kind) {
        case WmiValue::Text:
          value->vt = VT_BSTR;
          // The caller owns the new string and frees it through VariantClear. It bypasses
          // SysAllocString, so it neither counts as a call of that step nor adds a log entry.
          // NewBstr measures up to the first NUL, which cuts a value that has one inside.
          value->bstrVal = NewBstr(property.second.text.c_str());
          break;
        case WmiValue::Null:
          value->vt = VT_NULL;
          break;
        case WmiValue::Integer:
          value->vt = VT_I4;
          value->lVal = property.second.number;
          break;
        // A text variant with a null pointer, distinct from VT_NULL; VariantClear accepts it.
        case WmiValue::NullText:
          value->vt = VT_BSTR;
          value->bstrVal = nullptr;
          break;
      }
      return WBEM_S_NO_ERROR;
    }
    // The variant is left untouched when no property has the name.
    return WBEM_E_NOT_FOUND;
  }

  // The new object's single reference belongs to the caller. The pointer survives growth of the
  // vector, which moves only the owning pointers.
  static Object* Make(const std::string& name, const WmiObject* properties) {
    State().created.push_back(std::make_unique<Object>(name, properties));
    return State().created.back().get();
  }

 private:
  std::string name_;
  const WmiObject* properties_;
  ULONG refs_ = 1;
  size_t next_ = 0;
};

// An object holds a separate IUnknown for each of its four interfaces, each at its own address, so
// all four are compared. Released objects are still found by name.
std::string ObjectName(IUnknown* object) {
  for (const auto& o : State().created) {
    if (static_cast<IWbemLocator*>(o.get()) == object || static_cast<IWbemServices*>(o.get()) == object ||
        static_cast<IEnumWbemClassObject*>(o.get()) == object || static_cast<IWbemClassObject*>(o.get()) == object) {
      return o->name();
    }
  }
  return object == nullptr ? "null" : "unknown";
}

// The initialiser runs for its side effect, hooking this state into the common reset.
const bool registered = [] {
  OnReset([] {
    ComState& s = State();
    s.failures.clear();
    s.calls.clear();
    s.objects.clear();
    s.created.clear();
    s.atUninitialize = nullptr;
    // Walks a copy, since FreeBstr erases from the set and would invalidate the iterator.
    for (BSTR b : std::set<BSTR>(s.liveBstrs)) FreeBstr(b);
    apartmentDepth = 0;
    apartmentMultithreaded = false;
  });
  return true;
}();

}  // namespace

// A step can have failures on several calls; setting the same call again replaces the code. Calls
// count from 1, so an nth of 0 matches none.
void FailComStep(ComStep step, HRESULT code, int nth) { State().failures[step][nth] = code; }

void SetWmiObjects(std::vector<WmiObject> objects) { State().objects = std::move(objects); }

// One object per value, in the given order, each with just this property.
std::vector<WmiObject> ObjectsWith(const std::wstring& property, const std::vector<std::wstring>& values) {
  std::vector<WmiObject> out;
  for (const auto& v : values) out.push_back({{property, WmiValue::Str(v)}});
  return out;
}

std::vector<std::string> LiveComObjects() {
  std::vector<std::string> names;
  for (const auto& o : State().created) {
    if (o->refs() > 0) names.push_back(o->name());
  }
  return names;
}

// Strings handed out by Get count too, until their variants are cleared.
int LiveBstrs() { return static_cast<int>(State().liveBstrs.size()); }
int ApartmentDepth() { return apartmentDepth; }

void AtCoUninitialize(std::function<void()> hook) { State().atUninitialize = std::move(hook); }

}  // namespace scripted

// ---- the Windows calls

using scripted::ComStep;

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  scripted::Record("CoInitializeEx reserved=" + scripted::Set(reserved) + " coinit=" + std::to_string(coInit));
  // A scripted failure leaves the depth alone, so the caller owes no CoUninitialize for it.
  const HRESULT failure = scripted::Scripted(ComStep::CoInitializeEx);
  if (FAILED(failure)) return failure;
  const bool multithreaded = (coInit & COINIT_APARTMENTTHREADED) == 0;
  // A repeat in the same mode returns S_FALSE yet deepens the apartment, so two calls need two
  // CoUninitialize calls. The other mode is refused and changes nothing.
  if (scripted::apartmentDepth > 0) {
    if (scripted::apartmentMultithreaded != multithreaded) return RPC_E_CHANGED_MODE;
    ++scripted::apartmentDepth;
    return S_FALSE;
  }
  scripted::apartmentDepth = 1;
  scripted::apartmentMultithreaded = multithreaded;
  return S_OK;
}

void CoUninitialize() {
  scripted::Record("CoUninitialize");
  if (scripted::apartmentDepth > 0) --scripted::apartmentDepth;
  // Runs after the depth has dropped, at each call until a reset or another hook replaces it.
  if (scripted::State().atUninitialize) scripted::State().atUninitialize();
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID iid, LPVOID* object) {
  scripted::Record("CoCreateInstance " + scripted::GuidText(clsid) + " outer=" + scripted::Set(outer) +
                   " ctx=" + std::to_string(clsContext) + " " + scripted::GuidText(iid));
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const HRESULT failure = scripted::Scripted(ComStep::CoCreateInstance);
  if (FAILED(failure)) return failure;
  if (scripted::apartmentDepth == 0) return CO_E_NOTINITIALIZED;
  if (clsid != CLSID_WbemLocator) return REGDB_E_CLASSNOTREG;
  // The cast below selects the IWbemLocator part of the object; a void pointer carries no type by
  // which the caller could adjust the address.
  if (iid != IID_IWbemLocator) return E_NOINTERFACE;
  *object = static_cast<IWbemLocator*>(scripted::Object::Make("locator", nullptr));
  return S_OK;
}

HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authnSvc, DWORD authzSvc, OLECHAR* serverPrincName,
                          DWORD authnLevel, DWORD impLevel, RPC_AUTH_IDENTITY_HANDLE authInfo, DWORD capabilities) {
  scripted::Record("CoSetProxyBlanket " + scripted::ObjectName(proxy) + " authn=" + std::to_string(authnSvc) +
                   " authz=" + std::to_string(authzSvc) + " principal=" + scripted::Set(serverPrincName) +
                   " level=" + std::to_string(authnLevel) + " imp=" + std::to_string(impLevel) +
                   " identity=" + scripted::Set(authInfo) + " caps=" + std::to_string(capabilities));
  // The arguments are only logged, and a scripted code is returned as it is.
  return scripted::Scripted(ComStep::CoSetProxyBlanket);
}

BSTR SysAllocString(const OLECHAR* text) {
  const HRESULT failure = scripted::Scripted(ComStep::SysAllocString);
  if (FAILED(failure) || text == nullptr) {
    scripted::Record("SysAllocString " + scripted::Text(text) + " failed");
    return nullptr;
  }
  scripted::Record("SysAllocString " + scripted::Text(text));
  return scripted::NewBstr(text);
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // The copy supplies the terminator that the caller's text may lack. Going through SysAllocString
  // makes this count as a call of the same step.
  std::wstring copy = text != nullptr ? std::wstring(text, length) : std::wstring(length, L'\0');
  return SysAllocString(copy.c_str());
}

void SysFreeString(BSTR text) {
  if (text == nullptr) {
    scripted::Record("SysFreeString null");
    return;
  }
  // Checked before the text is logged, because logging reads the characters.
  if (!scripted::IsBstr(text)) {
    scripted::Record("SysFreeString invalid");
    return;
  }
  scripted::Record("SysFreeString " + scripted::Text(text));
  scripted::FreeBstr(text);
}

UINT SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes = 0;
  // Reads the prefix NewBstr wrote, so the pointer must be a live COM string: 12 bytes of 4-byte
  // characters give 3.
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(OLECHAR);
}

void VariantInit(VARIANT* value) {
  scripted::Record("VariantInit");
  value->vt = VT_EMPTY;
  value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
}

HRESULT VariantClear(VARIANT* value) {
  scripted::Record("VariantClear vt=" + std::to_string(value->vt));
  // A string that is not live is logged and left alone. The type becomes VT_EMPTY either way, so
  // clearing the same variant again frees nothing.
  if (value->vt == VT_BSTR && value->bstrVal != nullptr && !scripted::FreeBstr(value->bstrVal)) {
    scripted::Record("VariantClear invalid bstr");
  }
  value->vt = VT_EMPTY;
  return S_OK;
}
