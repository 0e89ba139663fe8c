// The table paths of a profile, listed once for every program that shows them (`qvstore ls`,
// `qvreport tables`): every message store and each folder of its visible tree ("store@folder@
// subfolder", from the top of the store's interpersonal tree), then every address-book container
// ("Address Book@container@...") with its distribution lists named below it.  These are the
// names the report driver opens.
//
// Stores come in the message-stores table's order, each followed by its folders depth first;
// then the address book's containers depth first, each followed by its lists and then its
// sub-containers.  A name that cannot stand in a path (empty, or holding "@") is left out with
// everything below it.  The walk keeps its own stack, so the depth of the folder tree is not
// limited.
//
// The listing calls MAPI through the few functions in ListingFunctions, so that a program linked
// with libmapi32.so and a program that loads MAPI32.DLL by name share it.
#pragma once

#include <string>
#include <vector>

#include "mapi/mapi.h"

namespace qv::mapi {

// The MAPI functions the listing calls; every member must be set.
struct ListingFunctions {
  LPHRQUERYALLROWS queryAllRows = nullptr;
  LPFREEPROWS freeRows = nullptr;
  LPHRGETONEPROP getOneProp = nullptr;
  LPMAPIFREEBUFFER freeBuffer = nullptr;
};

// What ListTablePaths found, and where it stopped.
struct TablePathListing {
  std::vector<std::string> paths;  // every path found, in order, up to a failure
  HRESULT result = S_OK;           // the first failure, or S_OK
  std::string failedAt;            // on failure: the path (or "the message stores") that failed
};

// Lists the table paths of `session`'s profile.  Stops at the first failing MAPI call; the
// listing then holds the paths found before it.
TablePathListing ListTablePaths(IMAPISession* session, const ListingFunctions& mapi);

}  // namespace qv::mapi
