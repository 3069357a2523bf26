/*
 * Answers GetAdaptersAddresses from an adapter list and a queue of replies that a test sets
 * beforehand, both held in one shared state. A call with a size pointer takes the front reply,
 * lets it replace the list, and gets its result from Answer, which works on the list as it then
 * stands. A null size pointer is refused before the queue is touched, so it uses up no reply.
 * Refused or not, the call is logged and recorded.
 */
#include "scripted_adapters.h"

#include <cstring>
#include <deque>
#include <string>

namespace scripted {
namespace {

struct AdapterState {
  std::vector<AdapterEntry> list;
  std::deque<AdapterReply> replies;
  std::vector<AdapterCall> calls;
};
AdapterState& State() { return ResettableState<AdapterState>(); }

// Writes the list as linked records at the start of `buffer`.
void WriteList(const std::vector<AdapterEntry>& list, IP_ADAPTER_ADDRESSES* buffer) {
  // Fields not set below must read as zero or null. The buffer has to hold AdapterListSize bytes,
  // which Answer checks first.
  std::memset(buffer, 0, AdapterListSize(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    IP_ADAPTER_ADDRESSES& record = buffer[i];
    const AdapterEntry& entry = list[i];
    record.Length = sizeof(IP_ADAPTER_ADDRESSES);
    record.IfIndex = static_cast<DWORD>(i + 1);
    record.Next = i + 1 < list.size() ? &buffer[i + 1] : nullptr;
    // The copy is capped at the record's array, but the reported length is the entry's own: 6
    // address bytes with addressLength 8 read as those 6 and two zeros.
    const size_t n = entry.address.size() < MAX_ADAPTER_ADDRESS_LENGTH ? entry.address.size()
                                                                       : MAX_ADAPTER_ADDRESS_LENGTH;
    if (n > 0) std::memcpy(record.PhysicalAddress, entry.address.data(), n);
    record.PhysicalAddressLength = entry.addressLength;
    record.IfType = entry.ifType;
    record.OperStatus = entry.operStatus;
  }
}

ULONG Answer(const AdapterReply& reply, IP_ADAPTER_ADDRESSES* buffer, ULONG* size) {
  AdapterState& s = State();
  const ULONG needed = AdapterListSize(s.list.size());
  switch (reply.kind) {
    case AdapterReply::kAsPlatform:
      if (s.list.empty()) return ERROR_NO_DATA;
      if (buffer == nullptr || *size < needed) {
        *size = needed;
        return ERROR_BUFFER_OVERFLOW;
      }
      WriteList(s.list, buffer);
      return NO_ERROR;
    case AdapterReply::kSuccess:
      // A success that cannot be written is a mistake in the test, so it fails the test rather
      // than writing past the buffer.
      if (s.list.empty() || buffer == nullptr || *size < needed) {
        ADD_FAILURE() << "scripted GetAdaptersAddresses success for a list that is empty or does not fit in "
                      << *size << " bytes";
        return ERROR_GEN_FAILURE;
      }
      WriteList(s.list, buffer);
      return NO_ERROR;
    case AdapterReply::kOverflow:
      *size = reply.size != 0 ? reply.size : needed;
      return ERROR_BUFFER_OVERFLOW;
    case AdapterReply::kCode:
      return reply.code;
  }
  return ERROR_GEN_FAILURE;
}

}  // namespace

void SetAdapters(std::vector<AdapterEntry> list) { State().list = std::move(list); }

void ScriptAdapterReplies(std::vector<AdapterReply> replies) {
  State().replies.assign(replies.begin(), replies.end());
}

const std::vector<AdapterCall>& AdapterCalls() { return State().calls; }

ULONG AdapterListSize(size_t entries) { return static_cast<ULONG>(entries * sizeof(IP_ADAPTER_ADDRESSES)); }

}  // namespace scripted

ULONG WINAPI GetAdaptersAddresses(ULONG family, ULONG flags, void* reserved, PIP_ADAPTER_ADDRESSES addresses,
                                  ULONG* size) {
  using namespace scripted;
  AdapterState& s = State();
  Record("GetAdaptersAddresses family=" + std::to_string(family) + " flags=" + std::to_string(flags) +
         " reserved=" + (reserved == nullptr ? "null" : "set") +
         " size=" + (size == nullptr ? std::string("null") : std::to_string(*size)));
  AdapterCall call{family, flags, reserved, addresses, size == nullptr ? 0 : *size, 0, 0};
  if (size == nullptr) {
    call.result = ERROR_INVALID_PARAMETER;
  } else {
    // With the queue empty, the default reply stays: kAsPlatform, list unchanged.
    AdapterReply reply;
    if (!s.replies.empty()) {
      reply = s.replies.front();
      s.replies.pop_front();
    }
    // The new list stays for later calls too, and an overflow reply of size 0 reports the room it
    // needs.
    if (reply.replaceList) s.list = reply.list;
    call.result = Answer(reply, addresses, size);
    call.sizeOut = *size;
  }
  s.calls.push_back(call);
  return call.result;
}
