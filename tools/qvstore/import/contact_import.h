// `qvstore import vcard|ldif`: address-book files into a container of the profile's address
// book, appending.  Each path is read by the reader of its format, each entry written by a
// ContactWriter; damaged records are reported on stderr with file and line and skipped, entries
// the container holds already are passed over, and a summary line ends the run.
#pragma once

#include <vector>

#include "import_command.h"

namespace qv::qvstore::import {

enum class ContactFormat { kVcard, kLdif };

// Runs the import of options.paths, the i-th read as formats[i], into the container that
// options.folderPath names ("Address Book@CONTAINER@..."); answers the exit code.
int RunContactImport(const ImportOptions& options, const std::vector<ContactFormat>& formats);

}  // namespace qv::qvstore::import
