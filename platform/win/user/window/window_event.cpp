/*
 * Builds the fields that identify a window and puts them ahead of the caller's own before
 * recording the event. The window is looked up at that moment, so record its event while it is
 * still in the table.
 */
#include "window/window_event.h"

#include <string>

#include "window/window_table.h"

namespace qv::user {

std::vector<ui::EventField> WindowFields(HWND window) {
  const auto local = GetLocalWindow(window);
  if (!local) return {};
  if ((local->style & WS_CHILD) == 0) return {{"window", local->title, true}};
  const auto top = GetLocalWindow(TopLevelOf(window));
  const auto id = static_cast<int>(reinterpret_cast<INT_PTR>(local->menu));
  // TopLevelOf answers null when a parent is no longer in the table, and the dialog field is then
  // empty.
  return {{"dialog", top ? top->title : std::string(), true}, {"id", std::to_string(id), false}};
}

void RecordWindowEvent(std::string_view kind, HWND window, std::vector<ui::EventField> fields) {
  std::vector<ui::EventField> all = WindowFields(window);
  all.insert(all.end(), std::make_move_iterator(fields.begin()),
             std::make_move_iterator(fields.end()));
  ui::RecordEvent(kind, all);
}

}  // namespace qv::user
