// Writes one JSON text to a stream piece by piece, in the layout nlohmann::json::dump(2) gives a
// whole value (two-space indentation, ": " after names, "{}" and "[]" for empty ones), so that a
// text written in pieces is byte for byte the text of the same value dumped at once.
//
// The caller opens objects and arrays, names their members in the order they are to appear, and
// hands whole values (a message, a form) that are dumped in place and then dropped.  An object or
// array opened as `omitEmpty` is written only when something goes into it: an empty one leaves
// no trace, not even its member name.  Nothing is buffered beyond the stream's own buffer.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::store {

class JsonStream {
 public:
  explicit JsonStream(std::ostream& out) : out_(out) {}
  JsonStream(const JsonStream&) = delete;
  JsonStream& operator=(const JsonStream&) = delete;

  // An object or array: the member `key` of the open object, or (key empty at the top or in an
  // array) the next element.
  void BeginObject(std::string_view key = {}, bool omitEmpty = false) {
    Begin(key, false, omitEmpty);
  }
  void BeginArray(std::string_view key = {}, bool omitEmpty = false) {
    Begin(key, true, omitEmpty);
  }
  // Closes the innermost open object or array.
  void End();

  // A whole value: the member `key` of the open object, or the next element of the open array.
  void Member(std::string_view key, const nlohmann::json& value);
  void Element(const nlohmann::json& value) { Member({}, value); }

 private:
  struct Frame {
    bool array = false;
    bool omitEmpty = false;
    bool written = false;  // its opening bracket (and name) are in the stream
    size_t count = 0;      // members or elements written
    std::string key;       // its member name in the enclosing object; empty for an element
  };
  void Begin(std::string_view key, bool array, bool omitEmpty);
  void WriteOpen();  // writes every frame not yet written, outermost first
  void StartItem(Frame& frame, size_t level, std::string_view key);
  void WriteIndented(const std::string& text, size_t level);

  std::ostream& out_;
  std::vector<Frame> frames_;
};

}  // namespace qv::store
