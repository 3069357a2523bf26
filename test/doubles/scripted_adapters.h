// Scripted IP Helper: the adapter list and what each GetAdaptersAddresses
// call answers.
//
// Each call is logged as
//   "GetAdaptersAddresses family=<f> flags=<f> reserved=<null|set> size=<n>"
// with the size the caller passed in, and kept, with the buffer and the
// result, in AdapterCalls().
#pragma once

#include <cstdint>
#include <vector>

#include "scripted_platform.h"

namespace scripted {

struct AdapterEntry {
  ULONG addressLength = 6;                 // PhysicalAddressLength
  std::vector<BYTE> address;               // up to 8 bytes of PhysicalAddress
  ULONG ifType = IF_TYPE_ETHERNET_CSMACD;  // not for the reader to look at
  IF_OPER_STATUS operStatus = IfOperStatusUp;
};

// How one call answers.
struct AdapterReply {
  enum Kind {
    kAsPlatform,  // as the platform would, for the list as it stands
    kSuccess,     // 0 and the list written (the test makes sure it fits)
    kOverflow,    // ERROR_BUFFER_OVERFLOW, `size` (or, when 0, the size the list needs) written back
    kCode,        // `code`, nothing written
  };
  Kind kind = kAsPlatform;
  ULONG size = 0;
  ULONG code = 0;
  bool replaceList = false;  // install `list` before answering (the list changed)
  std::vector<AdapterEntry> list;

  static AdapterReply AsPlatform() { return {}; }
  static AdapterReply Success() { return Make(kSuccess, 0, 0); }
  static AdapterReply Overflow(ULONG size = 0) { return Make(kOverflow, size, 0); }
  static AdapterReply Code(ULONG code) { return Make(kCode, 0, code); }
  AdapterReply Then(std::vector<AdapterEntry> newList) const {
    AdapterReply r = *this;
    r.replaceList = true;
    r.list = std::move(newList);
    return r;
  }

 private:
  static AdapterReply Make(Kind kind, ULONG size, ULONG code) {
    AdapterReply r;
    r.kind = kind;
    r.size = size;
    r.code = code;
    return r;
  }
};

struct AdapterCall {
  ULONG family;
  ULONG flags;
  void* reserved;
  void* buffer;
  ULONG sizeIn;   // *size when called
  ULONG result;
  ULONG sizeOut;  // *size on return
};

void SetAdapters(std::vector<AdapterEntry> list);
// Replies for the next calls, in order; calls beyond them answer as the
// platform would.
void ScriptAdapterReplies(std::vector<AdapterReply> replies);
const std::vector<AdapterCall>& AdapterCalls();
// Bytes a list of `entries` adapters takes.
ULONG AdapterListSize(size_t entries);

}  // namespace scripted
