/*
 * Cuts a text into pages by taking one line at a time off its front and adding it to the last
 * page.
 */
#include "report_pages.h"

namespace qv::viewer {

std::vector<std::string> SplitIntoPages(std::string_view text, std::size_t linesPerPage) {
  std::vector<std::string> pages(1);
  std::size_t linesOnPage = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A page is begun only when another line needs it, so an exactly full last page gets no empty
    // one after it.
    if (linesOnPage == linesPerPage) {
      pages.emplace_back();
      linesOnPage = 0;
    }
    if (linesOnPage > 0) pages.back() += "\r\n";
    pages.back() += line;
    ++linesOnPage;
  }
  return pages;
}

}  // namespace qv::viewer
