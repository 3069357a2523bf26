// The script class KestDriveExtension: the module's registration with the
// host, the class set-up, construction, and the two identity methods.
#pragma once

#include <node.h>
#include <node_object_wrap.h>

class KestDriveExtension : public node::ObjectWrap {
 public:
  // The register function of the module record: builds the class and puts
  // its constructor on `exports` under "KestDriveExtension".
  static void Init(v8::Local<v8::Object> exports, v8::Local<v8::Value> module, void* priv);

  virtual ~KestDriveExtension();

 private:
  KestDriveExtension() = default;

  // Construct callback: only with `new`; wraps a new native object.
  static void New(const v8::FunctionCallbackInfo<v8::Value>& info);
  // MD5 of the first adapter's address text followed by the optional salt.
  static void GetMacDeviceIdentify(const v8::FunctionCallbackInfo<v8::Value>& info);
  // MD5 of the system UUID (or "11111") followed by the optional salt.
  static void GetMacUUID(const v8::FunctionCallbackInfo<v8::Value>& info);
};
