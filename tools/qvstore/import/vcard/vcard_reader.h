// Reads vCard files (.vcf; versions 3.0 and 4.0, and 2.1 read the same way): each BEGIN:VCARD ...
// END:VCARD record becomes one entry.  Folded lines are unfolded; values in quoted-printable
// (with its soft line breaks) or with a CHARSET parameter are decoded to UTF-8.  A damaged record
// (a line that is no property, no END:VCARD, an unknown version, neither a name nor an address)
// is handed on with its problem and the line it starts on; a file that does not start with a
// vCard, or holds NUL bytes, is refused whole.
#pragma once

#include <filesystem>
#include <string>

#include "contact_source.h"
#include "message_source.h"

namespace qv::qvstore::import {

ReadResult ReadVcards(const std::filesystem::path& path, const ContactSink& sink, std::string* why);

}  // namespace qv::qvstore::import
