// Any bytes as one mail message: the mapping answers kOk or kRefused, never crashes, and every
// text of a mapped message is valid UTF-8; plain text made from any HTML is valid UTF-8 too.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mime/html_text.h"
#include "mime/mime_mapping.h"

namespace {

void RequireUtf8(const std::string& text) {
  if (qv::qvstore::import::ValidUtf8(text) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::qvstore::import;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ImportedMessage m;
  std::string why;
  if (MapMimeMessage(bytes, &m, &why) == MimeResult::kOk) {
    RequireUtf8(m.subject);
    if (m.from) RequireUtf8(m.from->name + m.from->address);
    for (const auto& r : m.recipients) RequireUtf8(r.who.name + r.who.address);
    if (m.body) RequireUtf8(*m.body);
    if (m.html) RequireUtf8(*m.html);
    for (const auto& a : m.attachments) RequireUtf8(a.fileName + a.mimeType);
    RequireUtf8(m.messageId + m.inReplyTo + m.references);
    if (m.digest.size() != 16 || m.size != size) std::abort();
  } else if (why.empty()) {
    std::abort();
  }
  RequireUtf8(HtmlToText(ValidUtf8(bytes)));
  return 0;
}
