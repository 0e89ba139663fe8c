// Property values written as literals of the report engine's formula language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <mapi/mapi.h>

// The literal for the value, by its property type, or none for a type that has no literal
// (binary, 16-bit text, multi-valued, ...) and for numbers that are not finite.  Numbers are
// written so that they read back as the same value; currency as a decimal with four places;
// times in local time as "yyyy/mm/dd  hh:mm:ss" in double quotes.
std::optional<std::string> FormatFormulaLiteral(const SPropValue& value);

// An 8-bit text as a string literal: in double quotes, each double quote in it written as
// `" + '"' + "` (the engine joins the pieces back into one text).
std::string FormatStringLiteral(std::string_view text);

// The decimal digits of a signed 64-bit value, with a leading "-" when negative.
std::string DecimalText(int64_t value);
