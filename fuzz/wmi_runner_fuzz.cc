// RunWmiQuery through the scripted platform, on any row, row limit and
// mode, any list of objects (property values of any length and content,
// null, integers, missing), a failure of any COM step, and for the adapter
// row any driver answers. The runner must give the result and the slot
// texts that a plain simulation of its rules gives, write no slot beyond
// the one after the last counted row (the slots are one heap block of
// exactly the row limit's size), and leave no COM object, COM string,
// apartment, heap block or device handle behind.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device_identity/wmi_query.h"
#include "doubles/scripted_com.h"
#include "doubles/scripted_deviceio.h"
#include "doubles/scripted_platform.h"
#include "references.h"

namespace {

void Expect(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "wmi_runner_fuzz: %s\n", what);
    abort();
  }
}

const wchar_t* const kProperty[] = {L"PNPDeviceID", L"SerialNumber", L"SerialNumber", L"ProcessorId",
                                    L"UUID",        L"Product",      L"MACAddress"};

struct Candidate {
  enum Kind { Text, Null, Integer, Missing } kind = Text;
  std::wstring text;
  bool deviceAnswers = false;  // adapter row: the driver answers this value's path
  std::vector<BYTE> bytes;
  DWORD returned = 0;
};

wchar_t NextChar(FuzzedDataProvider& in) {
  static const wchar_t kAlphabet[] = L"0123456789ABCDEFabcdef  ::\\\\&_#PCIROOTVEN%GZ-\t\u00e9\u4e2d";
  const uint8_t pick = in.ConsumeIntegral<uint8_t>();
  if (pick == 0xFF) return L'\0';  // a NUL inside the value
  if (pick >= 0xF0) return static_cast<wchar_t>(in.ConsumeIntegralInRange<uint32_t>(1, 0x10FFFF));
  return kAlphabet[pick % (sizeof kAlphabet / sizeof kAlphabet[0] - 1)];
}

