// Plain text from HTML, for messages that carry only an HTML body: tags dropped (script and style
// with their content), block ends as line breaks, character references decoded, runs of blank
// space folded.
#pragma once

#include <string>
#include <string_view>

namespace qv::qvstore::import {

std::string HtmlToText(std::string_view html);

}  // namespace qv::qvstore::import
