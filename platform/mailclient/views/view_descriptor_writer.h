// Writes a folder view as the two streams of a named-view message (view_descriptor_format.h),
// field by field in the 32-bit little-endian layout, whatever this platform's own layouts are.
#pragma once

#include <string>

#include "views/folder_view.h"

namespace qv::mailclient {

struct ViewStreams {
  std::string descriptor;  // the bytes of kDescriptorTag
  std::string strings;     // the text of kStringsTag: lines ended by a line feed
};

// S_OK and the streams, or, with the streams left empty:
// - MAPI_E_INVALID_PARAMETER: a heading or a string value holds a line feed or NUL (the strings
//   stream could not give it back whole), or a RES_COMMENT has no values or no restriction;
// - MAPI_E_BAD_VALUE: a filter value of a type whose data the layout cannot carry (anything but
//   PT_I2, PT_LONG, PT_R4, PT_DOUBLE, PT_CURRENCY, PT_APPTIME, PT_ERROR, PT_BOOLEAN, PT_I8,
//   PT_SYSTIME, PT_STRING8 and PT_BINARY), or a restriction type outside RES_AND..RES_COMMENT;
// - MAPI_E_TOO_COMPLEX: the filter is nested deeper than 1,000 nodes.
[[nodiscard]] HRESULT WriteViewStreams(const FolderView& view, ViewStreams* out);

}  // namespace qv::mailclient
