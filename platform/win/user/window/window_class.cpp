/*
 * Keeps the process's window classes in one mutex-guarded vector and gives each new class its own
 * atom. Registering, unregistering and looking up all go through Find, which takes a name or an
 * atom. A lookup returns a copy, so what a caller holds does not change when the class is
 * unregistered later.
 */
#include "window/window_class.h"

#include <mutex>
#include <vector>

#include "controls/system_classes.h"
#include "win/kernel.h"
#include "window/guarded.h"

namespace qv::user {

namespace {

// Windows keeps class atoms in the same range as registered messages; the numbers themselves
// mean nothing outside this process.
constexpr ATOM kFirstAtom = 0xC000;

struct ClassTable {
  std::mutex mutex;
  std::vector<WindowClass> classes;
  ATOM next_atom = kFirstAtom;
};

ClassTable& Table() {
  static auto* table = new ClassTable;  // windows may be created and destroyed while exiting
  return *table;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The caller must hold the table's mutex for as long as it uses the iterator, because a
// registration or removal can invalidate it.
std::vector<WindowClass>::iterator Find(ClassTable& table, LPCSTR name_or_atom) {
  if (name_or_atom == nullptr) return table.classes.end();
  for (auto it = table.classes.begin(); it != table.classes.end(); ++it) {
    // A pointer value that fits in 16 bits is an atom, not an address, so this is tested before
    // anything reads it as a string.
    if (IS_INTRESOURCE(name_or_atom)
            ? it->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name_or_atom))
            : EqualsIgnoringCase(it->name, name_or_atom)) {
      return it;
    }
  }
  return table.classes.end();
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

ATOM RegisterWindowClass(const WindowClass& window_class) {
  if (window_class.name.empty() || window_class.proc == nullptr || window_class.window_extra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  if (Find(table, window_class.name.c_str()) != table.classes.end()) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  // The 16-bit counter runs from 0xC000 to 0xFFFF and then wraps to 0, which is also the failure
  // answer. Atoms of removed classes are not given out again.
  if (table.next_atom == 0) {  // all 16384 atoms used
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  WindowClass added = window_class;
  added.atom = table.next_atom++;
  table.classes.push_back(added);
  return added.atom;
}

BOOL UnregisterWindowClass(LPCSTR name_or_atom) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  const auto it = Find(table, name_or_atom);
  if (it == table.classes.end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  table.classes.erase(it);
  return TRUE;
}

std::optional<WindowClass> FindWindowClass(LPCSTR name_or_atom) {
  // Runs before the lock is taken, since the mutex is not recursive and RegisterWindowClass locks
  // it too.
  EnsureSystemClasses();
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  const auto it = Find(table, name_or_atom);
  if (it == table.classes.end()) return std::nullopt;
  return *it;
}

}  // namespace qv::user
