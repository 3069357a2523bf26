// Stands in for the SDK's delayimp.h: mingw-w64's (found after Wine's headers), which names Windows' BOOL as WINBOOL.
#pragma once
#include <windows.h>
typedef BOOL WINBOOL;
#include_next <delayimp.h>
