// The window classes of this process: registered by name (without regard to case) with a
// procedure, found by name or atom when a window is created.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "win/user.h"

namespace qv::user {

struct WindowClass {
  ATOM atom = 0;
  std::string name;  // as registered
  WNDPROC proc = nullptr;
  UINT style = 0;
  int window_extra = 0;  // bytes of window data, in LONG_PTR slots rounded up
  HINSTANCE instance = nullptr;
};

// Answers the new class's atom, or 0 with the last error set.
ATOM RegisterWindowClass(const WindowClass& window_class);
// FALSE with the last error when there is no such class.
BOOL UnregisterWindowClass(LPCSTR name_or_atom);
// The class named by a name or an atom (MAKEINTATOM).
std::optional<WindowClass> FindWindowClass(LPCSTR name_or_atom);

// ASCII case folding, as window classes and titles compare.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace qv::user
