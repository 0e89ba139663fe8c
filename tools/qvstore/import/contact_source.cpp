#include "contact_source.h"

namespace qv::qvstore::import {

void CompleteDisplayName(ImportedContact* contact) {
  if (!contact->displayName.empty()) return;
  std::string name = contact->givenName;
  if (!name.empty() && !contact->surname.empty()) name += ' ';
  name += contact->surname;
  if (name.empty()) name = contact->company;
  if (name.empty()) name = contact->email;
  contact->displayName = std::move(name);
}

}  // namespace qv::qvstore::import
