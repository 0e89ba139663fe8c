// The dialog actions of a UI script on any bytes: every answer either reads as actions, each
// with what its kind needs (a control for the control actions, a wait that is not negative), or
// is refused with a reason.  A violation aborts, which the fuzzer reports.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "script/dialog_actions.h"

namespace {

void Check(bool holds) {
  if (!holds) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Kind = qv::user::DialogAction::Kind;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto actions = qv::user::ParseDialogActions(text, &error);
  if (!actions) {
    Check(!error.empty());
    return 0;
  }
  for (const auto& action : *actions) {
    Check(qv::user::ActionName(action.kind) != "?");
    const bool names_control =
        action.kind != Kind::kOk && action.kind != Kind::kCancel && action.kind != Kind::kWait;
    Check(!names_control || action.control_id.has_value() || !action.control_text.empty());
    Check(action.wait_ms >= 0);
  }
  return 0;
}
