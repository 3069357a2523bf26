// Query texts built to exhaust the stand-in layer's WQL evaluator: deep
// nesting and very long condition chains. Its parser, its evaluation and
// the destruction of its condition tree all recurse, so such texts once
// overflowed the stack; they are now refused as invalid queries, while
// texts of ordinary depth and size are still answered. The bounds are the
// stand-in layer's own (Wine's WMI has others).
#include <gtest/gtest.h>

#include <string>

#include "platform/windows_api.h"

namespace {

class WqlHostileText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), 0);
    IWbemLocator* locator = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<LPVOID*>(&locator)),
              S_OK);
    BSTR path = SysAllocString(L"ROOT\\CimV2");
    ASSERT_EQ(locator->ConnectServer(path, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services_), S_OK);
    SysFreeString(path);
    locator->Release();
  }
  void TearDown() override {
    if (services_ != nullptr) services_->Release();
    CoUninitialize();
  }

  // The query's status; *count is the number of objects it gives.
  HRESULT Query(const std::wstring& text, int* count) {
    BSTR language = SysAllocString(L"WQL");
    BSTR query = SysAllocString(text.c_str());
    IEnumWbemClassObject* enumerator = nullptr;
    const HRESULT hr = services_->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                            nullptr, &enumerator);
    SysFreeString(query);
    SysFreeString(language);
    *count = 0;
    if (FAILED(hr)) {
      EXPECT_EQ(enumerator, nullptr);
      return hr;
    }
    for (;;) {
      IWbemClassObject* object = nullptr;
      ULONG returned = 0;
      if (FAILED(enumerator->Next(static_cast<LONG>(WBEM_INFINITE), 1, &object, &returned)) || returned == 0) break;
      ++*count;
      object->Release();
    }
    enumerator->Release();
    return hr;
  }

  IWbemServices* services_ = nullptr;
};

const std::wstring kSelect = L"SELECT * FROM Win32_BaseBoard WHERE ";
const std::wstring kAlways = L"(Product IS NULL OR Product IS NOT NULL)";

std::wstring Repeat(const std::wstring& text, size_t times) {
  std::wstring out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::wstring Nested(size_t depth) { return kSelect + Repeat(L"(", depth) + kAlways + Repeat(L")", depth); }
std::wstring Negated(size_t times) { return kSelect + Repeat(L"NOT NOT ", times / 2) + kAlways; }
std::wstring Chain(const wchar_t* joiner, size_t terms) {
  return kSelect + kAlways + Repeat(std::wstring(L" ") + joiner + L" " + kAlways, terms - 1);
}

TEST_F(WqlHostileText, DeepOrLongConditionsAreRefusedOrdinaryOnesAnswered) {
  int all = -1;
  ASSERT_EQ(Query(L"SELECT * FROM Win32_BaseBoard", &all), S_OK);
  struct Case {
    const char* name;
    std::wstring text;
    bool answered;
  };
  const Case cases[] = {
      {"20 nested parentheses", Nested(20), true},
      {"20 negations", Negated(20), true},
      {"100 terms joined by OR", Chain(L"OR", 100), true},
      {"100 terms joined by AND", Chain(L"AND", 100), true},
      {"100,000 nested parentheses", Nested(100000), false},
      {"100,000 negations", Negated(100000), false},
      {"300,000 terms joined by OR", Chain(L"OR", 300000), false},
      {"300,000 terms joined by AND", Chain(L"AND", 300000), false},
  };
  for (const Case& c : cases) {
    int count = -1;
    const HRESULT hr = Query(c.text, &count);
    if (c.answered) {
      EXPECT_EQ(hr, S_OK) << c.name;
      EXPECT_EQ(count, all) << c.name << ": the condition holds for every object";
    } else {
      EXPECT_EQ(hr, WBEM_E_INVALID_QUERY) << c.name;
    }
  }
}

}  // namespace
