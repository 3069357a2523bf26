// The machine's system UUID as WMI reports it (Win32_ComputerSystemProduct,
// property UUID), or "11111" when it cannot be read.
#pragma once

#include <string>

std::wstring ReadMachineUuid();
