#include "renderer.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "csv_renderer.h"
#include "html_renderer.h"
#include "json_renderer.h"
#include "pdf_renderer.h"
#include "text_renderer.h"

namespace qv::render {

std::optional<Format> FormatFromName(std::string_view name) {
  if (name == "text") return Format::kText;
  if (name == "csv") return Format::kCsv;
  if (name == "json") return Format::kJson;
  if (name == "html") return Format::kHtml;
  if (name == "pdf") return Format::kPdf;
  return std::nullopt;
}

std::optional<Format> FormatFromPath(std::string_view path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::nullopt;
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "txt") return Format::kText;
  if (ext == "htm") return Format::kHtml;
  return FormatFromName(ext);
}

std::unique_ptr<Renderer> MakeRenderer(Format format, std::ostream& out,
                                       const RenderOptions& options) {
  switch (format) {
    case Format::kText:
      return std::make_unique<TextRenderer>(out, options.color);
    case Format::kCsv:
      return std::make_unique<CsvRenderer>(out);
    case Format::kJson:
      return std::make_unique<JsonRenderer>(out);
    case Format::kHtml:
      return std::make_unique<HtmlRenderer>(out, options.runDate);
    case Format::kPdf:
      return MakePdfRenderer(out, options);
  }
  return nullptr;
}

std::string NumberText(double n) {
  char buffer[64];
  if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 1e15)
    std::snprintf(buffer, sizeof buffer, "%.0f", n);
  else
    std::snprintf(buffer, sizeof buffer, "%.2f", n);
  return buffer;
}

std::string CellText(const formula::Value& value, ColumnKind kind) {
  if (value.type() == formula::ValueType::kDateTime && kind == ColumnKind::kDate)
    return formula::FormatDateText(value.time());
  return formula::DisplayText(value);
}

}  // namespace qv::render
