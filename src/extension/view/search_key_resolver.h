// Turns a recipient's search key into the recipient's display name by searching the containers
// of the address book's search path in order.  One object for the process, attached to the
// session's address book for one conversion and detached right after; it holds a reference to
// the address book, the opened containers and one contents-table reader per container while
// attached.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>

#include "mapi/table_cursor.h"

class SearchKeyResolver {
 public:
  SearchKeyResolver();
  SearchKeyResolver(const SearchKeyResolver&) = delete;
  SearchKeyResolver& operator=(const SearchKeyResolver&) = delete;

  // Detaches first, then keeps the address book (a reference is added), opens every container of
  // its search path and a reader on each one's contents.  True when every container could be
  // opened and prepared; otherwise the resolver has no readers and finds no names.
  bool Attach(LPADRBOOK addressBook);
  // Releases the readers, the containers and the address book.
  void Detach();
  // True with the display name of the first entry, in search-path order, whose search key is the
  // `keySize` bytes at `key`; false (name unchanged) when no container has one.
  bool Resolve(ULONG keySize, const BYTE* key, std::string& name);

 private:
  MapiPtr<IAddrBook> addressBook_;
  std::vector<MapiPtr<IABContainer>> containers_;          // in search-path order
  std::vector<std::unique_ptr<MapiTableCursor>> readers_;  // one per container, same order
  SPropValue lookupKey_{};                                 // the searched key (tag PR_SEARCH_KEY)
  SRestriction lookup_{};                                  // PR_SEARCH_KEY equal to lookupKey_
  SPropTagArray lookupColumns_{};                          // PR_DISPLAY_NAME_A
};

// The process's resolver.
SearchKeyResolver& ProcessSearchKeyResolver();
