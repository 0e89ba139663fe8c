// The system cursors and the current cursor.  A change of the current cursor is recorded, so a
// test can check that the wait cursor was shown and the previous one put back.
#include <cstdio>
#include <mutex>
#include <string>

#include "backend/ui_backend.h"
#include "script/ui_transcript.h"
#include "win/kernel.h"
#include "win/user.h"
#include "window/guarded.h"

namespace qv::user {

namespace {

struct SystemCursor {
  WORD id;           // the IDC_ number
  const char* name;  // as the transcript names it
};

constexpr SystemCursor kCursors[] = {
    {32512, "ARROW"},       {32513, "IBEAM"},    {32514, "WAIT"},     {32515, "CROSS"},
    {32516, "UPARROW"},     {32642, "SIZENWSE"}, {32643, "SIZENESW"}, {32644, "SIZEWE"},
    {32645, "SIZENS"},      {32646, "SIZEALL"},  {32648, "NO"},       {32649, "HAND"},
    {32650, "APPSTARTING"}, {32651, "HELP"},
};
constexpr std::size_t kCursorCount = sizeof kCursors / sizeof kCursors[0];

// The cursor objects the handles point at: one per system cursor, never freed.
HICON__ cursor_objects[kCursorCount];

HCURSOR HandleOf(std::size_t index) { return &cursor_objects[index]; }

std::string NameOf(HCURSOR cursor) {
  if (cursor == nullptr) return "NONE";
  for (std::size_t i = 0; i < kCursorCount; ++i) {
    if (HandleOf(i) == cursor) return kCursors[i].name;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", static_cast<void*>(cursor));
  return buffer;
}

std::mutex cursor_mutex;
HCURSOR current_cursor = HandleOf(0);  // a process starts with the arrow

}  // namespace

}  // namespace qv::user

using namespace qv::user;

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) noexcept {
  if (instance == nullptr && IS_INTRESOURCE(name)) {
    const auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    for (std::size_t i = 0; i < kCursorCount; ++i) {
      if (kCursors[i].id == id) return HandleOf(i);
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) noexcept {
  return Guarded<HCURSOR>(nullptr, [&] {
    HCURSOR previous = nullptr;
    {
      std::lock_guard lock(cursor_mutex);
      previous = current_cursor;
      current_cursor = cursor;
      if (previous == cursor) return previous;
      RecordLine(FormatEvent("cursor",
                             {{"from", NameOf(previous), false}, {"to", NameOf(cursor), false}}));
    }
    Backend().CursorChanged(NameOf(cursor));
    return previous;
  });
}

HCURSOR WINAPI GetCursor(void) noexcept {
  std::lock_guard lock(cursor_mutex);
  return current_cursor;
}
