// Modules: loading libraries under their Windows names, DllMain, exports by exact name.
//
// Sections: names and the search; the module list; the exported functions.
//
// A module handle is the address of the layer's record of the library.  Records are kept in load
// order; all module functions run under one recursive lock, which DllMain also runs under (so a
// DllMain may load other modules, as on Windows, and other threads wait).
#include "modules.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "last_error.h"
#include "qv/utf8_cut.h"
#include "win/kernel.h"
#include "win/resources.h"

namespace qv::win {

namespace {

// ---- Names and the search -----------------------------------------------------------------------

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string ProgramPath() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result = resolved;
  free(resolved);
  return result;
}

std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool IsFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::string ModuleFileNameFor(const char* name) {
  if (name == nullptr || *name == '\0') return {};
  std::string text = name;
  size_t slash = text.rfind('/');
  if (slash != std::string::npos) return text.substr(slash + 1);
  if (EndsWithNoCase(text, ".so") || text.find(".so.") != std::string::npos) return text;
  if (EndsWithNoCase(text, ".dll")) {
    text.resize(text.size() - 4);
  } else if (text.back() == '.') {
    text.pop_back();  // a trailing dot says "no extension", as on Windows
  }
  return "lib" + Lower(text) + ".so";
}

namespace {

// ---- The module list ----------------------------------------------------------------------------

struct Module {
  void* library = nullptr;         // dlopen handle
  struct link_map* map = nullptr;  // the library's own entry, to tell its symbols from others'
  std::string path;                // resolved path of the file
  int references = 0;              // LoadLibraryA calls not yet freed
  bool program = false;            // the program's own record: never unloaded
};

struct ModuleList {
  std::recursive_mutex mutex;
  std::vector<std::unique_ptr<Module>> modules;  // load order
  std::string dll_directory;                     // SetDllDirectoryA's, or empty
  bool exiting = false;
};

ModuleList& Modules() {
  static ModuleList* list = new ModuleList;  // never destroyed: used while the process exits
  return *list;
}

Module* Find(ModuleList& list, HMODULE handle) {
  for (auto& module : list.modules) {
    if (reinterpret_cast<HMODULE>(module.get()) == handle) return module.get();
  }
  return nullptr;
}

Module* FindByPath(ModuleList& list, const std::string& path) {
  for (auto& module : list.modules) {
    if (module->path == path) return module.get();
  }
  return nullptr;
}

Module& Program(ModuleList& list) {
  for (auto& module : list.modules) {
    if (module->program) return *module;
  }
  auto module = std::make_unique<Module>();
  module->library = dlopen(nullptr, RTLD_NOW);
  dlinfo(module->library, RTLD_DI_LINKMAP, &module->map);
  module->path = ProgramPath();
  module->program = true;
  module->references = 1;
  list.modules.insert(list.modules.begin(), std::move(module));
  return *list.modules.front();
}

// The symbol if the module itself defines it (dlsym on a handle also finds the symbols of the
// libraries the module depends on, which are not its exports).
void* OwnSymbol(const Module& module, const char* name) {
  void* address = dlsym(module.library, name);
  if (address == nullptr) return nullptr;
  Dl_info info;
  struct link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map != module.map) {
    return nullptr;
  }
  return address;
}

BOOL CallDllMain(const Module& module, DWORD reason, LPVOID reserved) {
  auto entry = reinterpret_cast<QvDllMainProc>(OwnSymbol(module, "DllMain"));
  if (entry == nullptr) return TRUE;
  return entry(reinterpret_cast<HINSTANCE>(const_cast<Module*>(&module)), reason, reserved);
}

void Remove(ModuleList& list, Module* module) {
  list.modules.erase(std::find_if(list.modules.begin(), list.modules.end(),
                                  [module](const auto& m) { return m.get() == module; }));
}

// Drops the module: its resources, its library and its record.  DllMain has been told already.
void Unload(ModuleList& list, Module* module) {
  QvUnregisterResources(reinterpret_cast<HINSTANCE>(module));
  void* library = module->library;
  Remove(list, module);
  dlclose(library);
}

// At exit, every module still loaded hears DLL_PROCESS_DETACH with a non-null reserved argument,
// the last loaded first.  Installed after each load, so that it runs before the static
// destructors of any module loaded so far.
void DetachAllAtExit() {
  ModuleList& list = Modules();
  std::lock_guard lock(list.mutex);
  if (list.exiting) return;
  list.exiting = true;
  for (auto it = list.modules.rbegin(); it != list.modules.rend(); ++it) {
    if (!(*it)->program) CallDllMain(**it, DLL_PROCESS_DETACH, reinterpret_cast<LPVOID>(1));
  }
}

std::vector<std::string> SearchDirectories(const ModuleList& list) {
  std::vector<std::string> directories;
  if (!list.dll_directory.empty()) directories.push_back(list.dll_directory);
  std::string program_directory = DirectoryOf(ProgramPath());
  if (!program_directory.empty()) {
    directories.push_back(program_directory);
    directories.push_back(program_directory + "/../lib");
  }
  if (const char* path = getenv("LD_LIBRARY_PATH")) {
    std::string entries = path;
    size_t start = 0;
    while (start <= entries.size()) {
      size_t end = entries.find(':', start);
      if (end == std::string::npos) end = entries.size();
      if (end > start) directories.push_back(entries.substr(start, end - start));
      start = end + 1;
    }
  }
  return directories;
}

// The file LoadLibraryA(name) opens, or "".
std::string LocateLibrary(const ModuleList& list, const char* name) {
  if (std::strchr(name, '/') != nullptr) return IsFile(name) ? RealPath(name) : std::string();
  std::string file = ModuleFileNameFor(name);
  for (const std::string& directory : SearchDirectories(list)) {
    std::string candidate = directory + "/" + file;
    if (IsFile(candidate)) return RealPath(candidate);
  }
  return {};
}

}  // namespace