std::wstring Hex(const std::vector<BYTE>& bytes, size_t count) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text;
  for (size_t i = 0; i < count; ++i) {
    const BYTE b = i < bytes.size() ? bytes[i] : 0;
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// The row's clean-up of a value as the rules give it; false when the value
// is not counted.
bool CleanUp(WmiQueryKind kind, const Candidate& c, std::wstring* slot) {
  switch (kind) {
    case WmiAdapterPermanentMac: {
      if (!c.deviceAnswers) return false;
      const size_t count = c.returned < 8 ? c.returned : 8;
      *slot = Hex(c.bytes, count);
      return true;
    }
    case WmiDiskSerial:
      *slot = reference::DiskSerialReference(*slot, kWmiValueSlotChars);
      return true;
    default: {
      const wchar_t unwanted = kind == WmiAdapterMac ? L':' : L' ';
      std::wstring kept;
      for (wchar_t ch : *slot) {
        if (ch != unwanted) kept += ch;
      }
      *slot = kept;
      return true;
    }
  }
}

// The value as it reaches the slot: up to its first NUL, at most 127
// characters.
std::wstring Stored(const std::wstring& text) {
  std::wstring s = text.substr(0, text.find(L'\0'));
  if (s.size() > kWmiValueSlotChars - 1) s.resize(kWmiValueSlotChars - 1);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const WmiQueryKind kind = in.ConsumeIntegralInRange<int32_t>(-1, 7);
  const bool slotMode = in.ConsumeIntegralInRange<int>(0, 7) != 0;
  const int32_t maxRows = in.ConsumeIntegralInRange<int32_t>(-2, 12);
  // At most one failing step: which one, and on which of its calls.
  const int failing = in.ConsumeIntegralInRange<int>(0, 15);
  const int nth = in.ConsumeIntegralInRange<int>(1, 4);
  const HRESULT code = static_cast<HRESULT>(0x80040000u | in.ConsumeIntegral<uint16_t>());

  std::vector<Candidate> candidates(in.ConsumeIntegralInRange<size_t>(0, 14));
  for (Candidate& c : candidates) {
    c.kind = static_cast<Candidate::Kind>(in.ConsumeIntegralInRange<int>(0, 7) % 4 == 3 ? 3 : in.ConsumeIntegralInRange<int>(0, 9) < 8 ? 0 : in.ConsumeIntegralInRange<int>(1, 2));
    const size_t length = in.ConsumeIntegralInRange<size_t>(0, 200);
    for (size_t i = 0; i < length && in.remaining_bytes() > 0; ++i) c.text += NextChar(in);
    c.deviceAnswers = in.ConsumeBool();
    c.bytes = in.ConsumeBytes<BYTE>(in.ConsumeIntegralInRange<size_t>(0, 8));
    c.returned = in.ConsumeBool() ? static_cast<DWORD>(c.bytes.size()) : in.ConsumeIntegralInRange<DWORD>(0, 40);
  }

  scripted::ResetAll();
  std::vector<scripted::WmiObject> objects;
  for (const Candidate& c : candidates) {
    scripted::WmiObject object;
    const std::wstring name = kind >= 0 && kind < kWmiQueryRowCount ? kProperty[kind] : L"UUID";
    switch (c.kind) {
      case Candidate::Text: object.push_back({name, scripted::WmiValue::Str(c.text)}); break;
      case Candidate::Null: object.push_back({name, scripted::WmiValue::None()}); break;
      case Candidate::Integer: object.push_back({name, scripted::WmiValue::Int(42)}); break;
      case Candidate::Missing: object.push_back({L"Other", scripted::WmiValue::Str(c.text)}); break;
    }
    objects.push_back(object);
    if (kind == WmiAdapterPermanentMac && c.kind == Candidate::Text && c.deviceAnswers) {
      scripted::AnswerDeviceWithCount(reference::NdisDevicePath(Stored(c.text)), c.bytes, c.returned);
    }
  }
  scripted::SetWmiObjects(objects);
  using scripted::ComStep;
  const ComStep steps[] = {ComStep::CoInitializeEx, ComStep::CoCreateInstance, ComStep::ConnectServer,
                           ComStep::CoSetProxyBlanket, ComStep::ExecQuery, ComStep::Next, ComStep::Get,
                           ComStep::SysAllocString};
  const bool fails = failing < 8 && !(steps[failing] == ComStep::SysAllocString && nth > 3);
  if (fails) scripted::FailComStep(steps[failing], code, nth);
  // Two values that reach the adapter row's finisher may name the same
  // device path ("#" and "\\" give the same one): the path answers when any
  // of them says so, with the last answer set for it.
  if (kind == WmiAdapterPermanentMac) {
    std::vector<Candidate> answered = candidates;
    for (size_t i = 0; i < candidates.size(); ++i) {
      for (size_t j = 0; j < candidates.size(); ++j) {
        if (candidates[i].kind == Candidate::Text && candidates[j].kind == Candidate::Text &&
            candidates[j].deviceAnswers &&
            reference::NdisDevicePath(Stored(candidates[i].text)) ==
                reference::NdisDevicePath(Stored(candidates[j].text))) {
          answered[i].deviceAnswers = true;
          answered[i].bytes = candidates[j].bytes;
          answered[i].returned = candidates[j].returned;
        }
      }
    }
    candidates = answered;
  }

  // The simulation.
  int32_t expected;
  std::vector<std::wstring> rows;
  const bool setUpFails = fails && nth == 1 &&
                          (steps[failing] == ComStep::CoInitializeEx || steps[failing] == ComStep::CoCreateInstance ||
                           steps[failing] == ComStep::ConnectServer || steps[failing] == ComStep::CoSetProxyBlanket);
  if (kind < 0 || kind >= kWmiQueryRowCount) {
    expected = -1;
  } else if (setUpFails) {
    expected = -2;
  } else if ((fails && nth == 1 && steps[failing] == ComStep::ExecQuery) ||
             (fails && steps[failing] == ComStep::SysAllocString)) {
    expected = -3;
  } else {
    expected = 0;
    int nextCalls = 0, getCalls = 0;
    for (size_t i = 0;; ++i) {
      if (slotMode && expected >= maxRows) break;
      ++nextCalls;
      if (fails && steps[failing] == ComStep::Next && nth == nextCalls) {
        expected = -3;
        break;
      }
      if (i >= candidates.size()) break;
      if (!slotMode) {
        ++expected;
        continue;
      }
      ++getCalls;
      const Candidate& c = candidates[i];
      const bool getFails = fails && steps[failing] == ComStep::Get && nth == getCalls;
      if (getFails || c.kind != Candidate::Text) continue;
      std::wstring slot = Stored(c.text);
      if (CleanUp(kind, c, &slot)) {
        rows.push_back(slot);
        ++expected;
      }
    }
  }

  const size_t slotCount = maxRows > 0 ? static_cast<size_t>(maxRows) : 1;
  std::unique_ptr<WmiValueSlot[]> slots(new WmiValueSlot[slotCount]);
  for (size_t s = 0; s < slotCount; ++s) {
    for (size_t k = 0; k < kWmiValueSlotChars; ++k) slots[s][k] = static_cast<wchar_t>(0x2400 + k);
  }
  const int32_t result = RunWmiQuery(kind, slotMode ? slots.get() : nullptr, maxRows);

  if (result != expected) {
    fprintf(stderr, "kind %d, %s mode, maxRows %d, failing step %d (nth %d), %zu objects: result %d, expected %d\n",
            kind, slotMode ? "slot" : "count-only", maxRows, fails ? failing : -1, nth, candidates.size(), result,
            expected);
    for (const std::string& entry : scripted::Log()) fprintf(stderr, "  %s\n", entry.c_str());
  }
  Expect(result == expected, "result differs from the simulation");
  if (slotMode && result > 0) {
    Expect(static_cast<size_t>(result) == rows.size(), "rows counted");
    for (int32_t r = 0; r < result; ++r) {
      const size_t length = wcsnlen(slots[r], kWmiValueSlotChars);
      Expect(length < kWmiValueSlotChars, "a slot is not terminated");
      Expect(std::wstring(slots[r], length) == rows[r], "a slot's text differs from the simulation");
    }
  }
  const size_t firstUntouched = (slotMode && result >= 0) ? static_cast<size_t>(result) + 1 : (slotMode ? slotCount : 0);
  for (size_t s = slotMode ? firstUntouched : 0; s < slotCount; ++s) {
    for (size_t k = 0; k < kWmiValueSlotChars; ++k) {
      Expect(slots[s][k] == static_cast<wchar_t>(0x2400 + k), "a slot beyond the next one was written");
    }
  }
  Expect(scripted::LiveComObjects().empty(), "a COM object is left");
  Expect(scripted::LiveBstrs() == 0, "a COM string is left");
  Expect(scripted::ApartmentDepth() == 0, "COM is left initialised");
  Expect(scripted::LiveBlocks() == 0, "a heap block is left");
  Expect(scripted::OpenHandles().empty(), "a device handle is left open");
  for (const std::string& entry : scripted::Log()) {
    Expect(entry.find("invalid") == std::string::npos && entry.find("over-released") == std::string::npos,
           "a call on an invalid handle, string or object");
  }
  return 0;
}
