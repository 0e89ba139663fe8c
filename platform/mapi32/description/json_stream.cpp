#include "description/json_stream.h"

namespace qv::store {

using nlohmann::json;

void JsonStream::Begin(std::string_view key, bool array, bool omitEmpty) {
  Frame frame;
  frame.array = array;
  frame.omitEmpty = omitEmpty;
  frame.key = key;
  frames_.push_back(std::move(frame));
  if (!omitEmpty) WriteOpen();
}

void JsonStream::StartItem(Frame& frame, size_t level, std::string_view key) {
  out_ << (frame.count++ == 0 ? "\n" : ",\n");
  out_ << std::string(2 * (level + 1), ' ');
  if (!frame.array) out_ << json(key).dump() << ": ";
}

void JsonStream::WriteOpen() {
  for (size_t level = 0; level < frames_.size(); ++level) {
    Frame& frame = frames_[level];
    if (frame.written) continue;
    if (level > 0) StartItem(frames_[level - 1], level - 1, frame.key);
    out_ << (frame.array ? '[' : '{');
    frame.written = true;
  }
}

void JsonStream::End() {
  const Frame frame = std::move(frames_.back());
  frames_.pop_back();
  if (!frame.written) return;  // omitted: nothing went into it
  if (frame.count > 0) out_ << "\n" << std::string(2 * frames_.size(), ' ');
  out_ << (frame.array ? ']' : '}');
}

void JsonStream::WriteIndented(const std::string& text, size_t level) {
  // A dumped value has line feeds only between its lines (those of texts are escaped).
  const std::string indent = "\n" + std::string(2 * (level + 1), ' ');
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    out_.write(text.data() + start, static_cast<std::streamsize>(end - start));
    out_ << indent;
    start = end + 1;
  }
  out_.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
}

void JsonStream::Member(std::string_view key, const json& value) {
  WriteOpen();
  const size_t level = frames_.size() - 1;
  StartItem(frames_.back(), level, key);
  // Text that is not valid UTF-8 (8-bit text of another code page) is replaced rather than
  // refused, so that a dump of any store succeeds.
  WriteIndented(value.dump(2, ' ', false, json::error_handler_t::replace), level);
}

}  // namespace qv::store
