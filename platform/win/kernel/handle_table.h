// Private to the kernel side: the table of kernel objects (files, processes) behind HANDLE values.
//
// A handle is a small multiple of 4 (never 0, never INVALID_HANDLE_VALUE), so that it also fits in
// an HFILE.  The table shares each object with the callers that look it up: an object stays alive
// while a lookup still uses it, even if another thread closes its handle meanwhile.
#pragma once

#include <memory>

#include "win/types.h"

namespace qv::win {

class KernelObject {
 public:
  enum class Kind { kFile, kProcess };
  explicit KernelObject(Kind kind) : kind_(kind) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  Kind kind() const { return kind_; }

 private:
  const Kind kind_;
};

// Adds the object and answers its new handle; null when the table is full (2^20 handles).
HANDLE AddHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null.
std::shared_ptr<KernelObject> LookUpHandle(HANDLE handle);
// As LookUpHandle, of one kind, cast to its class.
template <typename T>
std::shared_ptr<T> LookUpHandleOf(HANDLE handle, KernelObject::Kind kind) {
  std::shared_ptr<KernelObject> object = LookUpHandle(handle);
  if (!object || object->kind() != kind) return nullptr;
  return std::static_pointer_cast<T>(object);
}
// Removes the handle and answers its object (which the caller then drops), or null.
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);

inline HANDLE HandleFromHfile(HFILE file) {
  return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file));
}
inline HFILE HfileFromHandle(HANDLE handle) {
  return static_cast<HFILE>(reinterpret_cast<INT_PTR>(handle));
}

}  // namespace qv::win
