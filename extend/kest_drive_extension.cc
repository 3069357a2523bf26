// The module's entry into the script host and the script class
// KestDriveExtension.
//
// Load: the library's initialiser table holds one slot of ours,
// _register_kest_drive_extension_, which hands the module record to the host.
// The host then calls KestDriveExtension::Init with the module's exports.

#include "kest_drive_extension.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "device_identity/adapter_address.h"
#include "device_identity/machine_uuid.h"
#include "device_identity/md5_hasher.h"
#include "device_identity/text_conversion.h"

namespace {

// The class's constructor function, kept alive for as long as the handle is
// held. Empty at load; v8::Persistent's destructor does nothing, so the
// engine's global handle is not touched when the library is unloaded.
v8::Persistent<v8::Function> classConstructorHandle;

// The isolate the handle above belongs to. A global handle may only be
// disposed by its own isolate (on its own thread): worker threads run Init in
// isolates of their own, possibly at the same time as the main thread.
v8::Isolate* classConstructorIsolate = nullptr;
// The isolates whose environment has our cleanup hook; the host refuses the
// same hook twice for one environment.
std::vector<v8::Isolate*> isolatesWithCleanupHook;
std::mutex classConstructorLock;

// Runs when the environment of `arg` (an isolate) goes away: a handle that
// isolate still owns is released while the isolate is alive.
void ReleaseClassConstructorHandle(void* arg) {
  v8::Isolate* isolate = static_cast<v8::Isolate*>(arg);
  std::lock_guard<std::mutex> lock(classConstructorLock);
  if (classConstructorIsolate == isolate) {
    classConstructorHandle.Reset();
    classConstructorIsolate = nullptr;
  }
  isolatesWithCleanupHook.erase(
      std::remove(isolatesWithCleanupHook.begin(), isolatesWithCleanupHook.end(), isolate),
      isolatesWithCleanupHook.end());
}

// Stores `constructor` as the class's constructor handle. The previous handle
// is disposed only when it belongs to the calling isolate; one of another
// isolate is left to that isolate (its cleanup hook no longer finds it, and
// the engine frees its global handles when the isolate is disposed).
void KeepClassConstructor(v8::Isolate* isolate, v8::Local<v8::Function> constructor) {
  std::lock_guard<std::mutex> lock(classConstructorLock);
  if (classConstructorIsolate != isolate) {
    // Forget the other isolate's handle without disposing it.
    new (&classConstructorHandle) v8::Persistent<v8::Function>();
  }
  classConstructorHandle.Reset(isolate, constructor);
  classConstructorIsolate = isolate;
  if (std::find(isolatesWithCleanupHook.begin(), isolatesWithCleanupHook.end(), isolate) ==
      isolatesWithCleanupHook.end()) {
    isolatesWithCleanupHook.push_back(isolate);
    node::AddEnvironmentCleanupHook(isolate, ReleaseClassConstructorHandle, isolate);
  }
}

v8::Local<v8::String> ClassName(v8::Isolate* isolate) {
  return v8::String::NewFromUtf8(isolate, "KestDriveExtension", v8::NewStringType::kNormal, -1)
      .ToLocalChecked();
}

enum class SaltResult { kTaken, kNone, kTerminating };

// The salt of a method call: the string form of the only argument, in the
// engine's UTF-8 form up to its first NUL, echoed as a line. Its bytes are
// kept as the engine writes them (a lone surrogate: U+FFFD on newer engines,
// its own three-byte form on older ones), so a digest stored on a host comes
// out the same there. Any other argument count takes no salt. A value
// without a string form (a Symbol, a throwing toString) gives no salt and no
// line, and the exception of the failed conversion is dropped (tryCatch), so
// the method still returns its digest.
SaltResult ReadSalt(const v8::FunctionCallbackInfo<v8::Value>& info, std::string& salt) {
  if (info.Length() != 1) {
    return SaltResult::kNone;
  }
  v8::Isolate* isolate = info.GetIsolate();
  v8::TryCatch tryCatch(isolate);
  v8::String::Utf8Value text(isolate, info[0]);
  if (*text == nullptr) {
    // The engine is stopping this thread's script (a worker being
    // terminated): the call ends here, without output.
    if (isolate->IsExecutionTerminating()) {
      return SaltResult::kTerminating;
    }
    return SaltResult::kNone;
  }
  salt.assign(*text);
  std::cout << salt << std::endl;
  return SaltResult::kTaken;
}

void ReturnText(const v8::FunctionCallbackInfo<v8::Value>& info, const std::string& text) {
  info.GetReturnValue().Set(
      v8::String::NewFromUtf8(info.GetIsolate(), text.c_str(), v8::NewStringType::kNormal, -1)
          .ToLocalChecked());
}

}  // namespace

