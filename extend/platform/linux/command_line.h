// Windows command lines as the Windows C runtime splits them into
// arguments: the program name ends at the first blank outside quotes and
// takes no escapes; in later arguments 2n backslashes before a quote give n
// backslashes and open or close quoting, 2n+1 give n and a literal quote,
// and "" inside quotes is a literal quote.
#pragma once

#include <string>
#include <vector>

namespace linux_layer {

// The program name first, then each argument; always at least one entry
// (the program name, which may be empty).
std::vector<std::wstring> SplitCommandLine(const std::wstring& line);

}  // namespace linux_layer
