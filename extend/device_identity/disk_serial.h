// Clean-up of a fixed disk's serial number, in place: a serial of exactly
// 40 hexadecimal digits is decoded into the 20 characters it encodes, then
// the characters of each adjacent pair are exchanged and spaces removed.
#pragma once

#include <cstdint>

// `capacity` is the size of the text's buffer in wide characters; it bounds
// the writing back of decoded characters. Always returns 1.
int NormalizeDiskSerial(wchar_t* text, uint32_t capacity);
