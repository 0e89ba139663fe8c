// The translation of a Windows error code into the report-file layer's result codes.
#pragma once

#include "qv/record_stream_result.h"

// The result code for a Windows error as GetLastError reports it: 0 for 0, the matching code for
// the file, memory, seek and end-of-file errors, RS_FAILED for every other error.
RsResult MapSystemError(DWORD error) noexcept;
