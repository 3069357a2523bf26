// The stand-in layer's WQL evaluator on any query text: the parser either
// refuses the text or gives a query whose condition can be evaluated
// against any object; through the COM surface (IWbemServices::ExecQuery on
// the real layer, with this machine's classes) every text is answered with
// an enumerator or refused with a failure code and no enumerator, and the
// answer can be enumerated and read to its end. Nothing may crash, and no
// text may take long (libFuzzer's -timeout catches a hang).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/linux/wql.h"
#include "platform/windows_api.h"

namespace wql = linux_layer::wql;

namespace {

void Expect(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "wql_fuzz: %s\n", what);
    abort();
  }
}

IWbemServices* services = nullptr;

void Connect() {
  Expect(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)), "CoInitializeEx");
  IWbemLocator* locator = nullptr;
  Expect(SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                    reinterpret_cast<void**>(&locator))),
         "CoCreateInstance");
  BSTR path = SysAllocString(L"ROOT\\CimV2");
  Expect(SUCCEEDED(locator->ConnectServer(path, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)),
         "ConnectServer");
  SysFreeString(path);
  locator->Release();
}

// Through the COM surface, as a caller of the layer sees it.
void RunThroughServices(const std::wstring& text, const wql::Query* parsed) {
  BSTR language = SysAllocString(L"WQL");
  BSTR query = SysAllocString(text.c_str());
  IEnumWbemClassObject* enumerator = reinterpret_cast<IEnumWbemClassObject*>(1);
  const HRESULT hr = services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                         nullptr, &enumerator);
  SysFreeString(query);
  SysFreeString(language);
  if (FAILED(hr)) {
    Expect(enumerator == nullptr, "a refused query leaves an enumerator");
    return;
  }
  Expect(enumerator != nullptr, "an answered query has no enumerator");
  Expect(parsed != nullptr || text.find(L'\0') != std::wstring::npos, "the service answers text the parser refuses");
  for (int objects = 0; objects < 10000; ++objects) {
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    const HRESULT next = enumerator->Next(WBEM_INFINITE, 1, &object, &returned);
    Expect(SUCCEEDED(next), "Next fails on an answered query");
    if (returned == 0) break;
    Expect(object != nullptr, "Next hands back a null object");
    if (parsed != nullptr) {
      for (const std::wstring& name : parsed->properties()) {
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(object->Get(name.c_str(), 0, &value, nullptr, nullptr))) {
          Expect(value.vt == VT_BSTR || value.vt == VT_NULL, "a property is neither text nor null");
        }
        VariantClear(&value);
      }
    }
    object->Release();
  }
  enumerator->Release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Connect();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Layout: the query text first; from the end, a mode byte, a count and
  // that many bytes of property values.
  FuzzedDataProvider in(data, size);
  const uint8_t mode = in.ConsumeIntegral<uint8_t>();
  // Property values for the evaluator: null or a text, chosen per name.
  std::string values;
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 64); n > 0; --n) values += in.ConsumeIntegral<char>();
  // The query: one character per byte (Latin-1), or two bytes per character.
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  std::wstring text;
  if (mode & 1) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
  } else {
    for (unsigned char c : bytes) text += static_cast<wchar_t>(c);
  }

  wql::Query query;
  const bool parsed = wql::Parse(text, &query);
  if (parsed) {
    auto read = [&values](const std::wstring& name) -> std::optional<std::wstring> {
      const size_t h = std::hash<std::wstring>()(name);
      if (values.empty() || (h & 3) == 0) return std::nullopt;
      const size_t from = h % values.size();
      std::wstring value;
      for (size_t i = from; i < values.size(); ++i) value += static_cast<wchar_t>(static_cast<unsigned char>(values[i]));
      return value;
    };
    const bool first = query.Matches(read);
    Expect(query.Matches(read) == first, "the same object matches once and not again");
  }
  // The real layer reads this machine's sources for each answered query:
  // not for every input, to keep the rate up.
  if ((mode & 6) == 0) RunThroughServices(text, parsed ? &query : nullptr);
  return 0;
}
