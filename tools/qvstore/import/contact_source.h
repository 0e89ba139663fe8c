// What the address-book readers (vCard, LDIF) hand on: one entry at a time, already mapped to the
// fields an address-book mail user keeps, with where it came from, so that the importer can
// write it or report it.
#pragma once

#include <functional>
#include <string>

namespace qv::qvstore::import {

// One person's entry; empty fields are not written.  Texts are UTF-8.
struct ImportedContact {
  std::string displayName, givenName, surname;
  std::string email;  // address type "SMTP"
  std::string businessPhone, homePhone, mobilePhone, pager, businessFax, homeFax, primaryPhone,
      otherPhone;
  std::string company, department, title;
  std::string postOfficeBox, street, locality, region, postalCode, country, postalAddress;
  std::string comment;
};

struct SourceContact {
  ImportedContact contact;
  std::string where;    // "FILE: line LINE", the line the record starts on
  std::string problem;  // non-empty: the record is damaged (say what) and is not written
};

// Takes one entry; answers false to stop reading.
using ContactSink = std::function<bool(const SourceContact&)>;

// Fills in the display name when the record gave none: given name and surname, else the
// company, else the e-mail address.  An entry with none of them is a problem the reader reports.
void CompleteDisplayName(ImportedContact* contact);

}  // namespace qv::qvstore::import
