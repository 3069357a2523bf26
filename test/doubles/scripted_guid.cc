/*
 * Plays back scripted GUIDs, one per CoCreateGuid call; a scripted failure is checked first, so it
 * wins over GUIDs still waiting and uses none of them up.
 */
#include "scripted_guid.h"

namespace scripted {
namespace {

struct GuidState {
  std::vector<GUID> guids;
  size_t next = 0;
  HRESULT failure = S_OK;
};

GuidState& State() { return ResettableState<GuidState>(); }

}  // namespace

void SetNextGuids(std::vector<GUID> guids) {
  State().guids = std::move(guids);
  State().next = 0;
}

void FailGuid(HRESULT status) { State().failure = status; }

}  // namespace scripted

HRESULT CoCreateGuid(GUID* guid) {
  scripted::Record("CoCreateGuid");
  auto& state = scripted::State();
  if (state.failure != S_OK) return state.failure;
  if (state.next >= state.guids.size()) return E_FAIL;
  *guid = state.guids[state.next++];
  return S_OK;
}
