// Sections: text for the page; the renderer (events, measuring, pages, drawing); the factory.
#include "pdf_renderer.h"

#include <cairo-pdf.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "visible_text.h"

namespace qv::render {

namespace {

// ---- Text for the page ------------------------------------------------------------------------

// Text that Pango takes and that shows what it holds: invalid UTF-8 becomes U+FFFD (Pango refuses
// such text), tabs and carriage returns blanks, other control characters visible escapes.  Line
// breaks stay, so that a long text keeps its paragraphs.
std::string PageText(const std::string& s) {
  gchar* valid = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  std::string text(valid);
  g_free(valid);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    for (char& c : line)
      if (c == '\t' || c == '\r') c = ' ';
    out += Escaped(line);
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

constexpr size_t kMeasureRows = 200;
constexpr int kMaxCellLines = 30;
constexpr double kMargin = 36;       // around the page
constexpr double kPadX = 4;          // inside a cell, left and right
constexpr double kPadY = 2.5;        // inside a cell, above and below
constexpr double kMinColumn = 40;    // the narrowest a column is made while others are wider
constexpr double kMaxNatural = 220;  // a column wider than this wraps rather than widening
constexpr double kIndent = 10;       // of a group level
constexpr double kFooterSpace = 20;  // kept free at the foot of a page for its footer line
const char kBodyFont[] = "DejaVu Sans 8";
const char kBoldFont[] = "DejaVu Sans Bold 8";
const char kItalicFont[] = "DejaVu Sans Italic 8";
const char kTitleFont[] = "DejaVu Sans Bold 13";
const char kSmallFont[] = "DejaVu Sans 7";

// One colour as red, green, blue.
struct Colour {
  double r, g, b;
};
constexpr Colour kInk{0, 0, 0};
constexpr Colour kMuted{0.34, 0.38, 0.42};
constexpr Colour kLine{0.82, 0.84, 0.87};
constexpr Colour kHeadFill{0.95, 0.96, 0.97};
constexpr Colour kGroupFill{0.91, 0.93, 0.96};

cairo_status_t WriteToStream(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::ostream*>(closure);
  out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
  return *out ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// ---- The renderer -----------------------------------------------------------------------------

class PdfRenderer : public Renderer {
 public:
  PdfRenderer(std::ostream& out, const RenderOptions& options)
      : out_(out),
        paper_(PaperSizeOf(options.paper)),
        runDate_(options.runDate),
        dateFormat_(options.dateFormat) {}
  ~PdfRenderer() override;
  PdfRenderer(const PdfRenderer&) = delete;
  PdfRenderer& operator=(const PdfRenderer&) = delete;

  void Begin(const ReportLayout& layout) override;
  void GroupHeader(size_t level, const formula::Value& key) override;
  void Row(const Cells& cells) override;
  void GroupFooter(size_t level, const formula::Value& key, const Totals& totals) override;
  void End(const Totals& grand, bool interrupted) override;

 private:
  // One line of the table: a row, a group header (its text in cells[0]) or a totals line.
  enum class Kind { kRow, kGroupHeader, kFooter, kTotal };
  struct Line {
    Kind kind;
    size_t level;
    std::vector<std::string> cells;
  };

  void Emit(Line line);
  void FixWidths();
  void Draw(const Line& line);
  PangoLayout* Layout(const char* font, double width, PangoAlignment alignment) const;
  double Height(PangoLayout* layout) const;
  void StartPage();
  void FinishPage();
  Line TotalsLine(Kind kind, const std::string& label, size_t level, const Totals& totals) const;
  void Fill(Colour c, double x, double y, double w, double h);
  void Rule(Colour c, double y, double width);
  void Show(PangoLayout* layout, Colour c, double x, double y);

  std::ostream& out_;
  PaperSize paper_;  // of the pages, turned when the columns need it
  std::string runDate_;
  std::string dateFormat_;  // see RenderOptions
  ReportLayout layout_;
  cairo_surface_t* surface_ = nullptr;  // owned
  cairo_t* cr_ = nullptr;               // owned
  std::vector<double> widths_;          // of the columns, once measured
  std::vector<double> natural_;         // widest text seen in each column, with padding
  bool measured_ = false;
  size_t rowsHeld_ = 0;
  std::vector<Line> pending_;      // lines waiting for the widths
  std::vector<std::string> keys_;  // the text of each open group's key
  int page_ = 0;
  double y_ = 0;  // where the next line goes on the page
};

PdfRenderer::~PdfRenderer() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

PangoLayout* PdfRenderer::Layout(const char* font, double width, PangoAlignment alignment) const {
  PangoLayout* layout = pango_cairo_create_layout(cr_);
  PangoFontDescription* description = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  if (width > 0) {
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_height(layout, -kMaxCellLines);
  }
  pango_layout_set_alignment(layout, alignment);
  return layout;
}

double PdfRenderer::Height(PangoLayout* layout) const {
  int w = 0, h = 0;
  pango_layout_get_size(layout, &w, &h);
  return static_cast<double>(h) / PANGO_SCALE;
}

void PdfRenderer::Begin(const ReportLayout& layout) {
  layout_ = layout;
  surface_ = cairo_pdf_surface_create_for_stream(WriteToStream, &out_, paper_.width, paper_.height);
  cr_ = cairo_create(surface_);
  std::string title = PageText(layout_.title);
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "qvreport");
  // The headings count towards the widths as the cells do.
  PangoLayout* measure = Layout(kBodyFont, 0, PANGO_ALIGN_LEFT);
  for (const Column& c : layout_.columns) {
    std::string name = PageText(c.name);
    pango_layout_set_text(measure, name.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_size(measure, &w, &h);
    // Headings are bold: a little wider than the body face measures them.
    natural_.push_back(static_cast<double>(w) / PANGO_SCALE * 1.1 + 2 * kPadX);
  }
  g_object_unref(measure);
}

void PdfRenderer::Emit(Line line) {
  if (measured_) {
    Draw(line);
    return;
  }
  if (line.kind == Kind::kRow) {
    PangoLayout* measure = Layout(kBodyFont, 0, PANGO_ALIGN_LEFT);
    for (size_t i = 0; i < line.cells.size() && i < natural_.size(); ++i) {
      pango_layout_set_text(measure, line.cells[i].c_str(), -1);
      int w = 0, h = 0;
      pango_layout_get_size(measure, &w, &h);
      natural_[i] = std::max(natural_[i], static_cast<double>(w) / PANGO_SCALE + 2 * kPadX);
    }
    g_object_unref(measure);
    ++rowsHeld_;
  }
  pending_.push_back(std::move(line));
  if (rowsHeld_ >= kMeasureRows) FixWidths();
}

// Widths from the measured texts: each column as wide as its widest text up to kMaxNatural; the
// page turned to landscape when they do not fit across it upright; and when they do not fit even
// so, the narrow columns keep their width and the wide ones share what is left.
void PdfRenderer::FixWidths() {
  if (measured_) return;
  measured_ = true;
  std::vector<double> wanted = natural_;
  for (double& w : wanted) w = std::min(w, kMaxNatural);
  double total = std::accumulate(wanted.begin(), wanted.end(), 0.0);
  if (total > paper_.width - 2 * kMargin) std::swap(paper_.width, paper_.height);
  const double room = paper_.width - 2 * kMargin;
  cairo_pdf_surface_set_size(surface_, paper_.width, paper_.height);
  widths_ = wanted;
  if (total > room) {
    std::vector<bool> fixed(wanted.size(), false);
    double left = room;
    size_t open = wanted.size();
    for (bool changed = true; changed && open;) {
      changed = false;
      double share = left / static_cast<double>(open);
      for (size_t i = 0; i < wanted.size(); ++i) {
        if (fixed[i] || wanted[i] > share) continue;
        fixed[i] = true;
        left -= wanted[i];
        --open;
        changed = true;
      }
    }
    for (size_t i = 0; i < wanted.size(); ++i)
      if (!fixed[i]) widths_[i] = std::max(kMinColumn, left / static_cast<double>(open));
  } else if (total > 0) {
    // Like the web page, the table spans the page.
    for (double& w : widths_) w *= room / total;
  }
  StartPage();
  for (const Line& line : pending_) Draw(line);
  pending_.clear();
}

void PdfRenderer::Fill(Colour c, double x, double y, double w, double h) {
  cairo_set_source_rgb(cr_, c.r, c.g, c.b);
  cairo_rectangle(cr_, x, y, w, h);
  cairo_fill(cr_);
}

void PdfRenderer::Rule(Colour c, double y, double width) {
  cairo_set_source_rgb(cr_, c.r, c.g, c.b);
  cairo_set_line_width(cr_, width);
  cairo_move_to(cr_, kMargin, y);
  cairo_line_to(cr_, paper_.width - kMargin, y);
  cairo_stroke(cr_);
}

void PdfRenderer::Show(PangoLayout* layout, Colour c, double x, double y) {
  cairo_set_source_rgb(cr_, c.r, c.g, c.b);
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, layout);
}

// A page begins with the title and the column headings.
void PdfRenderer::StartPage() {
  ++page_;
  const double room = paper_.width - 2 * kMargin;
  y_ = kMargin;
  PangoLayout* title = Layout(kTitleFont, room, PANGO_ALIGN_LEFT);
  pango_layout_set_height(title, -2);
  std::string text = PageText(layout_.title);
  pango_layout_set_text(title, text.c_str(), -1);
  Show(title, kInk, kMargin, y_);
  y_ += Height(title) + 8;
  g_object_unref(title);

  std::vector<PangoLayout*> cells;
  double height = 0;
  for (size_t i = 0; i < layout_.columns.size(); ++i) {
    bool number = IsNumeric(layout_.columns[i].kind);
    cells.push_back(
        Layout(kBoldFont, widths_[i] - 2 * kPadX, number ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT));
    std::string name = PageText(layout_.columns[i].name);
    pango_layout_set_text(cells.back(), name.c_str(), -1);
    height = std::max(height, Height(cells.back()));
  }
  height += 2 * kPadY;
  Fill(kHeadFill, kMargin, y_, room, height);
  double x = kMargin;
  for (size_t i = 0; i < cells.size(); ++i) {
    Show(cells[i], kInk, x + kPadX, y_ + kPadY);
    g_object_unref(cells[i]);
    x += widths_[i];
  }
  y_ += height;
  Rule(kMuted, y_, 0.8);
}

// A page ends with the run's date and its number.
void PdfRenderer::FinishPage() {
  const double room = paper_.width - 2 * kMargin;
  const double y = paper_.height - kMargin - 9;
  PangoLayout* date = Layout(kSmallFont, room, PANGO_ALIGN_LEFT);
  std::string text = runDate_.empty() ? std::string() : "Run " + PageText(runDate_);
  pango_layout_set_text(date, text.c_str(), -1);
  Show(date, kMuted, kMargin, y);
  g_object_unref(date);
  PangoLayout* number = Layout(kSmallFont, room, PANGO_ALIGN_RIGHT);
  text = "Page " + std::to_string(page_);
  pango_layout_set_text(number, text.c_str(), -1);
  Show(number, kMuted, kMargin, y);
  g_object_unref(number);
  cairo_show_page(cr_);
}

void PdfRenderer::Draw(const Line& line) {
  const double room = paper_.width - 2 * kMargin;
  const double indent = kIndent * static_cast<double>(line.level);
  const char* font = line.kind == Kind::kFooter ? kItalicFont
                     : line.kind == Kind::kRow  ? kBodyFont
                                                : kBoldFont;
  std::vector<PangoLayout*> cells;
  std::vector<double> xs;
  double height = 0;
  if (line.kind == Kind::kGroupHeader) {
    cells.push_back(Layout(font, room - indent - 2 * kPadX, PANGO_ALIGN_LEFT));
    pango_layout_set_text(cells.back(), line.cells[0].c_str(), -1);
    xs.push_back(kMargin + indent + kPadX);
    height = Height(cells.back());
  } else {
    double x = kMargin;
    for (size_t i = 0; i < line.cells.size() && i < widths_.size(); ++i) {
      bool number = IsNumeric(layout_.columns[i].kind);
      // A footer's label may run under the next columns when they are empty.
      double width = widths_[i];
      if (line.kind != Kind::kRow && i == 0)
        for (size_t j = 1; j < line.cells.size() && line.cells[j].empty(); ++j) width += widths_[j];
      cells.push_back(
          Layout(font, width - 2 * kPadX,
                 number && (line.kind == Kind::kRow || i) ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT));
      pango_layout_set_text(cells.back(), line.cells[i].c_str(), -1);
      xs.push_back(x + kPadX);
      height = std::max(height, Height(cells.back()));
      x += widths_[i];
    }
  }
  height += 2 * kPadY;
  // A group header is kept with the line after it.
  double needed = line.kind == Kind::kGroupHeader ? 2 * height : height;
  if (y_ + needed > paper_.height - kMargin - kFooterSpace) {
    FinishPage();
    StartPage();
  }
  if (line.kind == Kind::kGroupHeader)
    Fill(kGroupFill, kMargin + indent, y_, room - indent, height);
  if (line.kind == Kind::kTotal) Rule(kInk, y_, 1.2);
  for (size_t i = 0; i < cells.size(); ++i) {
    Show(cells[i], line.kind == Kind::kFooter ? kMuted : kInk, xs[i], y_ + kPadY);
    g_object_unref(cells[i]);
  }
  y_ += height;
  if (line.kind == Kind::kRow) Rule(kLine, y_, 0.4);
}

// A totals line: the sums under their columns; the label, the count and the other figures of
// each summed column in the first, which may run under the empty columns after it.
PdfRenderer::Line PdfRenderer::TotalsLine(Kind kind, const std::string& label, size_t level,
                                          const Totals& totals) const {
  Line line{kind, level, std::vector<std::string>(layout_.columns.size())};
  if (line.cells.empty()) return line;
  std::string first =
      label + ": " + std::to_string(totals.count) + (totals.count == 1 ? " row" : " rows");
  for (const ColumnTotals& t : totals.columns) {
    auto column = static_cast<size_t>(t.column);
    if (column == 0)
      first += " · sum " + NumberText(t.sum);
    else
      line.cells[column] = NumberText(t.sum);
    if (t.values)
      first += " · " + PageText(layout_.columns[column].name) + " average " +
               NumberText(t.average()) + ", minimum " + NumberText(t.minimum) + ", maximum " +
               NumberText(t.maximum);
  }
  line.cells[0] = first;
  return line;
}

void PdfRenderer::GroupHeader(size_t level, const formula::Value& key) {
  const GroupLevel& g = layout_.groups[level];
  ColumnKind kind =
      g.column >= 0 ? layout_.columns[static_cast<size_t>(g.column)].kind : ColumnKind::kText;
  std::string text = CellText(key, kind, dateFormat_);
  keys_.resize(level + 1);
  keys_[level] = text.empty() ? "(none)" : PageText(text);
  Emit({Kind::kGroupHeader, level, {PageText(g.name) + ": " + keys_[level]}});
}

void PdfRenderer::Row(const Cells& cells) {
  Line line{Kind::kRow, 0, {}};
  for (size_t i = 0; i < cells.size(); ++i)
    line.cells.push_back(PageText(CellText(cells[i], layout_.columns[i].kind, dateFormat_)));
  Emit(std::move(line));
}

void PdfRenderer::GroupFooter(size_t level, const formula::Value&, const Totals& totals) {
  Emit(TotalsLine(Kind::kFooter, level < keys_.size() ? keys_[level] : std::string(), level,
                  totals));
}

void PdfRenderer::End(const Totals& grand, bool interrupted) {
  FixWidths();
  Draw(TotalsLine(Kind::kTotal, "Total", 0, grand));
  if (interrupted) Draw({Kind::kGroupHeader, 0, {"Interrupted: not every row was read."}});
  FinishPage();
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_finish(surface_);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) out_.setstate(std::ios::badbit);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  out_.flush();
}

}  // namespace

// ---- The factory ------------------------------------------------------------------------------

PaperSize PaperSizeOf(Paper paper) {
  switch (paper) {
    case Paper::kLetter:
      return {612, 792};
    case Paper::kA4:
      break;
  }
  return {595.2756, 841.8898};  // 210 x 297 mm
}

std::unique_ptr<Renderer> MakePdfRenderer(std::ostream& out, const RenderOptions& options) {
  return std::make_unique<PdfRenderer>(out, options);
}

}  // namespace qv::render

// Fontconfig, which Pango asks for the fonts, keeps its configuration and font patterns for the
// life of the process and never frees them; the leak checker of sanitizer builds is told so, in
// every program that can write a PDF.  Other builds never call this.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
