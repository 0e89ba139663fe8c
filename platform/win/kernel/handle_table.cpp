#include "handle_table.h"

#include <mutex>
#include <vector>

#include "file_fault_point.h"
#include "win/kernel.h"

namespace qv::win {

namespace {

constexpr size_t kMaxHandles = size_t{1} << 20;

struct Table {
  std::mutex mutex;
  std::vector<std::shared_ptr<KernelObject>> slots;  // slot i is handle 4 * (i + 1)
  std::vector<size_t> free_slots;                    // slots of closed handles, for reuse
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: handles may be closed during exit
  return *table;
}

bool SlotOf(HANDLE handle, size_t* slot) {
  auto value = reinterpret_cast<UINT_PTR>(handle);
  if (value == 0 || value % 4 != 0) return false;
  *slot = value / 4 - 1;
  return true;
}

}  // namespace

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  size_t slot;
  if (!table.free_slots.empty()) {
    slot = table.free_slots.back();
    table.free_slots.pop_back();
  } else if (table.slots.size() < kMaxHandles) {
    slot = table.slots.size();
    table.slots.emplace_back();
  } else {
    return nullptr;
  }
  table.slots[slot] = std::move(object);
  return reinterpret_cast<HANDLE>((slot + 1) * 4);
}

std::shared_ptr<KernelObject> LookUpHandle(HANDLE handle) {
  size_t slot;
  if (!SlotOf(handle, &slot)) return nullptr;
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  return slot < table.slots.size() ? table.slots[slot] : nullptr;
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
  size_t slot;
  if (!SlotOf(handle, &slot)) return nullptr;
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  if (slot >= table.slots.size() || !table.slots[slot]) return nullptr;
  std::shared_ptr<KernelObject> object = std::move(table.slots[slot]);
  table.slots[slot].reset();
  table.free_slots.push_back(slot);
  return object;
}

}  // namespace qv::win

extern "C" {

BOOL WINAPI CloseHandle(HANDLE hObject) noexcept {
  // The object goes when its last user lets go of it, after the handle is already invalid.
  if (!qv::win::RemoveHandle(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A close that the test hook fails has still closed the handle, as a failing close does.
  return qv::win::FileCallFails(qv::win::FileCall::kCloseHandle) ? FALSE : TRUE;
}

}  // extern "C"
