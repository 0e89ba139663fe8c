/*
 * Loads extension libraries and manages the objects they create in each context. Load turns
 * registrations into modules with a resolved entry point, and Open calls those entry points to
 * build a context of installed objects. A failing extension is passed over without stopping the
 * others. Objects run code inside their library, so contexts must be gone before the libraries are
 * freed, and Shutdown keeps that order.
 */
#include "host/extension_host.h"

#include <algorithm>

#include "win/kernel.h"

namespace qv::mailclient {
namespace {

// A successful QueryInterface adds a reference, which the context later drops; a failure gives
// null.
template <typename T>
T* Ask(LPEXCHEXT extension, REFIID iid) {
  void* answer = nullptr;
  if (FAILED(extension->QueryInterface(iid, &answer))) return nullptr;
  return static_cast<T*>(answer);
}

template <typename T>
void Drop(T** slot) {
  if (*slot != nullptr) (*slot)->Release();
  *slot = nullptr;
}

}  // namespace

ExtensionContext::~ExtensionContext() {
  // Goes backwards through the installation order and drops the optional interfaces before the
  // main one.
  for (auto it = installed_.rbegin(); it != installed_.rend(); ++it) {
    Drop(&it->property_sheets);
    Drop(&it->user_events);
    Drop(&it->commands);
    Drop(&it->extension);
  }
}

void ExtensionHost::Load(const std::vector<ExtensionRegistration>& registrations) {
  for (const ExtensionRegistration& registration : registrations) {
    HMODULE module = LoadLibraryA(registration.library.c_str());
    if (module == nullptr) {
      problems_.push_back(registration.name + ": cannot load " + registration.library + " (error " +
                          std::to_string(GetLastError()) + ")");
      continue;
    }
    unsigned ordinal = 0;
    FARPROC address = EntryIsOrdinal(registration.entry, &ordinal)
                          ? GetProcAddress(module, MAKEINTRESOURCEA(ordinal))
                          : GetProcAddress(module, registration.entry.c_str());
    if (address == nullptr) {
      problems_.push_back(registration.name + ": " + registration.library + " has no entry " +
                          registration.entry);
      FreeLibrary(module);
      continue;
    }
    libraries_.push_back({registration.name, module, reinterpret_cast<LPFNEXCHEXTENTRY>(address)});
  }
}

ExtensionContext* ExtensionHost::Open(ULONG context, LPEXCHEXTCALLBACK callback, ULONG flags) {
  std::vector<InstalledExtension> installed;
  for (const Library& library : libraries_) {
    LPEXCHEXT extension = library.entry();
    if (extension == nullptr) {
      problems_.push_back(library.name + ": its entry point made no object");
      continue;
    }
    // Compares with S_OK and not with SUCCEEDED, because S_FALSE is a success code that still
    // means the extension is not installed here.
    if (extension->Install(callback, context, flags) != S_OK) {
      extension->Release();
      continue;
    }
    installed.push_back({library.name, extension,
                         Ask<IExchExtCommands>(extension, IID_IExchExtCommands),
                         Ask<IExchExtUserEvents>(extension, IID_IExchExtUserEvents),
                         Ask<IExchExtPropertySheets>(extension, IID_IExchExtPropertySheets)});
  }
  // The context is made even when nothing was installed. It lives on the heap, so the pointer
  // returned stays valid when contexts_ grows.
  contexts_.push_back(std::make_unique<ExtensionContext>(context, std::move(installed)));
  return contexts_.back().get();
}

void ExtensionHost::Close(ExtensionContext* context) {
  auto found = std::find_if(contexts_.begin(), contexts_.end(),
                            [&](const auto& open) { return open.get() == context; });
  // A pointer that is not among the open contexts, null included, is ignored.
  if (found != contexts_.end()) contexts_.erase(found);
}

void ExtensionHost::Shutdown() {
  while (!contexts_.empty()) contexts_.pop_back();
  for (auto it = libraries_.rbegin(); it != libraries_.rend(); ++it) FreeLibrary(it->module);
  // Leaves nothing to free a second time when the destructor runs after an explicit Shutdown.
  libraries_.clear();
}

}  // namespace qv::mailclient
