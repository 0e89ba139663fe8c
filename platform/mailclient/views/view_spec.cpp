/*
 * Turns the text parts of a ViewSpec into a FolderView, one part after another, and stops at the
 * first wrong one with a single line in *error. Columns are parsed first, because the sort index
 * and the number of grouping levels are checked against how many there are. The view is built in a
 * local and moved to *out at the very end, so a failed call leaves *out as it was.
 */
#include "views/view_spec.h"

#include <cstdlib>

#include "mapi/qv_admin.h"

namespace qv::mailclient {
namespace {

bool Column(const std::string& text, ViewColumn* out, std::string* error) {
  // Only the first two colons separate parts, so a heading may hold colons itself:
  // "PR_SENDER_NAME_A:160:From: the sender" gives the heading "From: the sender".
  size_t colon = text.find(':');
  std::string tag_text = text.substr(0, colon);
  ULONG tag = 0;
  if (QvPropTagFromText(tag_text.c_str(), &tag) != S_OK) {
    *error = "column \"" + text + "\": unknown property tag \"" + tag_text + "\"";
    return false;
  }
  *out = {};
  out->tag = tag;
  out->width = 20;
  out->width_in_characters = true;
  out->heading = tag_text;
  if (colon == std::string::npos) return true;
  size_t second = text.find(':', colon + 1);
  std::string width =
      text.substr(colon + 1, second == std::string::npos ? second : second - colon - 1);
  // An empty width keeps the default of 20 characters, as in "PR_SUBJECT_A::Subject".
  if (!width.empty()) {
    bool characters = width.back() == 'c';
    if (characters) width.pop_back();
    char* end = nullptr;
    long value = std::strtol(width.c_str(), &end, 10);
    // A lone "c" is empty once its suffix is popped and is refused here. The upper bound is the
    // largest SHORT; strtol clamps numbers too big for a long to LONG_MAX, which fails it too.
    if (width.empty() || *end != '\0' || value < 0 || value > 32767) {
      *error = "column \"" + text + "\": the width is 0 to 32767, with \"c\" for characters";
      return false;
    }
    out->width = static_cast<SHORT>(value);
    out->width_in_characters = characters;
  }
  // A second colon with nothing after it asks for an empty heading, not for the tag text.
  if (second != std::string::npos) out->heading = text.substr(second + 1);
  return true;
}

bool Hex(const std::string& text, std::vector<BYTE>* out, std::string* error) {
  if (text.size() % 2 != 0 ||
      text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    *error = "the link is an entry identifier in hexadecimal digits, two per byte";
    return false;
  }
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    out->push_back(static_cast<BYTE>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
  }
  return true;
}

}  // namespace

bool MakeFolderView(const ViewSpec& spec, FolderView* out, std::string* error) {
  FolderView view;
  for (const std::string& text : spec.columns) {
    ViewColumn column;
    if (!Column(text, &column, error)) return false;
    view.columns.push_back(std::move(column));
  }
  if (!spec.sort.empty()) {
    std::string index = spec.sort;
    bool descending = false;
    if (size_t colon = index.find(':'); colon != std::string::npos) {
      if (index.substr(colon + 1) != "desc" && index.substr(colon + 1) != "asc") {
        *error = "sort \"" + spec.sort + "\": expected INDEX, INDEX:asc or INDEX:desc";
        return false;
      }
      descending = index.substr(colon + 1) == "desc";
      index.resize(colon);
    }
    char* end = nullptr;
    unsigned long value = std::strtoul(index.c_str(), &end, 10);
    if (index.empty() || *end != '\0' || value >= view.columns.size()) {
      *error = "sort \"" + spec.sort + "\": not the index of a column (0 is the first)";
      return false;
    }
    view.sort_column = static_cast<ULONG>(value);
    view.columns[value].descending = descending;
  }
  for (const std::string& group : spec.groups) {
    if (group != "asc" && group != "desc") {
      *error = "group \"" + group + "\": expected asc or desc";
      return false;
    }
    view.group_descending.push_back(group == "desc");
  }
  // The levels must stay fewer than the columns: three columns allow two levels, while two columns
  // with two levels are refused.
  if (!view.group_descending.empty() &&
      (view.group_descending.size() >= view.columns.size() || view.group_descending.size() > 32)) {
    *error = "more grouping levels than columns (level k groups on column k; at most 32)";
    return false;
  }
  if (!spec.filter.empty()) {
    LPSRestriction filter = nullptr;
    LPSTR text = nullptr;
    if (FAILED(QvReadRestriction(spec.filter.c_str(), &filter, &text))) {
      *error = std::string("filter: ") + (text != nullptr ? text : "cannot be read");
      // The message comes in a MAPI buffer, freed once it has been copied into *error;
      // MAPIFreeBuffer accepts null.
      MAPIFreeBuffer(text);
      return false;
    }
    view.filter.reset(filter);
    view.filter_text = spec.filter;
  }
  if (!spec.link.empty()) {
    if (!Hex(spec.link, &view.link, error)) return false;
    view.is_link = true;
  }
  *out = std::move(view);
  return true;
}

}  // namespace qv::mailclient
