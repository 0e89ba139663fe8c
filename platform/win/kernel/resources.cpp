// Resources: the tables modules register, their lookup, LoadStringA, and the withdrawal hook.
#include "win/resources.h"

#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "last_error.h"
#include "modules.h"
#include "qv/utf8_cut.h"
#include "setting_list.h"
#include "win/kernel.h"

namespace qv::win {
namespace {

// A withdrawn resource: module file name as ModuleFileNameFor gives it ("" for the program), kind,
// identifier.
using Withdrawal = std::tuple<std::string, UINT, UINT>;

// The mutex guards all the fields. Tables are held by pointer, so a module must keep its table
// alive until it unregisters. The two withdrawal sets are separate so that restoring clears only
// those made by call, and a changed variable replaces only those read from it.
struct Registry {
  std::mutex mutex;
  std::map<HINSTANCE, std::vector<const QvResourceTable*>> tables;  // per module, in order
  std::set<Withdrawal> withdrawn;                                   // by QvWithdrawResource
  std::string environment_seen;  // QV_WITHDRAW_RESOURCES as last parsed
  std::set<Withdrawal> from_environment;
};

// The first call creates the object, and C++ makes that initialisation happen once even when
// threads race for it.
Registry& Resources() {
  static Registry* registry = new Registry;  // never destroyed: modules detach during exit
  return *registry;
}

// Names are compared with regard to case; 0 stands for an unknown one and makes the caller skip
// the entry.
UINT KindFromName(const std::string& name) {
  if (name == "string") return QV_RESOURCE_STRING;
  if (name == "dialog") return QV_RESOURCE_DIALOG;
  if (name == "bitmap") return QV_RESOURCE_BITMAP;
  if (name == "icon") return QV_RESOURCE_ICON;
  return 0;
}

// Reads "MODULE:kind:id,..." again when the variable has changed; entries that do not parse are
// ignored.
void RefreshEnvironment(Registry& registry) {
  // The caller must hold the registry's mutex. An unset variable counts as empty text, so
  // unsetting it drops the earlier entries.
  const char* value = getenv("QV_WITHDRAW_RESOURCES");
  std::string text = value ? value : "";
  if (text == registry.environment_seen) return;
  // Remembered before parsing, so that a text with bad entries is not parsed again on each lookup.
  registry.environment_seen = text;
  registry.from_environment.clear();
  for (const std::vector<std::string>& parts : SplitSettingList(text)) {
    if (parts.size() != 3) continue;
    UINT kind = KindFromName(parts[1]);
    char* rest = nullptr;
    unsigned long id = strtoul(parts[2].c_str(), &rest, 10);
    // Parsing stops at the first character that is no digit: "5" ends at the NUL and passes, while
    // "5x" leaves rest on the x and is dropped. An empty id also ends at the NUL, hence its own
    // test.
    if (kind == 0 || parts[2].empty() || *rest != '\0') continue;
    // Stored in the form that lookups use for module names, since the tuples must compare equal.
    registry.from_environment.emplace(ModuleFileNameFor(parts[0].c_str()), kind,
                                      static_cast<UINT>(id));
  }
}

// Needs the mutex held, as it may rewrite from_environment. Refreshing on each call makes a change
// of the variable take effect at the next matching lookup.
bool Withdrawn(Registry& registry, const std::string& module_name, UINT kind, UINT id) {
  RefreshEnvironment(registry);
  if (registry.withdrawn.empty() && registry.from_environment.empty()) return false;
  Withdrawal key{module_name, kind, id};
  return registry.withdrawn.count(key) || registry.from_environment.count(key);
}

// Searches the module's tables for the first entry of `kind` that `matches`, unless that entry's
// id is withdrawn; sets the last error on a miss.
template <typename Entry, typename Matches>
const Entry* FindEntry(HINSTANCE module, UINT kind, const Matches& matches,
                       std::pair<const Entry*, UINT> (*entries)(const QvResourceTable&)) {
  // Asked before taking the lock: the module list's lock is taken before this one elsewhere.
  std::string module_name = ModuleFileNameOf(module);
  Registry& registry = Resources();
  std::lock_guard lock(registry.mutex);
  auto found = registry.tables.find(module);
  // A module without tables gets a different error from a module whose tables lack the entry.
  if (found == registry.tables.end()) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, nullptr);
  for (const QvResourceTable* table : found->second) {
    auto [first, count] = entries(*table);
    // A table may leave out a kind by giving a null array, whatever its count says.
    for (UINT i = 0; first != nullptr && i < count; ++i) {
      if (!matches(first[i])) continue;
      // The entry's own id is tested even when the search was by name, so withdrawing an id hides
      // the name too. The break leaves only this table: a search by name can still match an entry
      // with another id in a later one.
      if (Withdrawn(registry, module_name, kind, first[i].id)) break;
      // Points into the module's own table, so it is good only while the module keeps that table.
      return &first[i];
    }
  }
  return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, static_cast<const Entry*>(nullptr));
}

// This and the next three functions each pick one array and its count, which lets FindEntry serve
// all kinds.
std::pair<const QvStringResource*, UINT> Strings(const QvResourceTable& table) {
  return {table.strings, table.stringCount};
}
std::pair<const QvDialogTemplate*, UINT> Dialogs(const QvResourceTable& table) {
  return {table.dialogs, table.dialogCount};
}
std::pair<const QvBitmapResource*, UINT> Bitmaps(const QvResourceTable& table) {
  return {table.bitmaps, table.bitmapCount};
}
// Icons have the same entry type as bitmaps; only the array and the kind keep their ids apart.
std::pair<const QvBitmapResource*, UINT> Icons(const QvResourceTable& table) {
  return {table.icons, table.iconCount};
}

