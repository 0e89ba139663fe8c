// The client's extensions: their libraries, loaded once from their registrations, and the
// extension objects installed in each open context.
//
// ExtensionHost owns the libraries and every ExtensionContext it opens.  Opening a context calls
// each library's entry point once for a new object and installs it; an object whose Install does
// not answer S_OK is released at once and is not called again.  Closing a context releases its
// objects (last installed first).  Shutdown (also the destructor) closes the contexts still open,
// last opened first, and only then frees the libraries, last loaded first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/extension_registrations.h"
#include "mailclient/exchext.h"

namespace qv::mailclient {

// One object installed in a context, with the interfaces it answered right after Install (null
// where it answered E_NOINTERFACE).  The context holds one reference to each.
struct InstalledExtension {
  std::string name;  // its registration's name
  LPEXCHEXT extension = nullptr;
  LPEXCHEXTCOMMANDS commands = nullptr;
  LPEXCHEXTUSEREVENTS user_events = nullptr;
  LPEXCHEXTPROPERTYSHEETS property_sheets = nullptr;
};

// The objects of one context, in the order of the registrations.  Owned by the host.
class ExtensionContext {
 public:
  ExtensionContext(ULONG context, std::vector<InstalledExtension> installed)
      : context_(context), installed_(std::move(installed)) {}
  ~ExtensionContext();
  ExtensionContext(const ExtensionContext&) = delete;
  ExtensionContext& operator=(const ExtensionContext&) = delete;

  ULONG context() const { return context_; }
  const std::vector<InstalledExtension>& installed() const { return installed_; }

 private:
  ULONG context_;
  std::vector<InstalledExtension> installed_;
};

class ExtensionHost {
 public:
  ExtensionHost() = default;
  ~ExtensionHost() { Shutdown(); }
  ExtensionHost(const ExtensionHost&) = delete;
  ExtensionHost& operator=(const ExtensionHost&) = delete;

  // Loads the library of each registration and finds its entry point (an ordinal when the entry
  // is decimal digits, else a name).  One that cannot be loaded or has no such entry is left out
  // and told in problems() ("NAME: reason"); the library of a missing entry is freed again.
  void Load(const std::vector<ExtensionRegistration>& registrations);
  // The extensions loaded, in registration order.
  size_t loaded() const { return libraries_.size(); }
  const std::vector<std::string>& problems() const { return problems_; }

  // A new object from every loaded extension, installed into `context` with the callback and
  // flags.  An entry point that answers null is told in problems().  The pointer stays valid
  // until Close or Shutdown.
  ExtensionContext* Open(ULONG context, LPEXCHEXTCALLBACK callback, ULONG flags);
  void Close(ExtensionContext* context);
  void Shutdown();

 private:
  struct Library {
    std::string name;
    HMODULE module = nullptr;
    LPFNEXCHEXTENTRY entry = nullptr;
  };
  std::vector<Library> libraries_;
  std::vector<std::unique_ptr<ExtensionContext>> contexts_;
  std::vector<std::string> problems_;
};

}  // namespace qv::mailclient
