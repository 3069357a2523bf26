// The IUnknown part of the stand-in layer's COM objects, written once:
// reference counting that deletes the object at zero, and QueryInterface
// over the interfaces the object implements (the first also answers for
// IUnknown). Each interface names its IID through ComInterfaceId.
#pragma once

#include <atomic>

#include "win_com.h"

namespace linux_layer {

template <typename Interface>
struct ComInterfaceId;  // static const IID& value(): the interface's IID

// Base of each ComInterfaceId specialisation: the IID it gives.
template <const IID& kIid>
struct ComInterfaceIdIs {
  static const IID& value() { return kIid; }
};

template <>
struct ComInterfaceId<IClientSecurity> : ComInterfaceIdIs<IID_IClientSecurity> {};

template <typename Primary, typename... Others>
class ComObject : public Primary, public Others... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == ComInterfaceId<Primary>::value()) {
      *object = static_cast<Primary*>(this);
    } else {
      (void)((riid == ComInterfaceId<Others>::value() && (*object = static_cast<Others*>(this)) != nullptr) || ...);
    }
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace linux_layer