std::string ModuleFileNameOf(HINSTANCE handle) {
  ModuleList& list = Modules();
  std::lock_guard lock(list.mutex);
  Module* module = Find(list, handle);
  if (module == nullptr || module->program) return {};
  return FileNameOf(module->path);
}

}  // namespace qv::win

// ---- The exported functions ---------------------------------------------------------------------

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) noexcept {
  return qv::win::Guarded<HMODULE>(nullptr, [&]() -> HMODULE {
    using namespace qv::win;
    if (lpLibFileName == nullptr || *lpLibFileName == '\0') {
      return Fail(ERROR_INVALID_PARAMETER, static_cast<HMODULE>(nullptr));
    }
    ModuleList& list = Modules();
    std::lock_guard lock(list.mutex);
    std::string path = LocateLibrary(list, lpLibFileName);
    if (path.empty()) return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
    if (Module* loaded = FindByPath(list, path)) {
      ++loaded->references;
      return reinterpret_cast<HMODULE>(loaded);
    }
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      // A file that is there but does not load is worth telling: a missing dependency, a wrong
      // build.
      fprintf(stderr, "qvwin: LoadLibraryA(\"%s\"): %s\n", lpLibFileName, dlerror());
      return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
    }
    for (auto& module : list.modules) {
      if (module->library == library) {  // the same library under another path
        dlclose(library);
        ++module->references;
        return reinterpret_cast<HMODULE>(module.get());
      }
    }
    auto record = std::make_unique<Module>();
    record->library = library;
    dlinfo(library, RTLD_DI_LINKMAP, &record->map);
    record->path = path;
    record->references = 1;
    Module* module = record.get();
    list.modules.push_back(std::move(record));
    if (!CallDllMain(*module, DLL_PROCESS_ATTACH, nullptr)) {
      CallDllMain(*module, DLL_PROCESS_DETACH, nullptr);
      Unload(list, module);
      return Fail(ERROR_DLL_INIT_FAILED, static_cast<HMODULE>(nullptr));
    }
    atexit(DetachAllAtExit);
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HMODULE>(module);
  });
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) noexcept {
  using namespace qv::win;
  ModuleList& list = Modules();
  std::lock_guard lock(list.mutex);
  Module* module = Find(list, hLibModule);
  if (module == nullptr) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (module->program) return TRUE;
  if (--module->references > 0) return TRUE;
  CallDllMain(*module, DLL_PROCESS_DETACH, nullptr);
  Unload(list, module);
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) noexcept {
  return qv::win::Guarded<FARPROC>(nullptr, [&]() -> FARPROC {
    using namespace qv::win;
    ModuleList& list = Modules();
    std::lock_guard lock(list.mutex);
    Module* module = hModule == nullptr ? &Program(list) : Find(list, hModule);
    if (module == nullptr) return Fail(ERROR_INVALID_HANDLE, static_cast<FARPROC>(nullptr));
    if (lpProcName != nullptr && IS_INTRESOURCE(lpProcName)) {
      const WORD ordinal = LOWORD(lpProcName);
      const char* named = nullptr;
      if (auto* ordinals =
              static_cast<const QvExportOrdinal*>(OwnSymbol(*module, QV_EXPORT_ORDINALS_SYMBOL))) {
        for (const QvExportOrdinal* entry = ordinals; entry->name != nullptr && named == nullptr;
             ++entry) {
          if (ordinal != 0 && entry->ordinal == ordinal) named = entry->name;
        }
      }
      lpProcName = named;
    }
    if (lpProcName == nullptr) return Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
    void* address = nullptr;
    if (auto* table =
            static_cast<const QvExportEntry*>(OwnSymbol(*module, QV_EXPORT_TABLE_SYMBOL))) {
      for (const QvExportEntry* entry = table; entry->name != nullptr; ++entry) {
        if (std::strcmp(entry->name, lpProcName) == 0) {
          address = entry->address;
          break;
        }
      }
    }
    if (address == nullptr) address = OwnSymbol(*module, lpProcName);
    if (address == nullptr) return Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
    return reinterpret_cast<FARPROC>(address);
  });
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) noexcept {
  return qv::win::Guarded<HMODULE>(nullptr, [&]() -> HMODULE {
    using namespace qv::win;
    ModuleList& list = Modules();
    std::lock_guard lock(list.mutex);
    if (lpModuleName == nullptr) return reinterpret_cast<HMODULE>(&Program(list));
    bool is_path = std::strchr(lpModuleName, '/') != nullptr;
    std::string wanted = is_path ? RealPath(lpModuleName) : ModuleFileNameFor(lpModuleName);
    for (auto& module : list.modules) {
      if (module->program) continue;
      bool match = is_path ? module->path == wanted : FileNameOf(module->path) == wanted;
      if (match) return reinterpret_cast<HMODULE>(module.get());
    }
    return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
  });
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) noexcept {
  return qv::win::Guarded<DWORD>(0, [&]() -> DWORD {
    using namespace qv::win;
    std::string path;
    {
      ModuleList& list = Modules();
      std::lock_guard lock(list.mutex);
      Module* module = hModule == nullptr ? &Program(list) : Find(list, hModule);
      if (module == nullptr) return Fail(ERROR_MOD_NOT_FOUND, DWORD{0});
      path = module->path;
    }
    if (lpFilename == nullptr || nSize == 0) return Fail(ERROR_INSUFFICIENT_BUFFER, DWORD{0});
    size_t copied = CopyUtf8Cut(lpFilename, nSize, path.data(), path.size());
    if (copied < path.size()) return Fail(ERROR_INSUFFICIENT_BUFFER, nSize);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(copied);
  });
}

BOOL WINAPI SetDllDirectoryA(LPCSTR lpPathName) noexcept {
  return qv::win::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    using namespace qv::win;
    ModuleList& list = Modules();
    std::lock_guard lock(list.mutex);
    list.dll_directory = lpPathName ? lpPathName : "";
    return TRUE;
  });
}

}  // extern "C"