// Matches the entry of one identifier.
auto WithId(UINT id) {
  // The id is captured by value because the matcher outlives this call.
  return [id](const auto& entry) { return entry.id == id; };
}

}  // namespace
}  // namespace qv::win

extern "C" {

BOOL WINAPI QvRegisterResources(HINSTANCE module, const QvResourceTable* table) noexcept {
  return qv::win::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    using namespace qv::win;
    if (module == nullptr || table == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    Registry& registry = Resources();
    std::lock_guard lock(registry.mutex);
    // Appended, so tables are searched in order of registration and the earliest match wins.
    registry.tables[module].push_back(table);
    return TRUE;
  });
}

void WINAPI QvUnregisterResources(HINSTANCE module) noexcept {
  using namespace qv::win;
  Registry& registry = Resources();
  std::lock_guard lock(registry.mutex);
  // Drops all the module's tables at once and does nothing for an unknown module. Withdrawals are
  // kept.
  registry.tables.erase(module);
}

const QvDialogTemplate* WINAPI QvFindDialogTemplate(HINSTANCE module, LPCSTR name) noexcept {
  return qv::win::Guarded<const QvDialogTemplate*>(nullptr, [&]() -> const QvDialogTemplate* {
    using namespace qv::win;
    // A small integer can be passed in place of a text pointer, so this has to be settled before
    // the name is read as a string.
    if (IS_INTRESOURCE(name)) {
      return FindEntry<QvDialogTemplate>(module, QV_RESOURCE_DIALOG, WithId(LOWORD(name)), Dialogs);
    }
    auto named = [name](const QvDialogTemplate& entry) {
      // Templates known only by id have a null name, which strcasecmp must not be given.
      return entry.name != nullptr && strcasecmp(entry.name, name) == 0;
    };
    return FindEntry<QvDialogTemplate>(module, QV_RESOURCE_DIALOG, named, Dialogs);
  });
}

const QvBitmapResource* WINAPI QvFindBitmapResource(HINSTANCE module, LPCSTR name) noexcept {
  return qv::win::Guarded<const QvBitmapResource*>(nullptr, [&]() -> const QvBitmapResource* {
    using namespace qv::win;
    // Bitmaps carry no names, so a text name is a miss without a search.
    if (!IS_INTRESOURCE(name)) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
    return FindEntry<QvBitmapResource>(module, QV_RESOURCE_BITMAP, WithId(LOWORD(name)), Bitmaps);
  });
}

const QvBitmapResource* WINAPI QvFindIconResource(HINSTANCE module, LPCSTR name) noexcept {
  return qv::win::Guarded<const QvBitmapResource*>(nullptr, [&]() -> const QvBitmapResource* {
    using namespace qv::win;
    if (!IS_INTRESOURCE(name)) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
    return FindEntry<QvBitmapResource>(module, QV_RESOURCE_ICON, WithId(LOWORD(name)), Icons);
  });
}

const QvStringResource* WINAPI QvFindStringResource(HINSTANCE module, UINT id) noexcept {
  return qv::win::Guarded<const QvStringResource*>(nullptr, [&]() -> const QvStringResource* {
    using namespace qv::win;
    return FindEntry<QvStringResource>(module, QV_RESOURCE_STRING, WithId(id), Strings);
  });
}

int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) noexcept {
  return qv::win::Guarded<int>(0, [&]() -> int {
    using namespace qv::win;
    if (lpBuffer == nullptr || cchBufferMax <= 0) return Fail(ERROR_INVALID_PARAMETER, 0);
    // Ends the buffer before the lookup, so that a missing string leaves it empty rather than
    // unset.
    lpBuffer[0] = '\0';
    const QvStringResource* entry = QvFindStringResource(hInstance, uID);
    if (entry == nullptr || entry->text == nullptr) return 0;
    // Returns the bytes copied without the NUL. "Grüße" with a capacity of 4 has room for 3 bytes,
    // but the third would split the ü, so the answer is 2.
    size_t copied = CopyUtf8Cut(lpBuffer, static_cast<size_t>(cchBufferMax), entry->text,
                                std::strlen(entry->text));
    return static_cast<int>(copied);
  });
}

BOOL WINAPI QvWithdrawResource(LPCSTR moduleName, UINT kind, UINT id) noexcept {
  return qv::win::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    using namespace qv::win;
    // Takes the string kind as the lowest and the icon kind as the highest; a new kind outside
    // that range would be refused.
    if (kind < QV_RESOURCE_STRING || kind > QV_RESOURCE_ICON) {
      return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    Registry& registry = Resources();
    std::lock_guard lock(registry.mutex);
    // Withdrawing the same resource twice leaves one entry and still succeeds. The resource need
    // not exist or be registered yet.
    registry.withdrawn.emplace(ModuleFileNameFor(moduleName), kind, id);
    return TRUE;
  });
}

void WINAPI QvRestoreResources(void) noexcept {
  using namespace qv::win;
  Registry& registry = Resources();
  std::lock_guard lock(registry.mutex);
  // Withdrawals from the environment stay until the variable changes.
  registry.withdrawn.clear();
}

}  // extern "C"
