// Scripted COM and WMI: which step fails with which status, and which
// objects a query's enumeration hands back with which property values, set
// per test. Apartments behave as COM's do (S_OK, S_FALSE for a repeat,
// RPC_E_CHANGED_MODE across kinds) unless a step is scripted to fail.
//
// Log entries, in call order:
//   "CoInitializeEx reserved=<null|set> coinit=<n>"      "CoUninitialize"
//   "CoCreateInstance <clsid> outer=<null|set> ctx=<n> <iid>"
//   "ConnectServer <namespace> <bstr|not-bstr> user=<null|set> password=<null|set>
//    locale=<null|set> flags=<n> authority=<null|set> context=<null|set>"
//   "CoSetProxyBlanket <object> authn=<n> authz=<n> principal=<null|set>
//    level=<n> imp=<n> identity=<null|set> caps=<n>"
//   "ExecQuery <language> <query> <bstr|not-bstr> flags=0x<hex> context=<null|set>"
//     (<bstr> only when both texts are live COM strings)
//   "Next timeout=0x<hex> count=<n>"
//   "Get <object> <property> flags=<n> type=<null|set> flavor=<null|set>"
//   "SysAllocString <text>" ("... failed" when scripted to fail)
//   "SysFreeString <text>" / "SysFreeString null" / "SysFreeString invalid"
//   "VariantInit"   "VariantClear vt=<n>"
//   "AddRef <object>"   "Release <object>" ("... over-released" past zero)
// Objects are named "locator", "services", "enumerator", and "object<k>"
// for the k-th object of the list (from 1). GUIDs are written in upper case
// in braces; texts as ASCII (other characters as \u{XXXX}).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "scripted_platform.h"

namespace scripted {

enum class ComStep {
  CoInitializeEx,
  CoCreateInstance,
  ConnectServer,
  CoSetProxyBlanket,
  ExecQuery,
  Next,
  Get,
  SysAllocString,
};

// The nth call of `step` since the last reset (1-based) fails with `code`
// (SysAllocString returns null instead; Next hands back no object).
void FailComStep(ComStep step, HRESULT code, int nth = 1);

// A property value as Get hands it back.
struct WmiValue {
  // NullText: VT_BSTR with a null pointer, COM's other form of the empty string.
  enum Kind { Text, Null, Integer, NullText } kind = Null;
  std::wstring text;
  LONG number = 0;

  static WmiValue Str(std::wstring text) { return {Text, std::move(text), 0}; }
  static WmiValue None() { return {Null, L"", 0}; }
  static WmiValue Int(LONG number) { return {Integer, L"", number}; }
  static WmiValue NullStr() { return {NullText, L"", 0}; }
};
using WmiObject = std::vector<std::pair<std::wstring, WmiValue>>;

// What the enumeration of any query hands back, in order (default: none).
void SetWmiObjects(std::vector<WmiObject> objects);
// A list of objects with one property each, all of them text.
std::vector<WmiObject> ObjectsWith(const std::wstring& property, const std::vector<std::wstring>& values);

// COM objects whose reference count is above zero, by name, in creation order.
std::vector<std::string> LiveComObjects();
// COM strings allocated (by SysAllocString or handed out in a variant) and
// not yet freed.
int LiveBstrs();
// Initialisations of the calling thread's apartment not yet balanced.
int ApartmentDepth();

// Runs `hook` inside every CoUninitialize, after it is logged (a test can
// see there what has reached standard output by then).
void AtCoUninitialize(std::function<void()> hook);

}  // namespace scripted
