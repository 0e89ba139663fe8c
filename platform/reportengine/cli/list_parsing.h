// The lists the command line takes: "A,B,C" and sort keys "FIELD[:desc]".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report_spec.h"

namespace qv::cli {

// Splits at commas that stand outside brackets, braces and quotes, so that a key such as
// "Remainder({Size}, 8)" stays whole; blanks around items are dropped, empty items too.
std::vector<std::string> SplitList(const std::string& text);

// "FIELD", "FIELD:asc" or "FIELD:desc" per item; none with *error set for another suffix.
std::optional<std::vector<engine::KeySpec>> ParseKeys(const std::string& text, std::string* error);

// "PATH=PATH" of --on: the report table's field and the linked table's field.
std::optional<std::pair<std::string, std::string>> ParseJoin(const std::string& text);

}  // namespace qv::cli
