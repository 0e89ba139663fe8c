// The report as a PDF document, laid out in pages for printing.
//
// It shows what the HTML page shows: the title, the column headings (repeated at the top of every
// page), group headers and footers with counts and totals, the grand total, and in every page's
// foot the run's date and the page number.  The fonts are embedded, so the file prints the same
// everywhere.  Column widths are measured on the first 200 rows (held back until then);
// when they do not fit across the page it is turned to landscape, and cells too long for their
// column wrap onto further lines (at most 30 lines, then cut with "…").  Every page is written
// to the stream as it is finished, so memory stays flat in the row count.
//
// Created by MakeRenderer; the stream must outlive the renderer.  A failed write leaves the
// stream's badbit set.
#pragma once

#include <memory>
#include <ostream>

#include "renderer.h"

namespace qv::render {

// The page sizes, in points (1/72 inch), portrait.
struct PaperSize {
  double width;
  double height;
};
PaperSize PaperSizeOf(Paper paper);

std::unique_ptr<Renderer> MakePdfRenderer(std::ostream& out, const RenderOptions& options);

}  // namespace qv::render
