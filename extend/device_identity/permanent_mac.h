// The permanent (factory) hardware address of the adapter that a PNP device
// identifier names, asked of its NDIS driver, as upper-case hexadecimal text.
#pragma once

#include <cstdint>

// `pnpId` is read completely before `dest` is written, so both may be the
// same buffer. Non-zero on success (dest holds the text); 0 when the device
// cannot be opened or queried (dest untouched).
int PermanentMacFromPnpId(const wchar_t* pnpId, wchar_t* dest, uint32_t capacity);
