#include "device_identity/machine_uuid.h"

#include <cstdio>

#include "device_identity/wmi_query.h"

namespace {

constexpr int32_t kUuidSlots = 10;
constexpr size_t kUuidMaxChars = 64;

}  // namespace

std::wstring ReadMachineUuid() {
  WmiValueSlot slots[kUuidSlots];
  const int32_t result = RunWmiQuery(WmiSystemUuid, slots, kUuidSlots);
  std::printf("%d\n", static_cast<int>(result));
  std::fflush(stdout);

  // A failed query and a query that found no product object both give the
  // fallback, so the caller always has a text to digest.
  if (result <= 0) return L"11111";
  size_t length = 0;
  while (length < kUuidMaxChars && slots[0][length] != L'\0') ++length;
  return std::wstring(slots[0], length);
}
