// Reads LDIF files (content records, as directory and address-book exports write them): each
// record of object class inetOrgPerson (or its bases organizationalPerson and person) becomes one
// entry.  Folded lines are unfolded, "::" values decoded from base64, comments left out.  A
// record that is damaged (a line that is no attribute, bad base64, neither a name nor an address),
// a change record, or an entry of another class is handed on with its problem and the line it
// starts on; a file that does not start like LDIF, or holds NUL bytes, is refused whole.
#pragma once

#include <filesystem>
#include <string>

#include "contact_source.h"
#include "message_source.h"

namespace qv::qvstore::import {

ReadResult ReadLdif(const std::filesystem::path& path, const ContactSink& sink, std::string* why);

}  // namespace qv::qvstore::import
