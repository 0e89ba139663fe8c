// Writes a Profile as the store's JSON description (docs/store-json.md), in the canonical form
// that ReadStoreJson reads back to an equal Profile: members sorted by name, properties by their
// tag's text, named properties by set and name, times in UTC, binary data as text when it is
// plain UTF-8 text and as base64 otherwise, two-space indentation, a final line feed.
//
// StoreJsonWriter writes the same text piece by piece, so that a dump holds one message at a
// time whatever the size of the profile; WriteStoreJson writes a whole Profile through it.
#pragma once

#include <ostream>
#include <string>

#include "description/json_stream.h"
#include "description/store_description.h"

namespace qv::store {

std::string WriteStoreJson(const Profile& profile);

// Writes one description to `out`, which it does not own and which must outlive it.  The calls
// follow the order of the canonical form, which sorts members by name:
//
//   Begin(head)                          address book, forms and settings of `head`
//   for each store:
//     BeginStore()
//       Messages(kAssociated) ... EndMessages()        the top folder's associated messages
//       BeginViews(kCommonViews) Messages(kAssociated)... Messages(kMessages)... EndViews()
//       Default(isDefault)
//       BeginFolders()                                 the top folder's subfolders, each:
//         BeginFolder()
//           Messages(kAssociated)... BeginFolders()... EndFolders() Forms(...)
//           Messages(kMessages)...
//         EndFolder(head)                              its name and properties
//       EndFolders()
//       Forms(...)  Messages(kMessages)...
//       Name(name)
//       BeginViews(kViews) ... EndViews()
//     EndStore()
//   End()
//
// Every part may be left out; empty lists and views folders are not written.
class StoreJsonWriter {
 public:
  enum class List { kMessages, kAssociated };
  enum class Views { kCommonViews, kViews };

  explicit StoreJsonWriter(std::ostream& out) : json_(out), out_(out) {}

  void Begin(const Profile& head);  // head.stores is not written
  void End();                       // closes the description and writes the final line feed

  void BeginStore();
  void Default(bool isDefault);
  void Name(const std::string& name);
  void EndStore();
  void BeginViews(Views which);
  void EndViews();

  void BeginFolders();
  void BeginFolder();
  void EndFolder(const Folder& head);  // writes head.name and head.properties only
  void EndFolders();

  void Forms(const std::vector<forms::FormDefinition>& list);
  // Messages of one list are written between Messages(list) and EndMessages().
  void Messages(List list);
  void Message(const qv::store::Message& message);
  void EndMessages();

 private:
  JsonStream json_;
  std::ostream& out_;
};

}  // namespace qv::store
