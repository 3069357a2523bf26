// The hardware address of the first network adapter whose address is six
// bytes long, as text: six upper-case hexadecimal pairs joined by "-".
#pragma once

#include <string>

// True: `out` now holds the 17-character address text. False: no adapter
// qualified or a step failed, and `out` is left as it was.
bool FirstAdapterMac(std::string& out);
