// The one door from the device-identity readers to the operating system.
//
// The readers are written against the Windows API names and semantics. On
// Windows this header pulls in the SDK; on Linux it pulls in the
// project's own stand-in for exactly the calls the readers make (see
// platform/linux/). Nothing outside this folder tests the operating system.
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>
#include <winioctl.h>  // CTL_CODE, which ntddndis.h builds its control codes with
#include <ntddndis.h>
#include <strsafe.h>

#else

#include "linux/win_types.h"
#include "linux/win_heap.h"
#include "linux/win_strsafe.h"
#include "linux/win_codepage.h"
#include "linux/win_iphlpapi.h"
#include "linux/win_com.h"
#include "linux/win_wmi.h"
#include "linux/win_deviceio.h"
#include "linux/win_process.h"
#include "linux/win_guid.h"

#endif
