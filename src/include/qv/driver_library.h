// The driver loaded the way the report engine loads it: by module name, every export bound by name.
//
// Load calls LoadLibraryA with the module name ("QVMAPI.DLL") and GetProcAddress with each name of
// the export list (qv/driver_exports.h).  The object owns the module and frees it when it goes; the
// bound exports are valid while it lives.  The report engine, the driver's scenario tests and the
// benchmarks all load the driver through it.  Not copyable.
#pragma once

#include <memory>
#include <string>

#include "qv/driver_exports.h"
#include "win/kernel.h"

namespace qv {

// Every export of the driver, by its own name.
struct DriverExports {
#define QV_DRIVER_EXPORT_POINTER(name) name##Fn* name = nullptr;
  QV_DRIVER_EXPORTS(QV_DRIVER_EXPORT_POINTER)
#undef QV_DRIVER_EXPORT_POINTER
};

class DriverLibrary {
 public:
  // Loads `moduleName` and binds every export.  Null with *error set when the module cannot be
  // loaded or lacks an export (the module is freed again then).
  static std::unique_ptr<DriverLibrary> Load(const char* moduleName, std::string* error) {
    HMODULE module = LoadLibraryA(moduleName);
    if (module == nullptr) {
      *error = std::string("cannot load the driver ") + moduleName + " (error " +
               std::to_string(GetLastError()) + ")";
      return nullptr;
    }
    std::unique_ptr<DriverLibrary> library(new DriverLibrary(module));
#define QV_DRIVER_EXPORT_BIND(name) \
  if (!library->Bind(#name, library->exports_.name, error)) return nullptr;
    QV_DRIVER_EXPORTS(QV_DRIVER_EXPORT_BIND)
#undef QV_DRIVER_EXPORT_BIND
    return library;
  }

  ~DriverLibrary() { FreeLibrary(module_); }
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;

  const DriverExports& exports() const { return exports_; }

 private:
  explicit DriverLibrary(HMODULE module) : module_(module) {}

  template <class Fn>
  bool Bind(const char* name, Fn*& out, std::string* error) {
    out = reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    if (out == nullptr) *error = std::string("the driver lacks the export ") + name;
    return out != nullptr;
  }

  HMODULE module_;         // owned; freed by the destructor
  DriverExports exports_;  // bound from module_
};

}  // namespace qv
