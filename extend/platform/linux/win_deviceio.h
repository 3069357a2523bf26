// Device input and output of the stand-in layer: opening an adapter's NDIS
// device interface by its device path and asking its driver for the
// permanent hardware address, as the readers do on Windows.
//
// A device path is "\\.\" followed by the adapter's PNP device identifier
// with every backslash turned into "#", followed by
// "#{ad498944-762f-11d0-8dcb-00c04fc3358c}" (the NDIS LAN device class),
// compared without regard to case ("\\?\" serves as the prefix as well).
// On Linux the adapter is a network interface of /sys/class/net (see
// net_adapters.h); the driver query is ethtool's permanent-address request.
#pragma once

#include "win_types.h"

// Access rights, share modes and creation dispositions of CreateFileW.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

// Opening a device can be refused.
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5L
#endif

// The NDIS statistics query and the object identifiers it answers.
#define IOCTL_NDIS_QUERY_GLOBAL_STATS 0x00170002u
#define OID_802_3_PERMANENT_ADDRESS 0x01010101u

// The layer takes no security attributes and does no overlapped I/O: both
// pointers must be null. Only declared here, so that the process concern
// may give the records their members.
struct _SECURITY_ATTRIBUTES;
struct _OVERLAPPED;

// Opens the NDIS device interface of an adapter. Only OPEN_EXISTING of an
// adapter's device path succeeds; anything else gives INVALID_HANDLE_VALUE
// and the last error ERROR_FILE_NOT_FOUND (ERROR_INVALID_PARAMETER for a
// null path or another disposition). The handle is closed with CloseHandle.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, struct _SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

// IOCTL_NDIS_QUERY_GLOBAL_STATS with a 4-byte OID_802_3_PERMANENT_ADDRESS
// input answers the adapter's permanent address (its length in bytes in
// *bytesReturned). An adapter without one (the kernel knows none, or only
// the all-zero address) fails with ERROR_NOT_SUPPORTED, as does any other
// OID; an output buffer too small for the address fails with
// ERROR_INSUFFICIENT_BUFFER; another control code, a bad handle or a
// missing argument fails with ERROR_INVALID_PARAMETER / ERROR_INVALID_HANDLE.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, struct _OVERLAPPED* overlapped);