void KestDriveExtension::Init(v8::Local<v8::Object> exports, v8::Local<v8::Value>, void*) {
  v8::Isolate* isolate = exports->GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();

  v8::Local<v8::FunctionTemplate> classTemplate = v8::FunctionTemplate::New(isolate, New);
  classTemplate->SetClassName(ClassName(isolate));
  classTemplate->InstanceTemplate()->SetInternalFieldCount(1);

  NODE_SET_PROTOTYPE_METHOD(classTemplate, "getMacDeviceIdentify", GetMacDeviceIdentify);
  NODE_SET_PROTOTYPE_METHOD(classTemplate, "getMacUUID", GetMacUUID);

  v8::Local<v8::Function> constructor =
      classTemplate->GetFunction(isolate->GetCurrentContext()).ToLocalChecked();
  KeepClassConstructor(isolate, constructor);

  v8::Maybe<bool> unexamined = exports->Set(context, ClassName(isolate), constructor);
  (void)unexamined;
}

KestDriveExtension::~KestDriveExtension() {}

void KestDriveExtension::New(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  if (info.NewTarget()->IsUndefined()) {
    isolate->ThrowException(v8::Exception::TypeError(
        v8::String::NewFromUtf8(isolate, "Should use the new operator to create an instance.",
                                v8::NewStringType::kNormal, -1)
            .ToLocalChecked()));
    return;
  }
  KestDriveExtension* object = new (std::nothrow) KestDriveExtension();
  if (object == nullptr) {
    isolate->ThrowException(v8::Exception::RangeError(
        v8::String::NewFromUtf8(isolate, "Out of memory.", v8::NewStringType::kNormal, -1)
            .ToLocalChecked()));
    return;
  }
  object->Wrap(info.This());
  info.GetReturnValue().Set(info.This());
}

void KestDriveExtension::GetMacDeviceIdentify(const v8::FunctionCallbackInfo<v8::Value>& info) {
  std::string salt;
  if (ReadSalt(info, salt) == SaltResult::kTerminating) {
    return;
  }
  std::string address;
  if (FirstAdapterMac(address)) {
    std::cout << address << std::endl;
  }
  if (address.empty()) {
    ReturnText(info, std::string());
    return;
  }
  ReturnText(info, Md5Hasher(address + salt).HexDigest());
}

void KestDriveExtension::GetMacUUID(const v8::FunctionCallbackInfo<v8::Value>& info) {
  std::string salt;
  if (ReadSalt(info, salt) == SaltResult::kTerminating) {
    return;
  }
  std::wstring uuid = ReadMachineUuid();
  std::wcout << uuid << std::endl;
  if (uuid.empty()) {
    ReturnText(info, std::string());
    return;
  }
  ReturnText(info, Md5Hasher(WideToAnsi(uuid) + salt).HexDigest());
}

// ---------------------------------------------------------------- module record

namespace {

node::node_module moduleRecord = {
    NODE_MODULE_VERSION,         // the interface version of the headers built against
    0,                           // flags
    nullptr,                     // library handle
    __FILE__,                    // source file name
    KestDriveExtension::Init,    // register function
    nullptr,                     // no context-aware register function
    "kest_drive_extension",      // module name
    nullptr,                     // private data
    nullptr,                     // link
};

void RegisterModule() {
  node_module_register(&moduleRecord);
}

}  // namespace

// The module's one exported symbol: a slot of the initialiser table that the
// runtime calls while the library loads.
extern "C" {
#if defined(_MSC_VER)
#pragma section(".CRT$XCU", read)
__declspec(dllexport) __declspec(allocate(".CRT$XCU")) void (*_register_kest_drive_extension_)(void) =
    RegisterModule;
#else
__attribute__((section(".init_array"), used, visibility("default"))) void (*_register_kest_drive_extension_)(
    void) = RegisterModule;
#endif
}
