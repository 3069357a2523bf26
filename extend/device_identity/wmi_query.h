// The constant table of WMI property queries and the runner that executes
// one row of it against the local "ROOT\CimV2" namespace.
#pragma once

#include <cstdint>

#include "platform/windows_api.h"

// Index of a row of WmiQueryTable; valid values are 0 to 6.
typedef int32_t WmiQueryKind;
enum : WmiQueryKind {
  WmiAdapterPermanentMac = 0,
  WmiDiskSerial = 1,
  WmiBoardSerial = 2,
  WmiProcessorId = 3,
  WmiSystemUuid = 4,
  WmiBoardProduct = 5,
  WmiAdapterMac = 6,
};

struct WmiQueryRow {
  const char* query;        // WQL text, ASCII
  const wchar_t* property;  // property read from every object returned
};

constexpr int kWmiQueryRowCount = 7;
extern const WmiQueryRow WmiQueryTable[kWmiQueryRowCount];

// One value: a NUL-terminated text of at most 127 wide characters.
constexpr uint32_t kWmiValueSlotChars = 128;
typedef wchar_t WmiValueSlot[kWmiValueSlotChars];

// Runs row `kind`. With `slots`, copies the row's property of up to
// `maxRows` objects into consecutive slots (cleaned up per row) and returns
// how many were kept; without, returns how many objects the query gives.
// -1: kind outside the table; -2: COM, locator, connection or proxy security
// failed; -3: the query or the enumeration failed.
int32_t RunWmiQuery(WmiQueryKind kind, WmiValueSlot* slots, int32_t maxRows);
