// A reader of named-view streams for the tests, written from the layout the report extension
// reads (docs/qvclient.md): header, column records with their names and headings from the
// strings stream, and the filter as a restriction tree in one MAPI block.  It reads what it is
// given; it does not trust the writer's own constants beyond the layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mapi/mapi.h"
#include "mapi/mapi_holders.h"

namespace qv::mailclient::testing {

struct ReadColumn {
  std::string fixed;         // the 36 bytes of the record
  std::string property_set;  // 16 bytes when the record names a named property
  std::string name;          // the string name's bytes
  std::string heading;
};

struct ReadView {
  std::string header;  // 60 bytes
  std::vector<ReadColumn> columns;
  MapiBuffer<SRestriction> filter;  // null when the stream ends after the columns
};

uint32_t Get32(const std::string& bytes, size_t at);

// S_OK (or 1 when the stream ended where a filter node was expected) and the view;
// MAPI_E_CORRUPT_DATA when a record is cut short.
HRESULT ReadViewStreams(const std::string& descriptor, const std::string& strings, ReadView* out);

// The bytes of a message's stream property (a named view's descriptor or strings), read whole;
// "(missing)" when it cannot be opened.
std::string StreamBytes(LPMESSAGE message, ULONG tag);

}  // namespace qv::mailclient::testing
