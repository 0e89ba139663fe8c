#include "table_hint.h"

#include <algorithm>

#include "close_names.h"

namespace qv::cli {

namespace {

constexpr size_t kSiblingsShown = 8;

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string TablePathHint(const std::string& wanted, const std::vector<std::string>& paths) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t at = wanted.find('@', start);
    parts.push_back(wanted.substr(start, at == std::string::npos ? at : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  std::string parent;
  for (size_t k = 0; k < parts.size(); ++k) {
    // The names directly under the parent (the stores and address books at the top), in the
    // listing's order; a part exists when it is one of them.  (The address book itself is no
    // table, so it shows only in the paths of its containers.)
    std::vector<std::string> siblings;
    std::string lead = k ? parent + "@" : std::string();
    for (const std::string& p : paths) {
      if (p.size() <= lead.size() || p.compare(0, lead.size(), lead) != 0) continue;
      std::string name = p.substr(lead.size(), p.find('@', lead.size()) - lead.size());
      if (std::find(siblings.begin(), siblings.end(), name) == siblings.end())
        siblings.push_back(name);
    }
    if (std::find(siblings.begin(), siblings.end(), parts[k]) != siblings.end()) {
      parent = lead + parts[k];
      continue;
    }
    std::string message = "no table " + Quoted(wanted) + ": ";
    if (k == 0)
      message += "the profile has no store or address book " + Quoted(parts[k]);
    else
      message += Quoted(parent) + " holds no " + Quoted(parts[k]);
    if (siblings.empty()) {
      message += k ? " (it holds no tables)" : "";
    } else {
      message += k ? "; it holds " : "; there are ";
      for (size_t i = 0; i < siblings.size() && i < kSiblingsShown; ++i)
        message += (i ? ", " : "") + Quoted(siblings[i]);
      if (siblings.size() > kSiblingsShown)
        message += " and " + std::to_string(siblings.size() - kSiblingsShown) + " more";
      std::string close = formula::DidYouMean(parts[k], siblings);
      if (!close.empty()) message += ";" + close;
    }
    return message + " (`qvreport tables` lists every table)";
  }
  return std::string();
}

}  // namespace qv::cli
