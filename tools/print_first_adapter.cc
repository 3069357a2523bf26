// Prints the address text of the first adapter with a six-byte hardware
// address, or "none" when there is none. tools/test.sh runs it on Linux and
// under Wine and compares the two.
#include <cstdio>
#include <string>

#include "device_identity/adapter_address.h"

int main() {
  std::string text;
  if (!FirstAdapterMac(text)) text = "none";
  std::printf("%s\n", text.c_str());
  return 0;
}
