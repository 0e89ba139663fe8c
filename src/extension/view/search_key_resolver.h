// Turns a recipient's search key into the recipient's display name by searching the containers
// of the address book's search path in order.  One object for the process, attached to the
// session's address book for one conversion and detached right after.
#pragma once

#include <string>
#include <vector>

#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>

class SearchKeyResolver {
 public:
  // True when every container of the search path could be opened and prepared.
  bool Attach(LPADRBOOK addressBook);
  // Releases the address book and the containers.
  void Detach();
  // True with the display name of the first entry whose search key is the key.
  bool Resolve(ULONG keySize, const BYTE* key, std::string& name);

 private:
  MapiPtr<IAddrBook> addressBook_;
  std::vector<MapiPtr<IABContainer>> containers_;
};

// The process's resolver.
SearchKeyResolver& ProcessSearchKeyResolver();
