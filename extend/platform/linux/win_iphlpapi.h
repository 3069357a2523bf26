// IP Helper's adapter list (GetAdaptersAddresses) for the stand-in layer.
//
// The record has the field order, widths and alignment of the 64-bit
// Windows record, so it is 448 bytes long here as there: the readers size
// their first request by it. Only the fields this layer fills are given
// real types; pointers to address lists the layer never fills are kept as
// opaque pointers of the same width.
#pragma once

#include "win_types.h"

#ifndef AF_UNSPEC
#define AF_UNSPEC 0
#endif

#define MAX_ADAPTER_ADDRESS_LENGTH 8
#define MAX_DHCPV6_DUID_LENGTH 130

// Interface types (IfType) the layer reports.
#define IF_TYPE_OTHER 1
#define IF_TYPE_ETHERNET_CSMACD 6
#define IF_TYPE_SOFTWARE_LOOPBACK 24
#define IF_TYPE_TUNNEL 131

enum IF_OPER_STATUS {
  IfOperStatusUp = 1,
  IfOperStatusDown = 2,
  IfOperStatusTesting = 3,
  IfOperStatusUnknown = 4,
  IfOperStatusDormant = 5,
  IfOperStatusNotPresent = 6,
  IfOperStatusLowerLayerDown = 7,
};

struct SOCKET_ADDRESS {
  void* lpSockaddr;
  INT iSockaddrLength;
};

struct IP_ADAPTER_ADDRESSES {
  union {
    ULONGLONG Alignment;
    struct {
      ULONG Length;   // size of this record
      DWORD IfIndex;  // the interface index
    };
  };
  IP_ADAPTER_ADDRESSES* Next;  // the following adapter; null after the last
  CHAR* AdapterName;
  void* FirstUnicastAddress;
  void* FirstAnycastAddress;
  void* FirstMulticastAddress;
  void* FirstDnsServerAddress;
  WCHAR* DnsSuffix;
  WCHAR* Description;
  WCHAR* FriendlyName;
  BYTE PhysicalAddress[MAX_ADAPTER_ADDRESS_LENGTH];
  ULONG PhysicalAddressLength;  // how many bytes of PhysicalAddress are valid
  ULONG Flags;
  ULONG Mtu;
  ULONG IfType;
  IF_OPER_STATUS OperStatus;
  DWORD Ipv6IfIndex;
  ULONG ZoneIndices[16];
  void* FirstPrefix;
  ULONG64 TransmitLinkSpeed;
  ULONG64 ReceiveLinkSpeed;
  void* FirstWinsServerAddress;
  void* FirstGatewayAddress;
  ULONG Ipv4Metric;
  ULONG Ipv6Metric;
  ULONG64 Luid;
  SOCKET_ADDRESS Dhcpv4Server;
  uint32_t CompartmentId;
  GUID NetworkGuid;
  INT ConnectionType;
  INT TunnelType;
  SOCKET_ADDRESS Dhcpv6Server;
  BYTE Dhcpv6ClientDuid[MAX_DHCPV6_DUID_LENGTH];
  ULONG Dhcpv6ClientDuidLength;
  ULONG Dhcpv6Iaid;
  void* FirstDnsSuffix;
};
typedef IP_ADAPTER_ADDRESSES* PIP_ADAPTER_ADDRESSES;

static_assert(sizeof(void*) != 8 || sizeof(IP_ADAPTER_ADDRESSES) == 448,
              "the adapter record must have the 64-bit Windows layout");

// Writes the list of adapters into `addresses` (`*size` bytes long), linked
// through Next, in interface-index order. Returns 0 on success;
// ERROR_BUFFER_OVERFLOW with the size needed in `*size` when the buffer is
// too small (or null); ERROR_NO_DATA when there is no adapter;
// ERROR_INVALID_PARAMETER for a null size, a reserved argument that is not
// null or a family other than AF_UNSPEC. The entries carry no IP
// addresses, so `flags` (which chooses among those) changes nothing.
ULONG WINAPI GetAdaptersAddresses(ULONG family, ULONG flags, void* reserved, PIP_ADAPTER_ADDRESSES addresses,
                                  ULONG* size);
