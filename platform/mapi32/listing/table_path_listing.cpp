#include "table_path_listing.h"

#include <utility>

namespace qv::mapi {

namespace {

// Releases an interface when it goes.
template <typename T>
class Held {
 public:
  Held() = default;
  ~Held() {
    if (p_ != nullptr) p_->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() { return &p_; }
  LPUNKNOWN* unknown() { return reinterpret_cast<LPUNKNOWN*>(&p_); }

 private:
  T* p_ = nullptr;
};

struct Row {
  std::string entryId;
  std::string name;
  LONG displayType = 0;  // PR_DISPLAY_TYPE, where the table has it
};

LPENTRYID Id(const std::string& entryId) {
  return reinterpret_cast<LPENTRYID>(const_cast<char*>(entryId.data()));
}

// A name with "@" in it, or none, cannot be written as a path component.
bool Expressible(const std::string& name) {
  return !name.empty() && name.find('@') == std::string::npos;
}

// Walks one profile; each step records the first failure in the listing.
class Walk {
 public:
  Walk(IMAPISession* session, const ListingFunctions& mapi, TablePathListing& out)
      : session_(session), mapi_(mapi), out_(out) {}

  // Every row of `table` with an entry identifier and a name that can stand in a path.
  bool ReadRows(IMAPITable* table, std::vector<Row>* rows, const std::string& where) {
    SizedSPropTagArray(3, columns) = {3, {PR_ENTRYID, PR_DISPLAY_NAME_A, PR_DISPLAY_TYPE}};
    LPSRowSet set = nullptr;
    HRESULT hr = mapi_.queryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr,
                                    nullptr, 0, &set);
    if (!Check(hr, where)) return false;
    for (ULONG r = 0; r < set->cRows; ++r) {
      const SPropValue* v = set->aRow[r].lpProps;
      if (set->aRow[r].cValues < 3 || v[0].ulPropTag != PR_ENTRYID ||
          v[1].ulPropTag != PR_DISPLAY_NAME_A || v[1].Value.lpszA == nullptr ||
          !Expressible(v[1].Value.lpszA))
        continue;
      Row row;
      row.entryId.assign(reinterpret_cast<const char*>(v[0].Value.bin.lpb), v[0].Value.bin.cb);
      row.name = v[1].Value.lpszA;
      if (v[2].ulPropTag == PR_DISPLAY_TYPE) row.displayType = v[2].Value.l;
      rows->push_back(std::move(row));
    }
    mapi_.freeRows(set);
    return true;
  }

  // The rows of a container's hierarchy table.
  bool Children(IMAPIContainer* container, std::vector<Row>* rows, const std::string& where) {
    Held<IMAPITable> table;
    return Check(container->GetHierarchyTable(0, table.put()), where) &&
           ReadRows(table.get(), rows, where);
  }

  void Stores() {
    Held<IMAPITable> table;
    std::vector<Row> stores;
    if (!Check(session_->GetMsgStoresTable(0, table.put()), "the message stores") ||
        !ReadRows(table.get(), &stores, "the message stores"))
      return;
    for (const Row& row : stores) {
      out_.paths.push_back(row.name);
      if (!Folders(row)) return;
    }
  }

  // The folders of a store's visible tree, depth first.
  bool Folders(const Row& storeRow) {
    const std::string& where = storeRow.name;
    Held<IMsgStore> store;
    if (!Check(session_->OpenMsgStore(0, static_cast<ULONG>(storeRow.entryId.size()),
                                      Id(storeRow.entryId), &IID_IMsgStore,
                                      MAPI_BEST_ACCESS | MDB_NO_DIALOG, store.put()),
               where))
      return false;
    LPSPropValue top = nullptr;
    if (!Check(mapi_.getOneProp(store.get(), PR_IPM_SUBTREE_ENTRYID, &top), where)) return false;
    std::string topId(reinterpret_cast<const char*>(top->Value.bin.lpb), top->Value.bin.cb);
    mapi_.freeBuffer(top);
    // Pending folders, the next one last: taking from the back gives the order of a recursive
    // walk without recursion on the tree's depth.
    std::vector<std::pair<std::string, std::string>> pending;  // entry identifier, path
    bool root = true;
    pending.emplace_back(std::move(topId), storeRow.name);
    while (!pending.empty()) {
      auto [id, path] = std::move(pending.back());
      pending.pop_back();
      if (!root) out_.paths.push_back(path);
      root = false;
      Held<IMAPIFolder> folder;
      ULONG type = 0;
      std::vector<Row> children;
      if (!Check(store->OpenEntry(static_cast<ULONG>(id.size()), Id(id), &IID_IMAPIFolder,
                                  MAPI_BEST_ACCESS, &type, folder.unknown()),
                 path) ||
          !Children(folder.get(), &children, path))
        return false;
      for (auto c = children.rbegin(); c != children.rend(); ++c)
        pending.emplace_back(std::move(c->entryId), path + "@" + c->name);
    }
    return true;
  }

  // The address book's containers depth first, each with its distribution lists.
  void AddressBook() {
    const std::string where = "Address Book";
    Held<IAddrBook> book;
    if (!Check(session_->OpenAddressBook(0, nullptr, AB_NO_DIALOG, book.put()), where)) return;
    std::vector<std::pair<std::string, std::string>> pending;  // as for folders
    bool root = true;
    pending.emplace_back(std::string(), where);
    while (!pending.empty()) {
      auto [id, path] = std::move(pending.back());
      pending.pop_back();
      if (!root) out_.paths.push_back(path);
      Held<IABContainer> container;
      ULONG type = 0;
      if (!Check(book->OpenEntry(static_cast<ULONG>(id.size()), id.empty() ? nullptr : Id(id),
                                 &IID_IABContainer, 0, &type, container.unknown()),
                 path))
        return;
      // Distribution lists are tables too, named below their container.
      if (!root) {
        Held<IMAPITable> contents;
        std::vector<Row> entries;
        if (!Check(container->GetContentsTable(0, contents.put()), path) ||
            !ReadRows(contents.get(), &entries, path))
          return;
        for (const Row& entry : entries)
          if (entry.displayType == static_cast<LONG>(DT_DISTLIST) ||
              entry.displayType == static_cast<LONG>(DT_PRIVATE_DISTLIST))
            out_.paths.push_back(path + "@" + entry.name);
      }
      root = false;
      std::vector<Row> children;
      if (!Children(container.get(), &children, path)) return;
      for (auto c = children.rbegin(); c != children.rend(); ++c)
        pending.emplace_back(std::move(c->entryId), path + "@" + c->name);
    }
  }

  bool failed() const { return FAILED(out_.result); }

 private:
  bool Check(HRESULT hr, const std::string& where) {
    if (SUCCEEDED(hr)) return true;
    out_.result = hr;
    out_.failedAt = where;
    return false;
  }

  IMAPISession* session_;
  const ListingFunctions& mapi_;
  TablePathListing& out_;
};

}  // namespace

TablePathListing ListTablePaths(IMAPISession* session, const ListingFunctions& mapi) {
  TablePathListing listing;
  Walk walk(session, mapi, listing);
  walk.Stores();
  if (!walk.failed()) walk.AddressBook();
  return listing;
}

}  // namespace qv::mapi
