/*
 * Fills the chooser's tree of stores, folders and address-book entries one level at a time, as
 * nodes are expanded. Expand runs a node's LoadChildren at most once; that opens the MAPI tables
 * behind the node, walks them with a MapiTableCursor, has ReadChooserRow check each row and passes
 * a new node to AddChild. AddChild derives the child's path and path problem from its parent's, so
 * a node has to be in the tree before children are added to it.
 */
#include "driver/chooser_node.h"

#include <strings.h>

#include <algorithm>
#include <utility>

#include <windows.h>

#include "mapi/object_helpers.h"
#include "mapi/table_cursor.h"
#include "qv/wait_cursor.h"

namespace {

inline constexpr char kAddressBookName[] = "Address Book";

// The columns read from store and hierarchy tables of folders, and from address-book tables; the
// third column is the one ReadChooserRow reads as the row's flag.
const SizedSPropTagArray(4, kFolderColumns) = {
    4, {PR_ENTRYID, PR_DISPLAY_NAME_A, PR_SUBFOLDERS, PR_CONTENT_COUNT}};
const SizedSPropTagArray(3, kAddressColumns) = {3,
                                                {PR_ENTRYID, PR_DISPLAY_NAME_A, PR_DISPLAY_TYPE}};

// SizedSPropTagArray declares a separate struct type with the layout of SPropTagArray, a count
// followed by the tags, so the cast is what lets Prepare take either column set.
const SPropTagArray* Columns(const auto& sized) {
  return reinterpret_cast<const SPropTagArray*>(&sized);
}

std::vector<BYTE> Bytes(const SBinary& binary) { return {binary.lpb, binary.lpb + binary.cb}; }

// An empty identifier becomes null, which together with a size of 0 asks the address book's
// OpenEntry for its root container.
LPENTRYID EntryIdOf(const std::vector<BYTE>& bytes) {
  return bytes.empty() ? nullptr : reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(bytes.data()));
}

// The profile: its children are the stores and the "Address Book" node.
class ProfileNode final : public ChooserNode {
 public:
  explicit ProfileNode(std::string name) : ChooserNode(Kind::kProfile, std::move(name), {}, true) {}

 private:
  void LoadChildren(const ChooserSources& sources) override;
};

// A message store or one of its folders.  A store node owns its opened store (null when it did
// not open); a folder node borrows its store's, which its ancestor store node outlives it with.
class FolderNode final : public ChooserNode {
 public:
  // A store node over `store`, opened by the caller; one that did not open (null) has no
  // children, since expanding it would show the root of no store.
  FolderNode(MapiPtr<IMsgStore> store, std::string name, std::vector<BYTE> entryId)
      : ChooserNode(Kind::kStore, std::move(name), std::move(entryId), store.get() != nullptr),
        ownStore_(std::move(store)),
        store_(ownStore_.get()) {}
  // A folder node of `store`.
  FolderNode(LPMDB store, std::string name, std::vector<BYTE> entryId, bool hasChildren)
      : ChooserNode(Kind::kFolder, std::move(name), std::move(entryId), hasChildren),
        store_(store) {}

 private:
  void LoadChildren(const ChooserSources& sources) override;

  // Must stay declared before store_: members are initialised in declaration order, and the store
  // constructor sets store_ from ownStore_.get(). On destruction it goes before the children held
  // by the base class, so a node's destructor must not use store_.
  MapiPtr<IMsgStore> ownStore_;  // a store node's store
  LPMDB store_ = nullptr;        // the store the folders are opened through
};

// The "Address Book" node (the root container), a container, or a distribution list.
class AddressBookNode final : public ChooserNode {
 public:
  AddressBookNode(Kind kind, std::string name, std::vector<BYTE> entryId, bool hasChildren)
      : ChooserNode(kind, std::move(name), std::move(entryId), hasChildren) {}

 private:
  void LoadChildren(const ChooserSources& sources) override;
};

void ProfileNode::LoadChildren(const ChooserSources& sources) {
  MapiTableCursor cursor;
  if (cursor.OpenStoresTable(sources.session) &&
      cursor.Prepare(Columns(kFolderColumns), nullptr, nullptr)) {
    for (const SRow* row = cursor.NextRow(); row != nullptr; row = cursor.NextRow()) {
      ChooserRow fields;
      if (!ReadChooserRow(*row, PT_BOOLEAN, fields)) continue;
      MapiPtr<IMsgStore> store;
      if (FAILED(sources.session->OpenMsgStore(reinterpret_cast<ULONG_PTR>(GetActiveWindow()),
                                               fields.entryId->cb,
                                               reinterpret_cast<LPENTRYID>(fields.entryId->lpb),
                                               &IID_IMsgStore, MAPI_BEST_ACCESS, store.put()))) {
        // A store that fails to open is still listed, but with a null pointer, which gives its
        // node no expand button.
        store.reset();
      }
      AddChild(std::make_unique<FolderNode>(std::move(store), fields.displayName,
                                            Bytes(*fields.entryId)));
    }
  }
  // Added even when the stores table could not be read. AddChild sorts it among the stores by
  // name, so it is not necessarily the last child.
  AddChild(std::make_unique<AddressBookNode>(Kind::kAddressBook, kAddressBookName,
                                             std::vector<BYTE>{}, sources.addressBook != nullptr));
}

void FolderNode::LoadChildren(const ChooserSources&) {
  if (store_ == nullptr) return;
  MapiPtr<IMAPIFolder> folder;
  // A store node's identifier names the store, not a folder, so its top folder comes from
  // OpenStoreRoot; a folder node opens itself by its own identifier.
  if (kind() == Kind::kStore) {
    if (FAILED(OpenStoreRoot(store_, folder))) return;
  } else {
    ULONG type = 0;
    if (FAILED(store_->OpenEntry(static_cast<ULONG>(entryId().size()), EntryIdOf(entryId()),
                                 &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type,
                                 folder.put_as<IUnknown>()))) {
      return;
    }
  }
  MapiTableCursor cursor;
  const bool open = cursor.OpenHierarchyTable(folder.get());
  // The folder is needed just to open the table, so it is released before the rows are read.
  folder.reset();
  if (!open || !cursor.Prepare(Columns(kFolderColumns), nullptr, nullptr)) return;
  for (const SRow* row = cursor.NextRow(); row != nullptr; row = cursor.NextRow()) {
    ChooserRow fields;
    if (!ReadChooserRow(*row, PT_BOOLEAN, fields)) continue;
    // Without a readable subfolder flag the folder offers to expand, and expanding tells.
    const bool subfolders = !fields.flagKnown || static_cast<USHORT>(fields.flag) != 0;
    // The child borrows the same store pointer, so a whole folder subtree works through the store
    // its store node owns.
    AddChild(std::make_unique<FolderNode>(store_, fields.displayName, Bytes(*fields.entryId),
                                          subfolders));
  }
}

void AddressBookNode::LoadChildren(const ChooserSources& sources) {
  if (sources.addressBook == nullptr) return;
  MapiPtr<IABContainer> container;
  ULONG type = 0;
  if (FAILED(sources.addressBook->OpenEntry(static_cast<ULONG>(entryId().size()),
                                            EntryIdOf(entryId()), &IID_IABContainer, 0, &type,
                                            container.put_as<IUnknown>()))) {
    return;
  }
  MapiTableCursor hierarchy;
  MapiTableCursor contents;
  // Both tables are opened before the container is released. The results are not checked here:
  // Table() is tested before each loop, so a container with one of the two tables still shows what
  // that one holds.
  hierarchy.OpenHierarchyTable(container.get());
  contents.OpenContentsTable(container.get());
  container.reset();
  if (hierarchy.Table() != nullptr &&
      hierarchy.Prepare(Columns(kAddressColumns), nullptr, nullptr)) {
    for (const SRow* row = hierarchy.NextRow(); row != nullptr; row = hierarchy.NextRow()) {
      ChooserRow fields;
      if (!ReadChooserRow(*row, PT_LONG, fields)) continue;
      // Each container first offers to expand, without a look inside; Expand withdraws the button
      // if nothing is found.
      AddChild(std::make_unique<AddressBookNode>(Kind::kContainer, fields.displayName,
                                                 Bytes(*fields.entryId), true));
    }
  }
  if (contents.Table() != nullptr && contents.Prepare(Columns(kAddressColumns), nullptr, nullptr)) {
    for (const SRow* row = contents.NextRow(); row != nullptr; row = contents.NextRow()) {
      ChooserRow fields;
      // A contents table also lists single recipients, so a row needs a known display type that is
      // one of the two list types. The lists are added as leaves, and Expand therefore never loads
      // them.
      if (!ReadChooserRow(*row, PT_LONG, fields) || !fields.flagKnown) continue;
      if (fields.flag != DT_DISTLIST && fields.flag != DT_PRIVATE_DISTLIST) continue;
      AddChild(std::make_unique<AddressBookNode>(Kind::kDistributionList, fields.displayName,
                                                 Bytes(*fields.entryId), false));
    }
  }
}

// Whether `name` may stand in a table path, and if not, why.
PathProblem NameProblem(const std::string& name) {
  // The first match wins: a name of 90 characters with an "@" in it reports kSeparator, not
  // kLongName. A name of 79 bytes passes and one of 80 does not.
  if (name.empty()) return PathProblem::kEmptyName;
  if (name.find('@') != std::string::npos) return PathProblem::kSeparator;
  if (name.size() > kMaxComponentLength) return PathProblem::kLongName;
  return PathProblem::kNone;
}

}  // namespace

bool ReadChooserRow(const SRow& row, ULONG thirdType, ChooserRow& out) {
  // Cleared first and filled only after both required columns pass, so a refused row leaves the
  // defaults. The pointers set below point into the row's own data and must be used or copied
  // while the row is still held.
  out = ChooserRow{};
  if (row.cValues < 3 || row.lpProps == nullptr) return false;
  const SPropValue& entryId = row.lpProps[0];
  const SPropValue& name = row.lpProps[1];
  const SPropValue& third = row.lpProps[2];
  if (PROP_TYPE(entryId.ulPropTag) != PT_BINARY || entryId.Value.bin.cb == 0 ||
      entryId.Value.bin.lpb == nullptr) {
    return false;
  }
  if (PROP_TYPE(name.ulPropTag) != PT_STRING8 || name.Value.lpszA == nullptr) return false;
  out.entryId = &entryId.Value.bin;
  out.displayName = name.Value.lpszA;
  // A third column of another type does not refuse the row; flagKnown stays false and each caller
  // decides what that means.
  if (PROP_TYPE(third.ulPropTag) == thirdType) {
    out.flagKnown = true;
    out.flag = thirdType == PT_BOOLEAN ? static_cast<ULONG>(third.Value.b)
                                       : static_cast<ULONG>(third.Value.l);
  }
  return true;
}

ChooserNode::ChooserNode(Kind kind, std::string name, std::vector<BYTE> entryId, bool hasChildren)
    : kind_(kind),
      name_(std::move(name)),
      entryId_(std::move(entryId)),
      hasChildren_(hasChildren) {}

void ChooserNode::Expand(const ChooserSources& sources) {
  if (expanded_) return;
  // Set before loading, so a node whose load fails is not tried again and keeps an empty list of
  // children.
  expanded_ = true;
  if (hasChildren_) {
    WaitCursor waitCursor;
    LoadChildren(sources);
  }
  // Replaces the guess made at construction: a folder whose flag was unreadable loses its button
  // here if it turned out to have no children.
  hasChildren_ = !children_.empty();
}

void ChooserNode::AddChild(std::unique_ptr<ChooserNode> child) {
  child->parent_ = this;
  // The profile's path is empty, so a store "Mail" gets the path "Mail" and its folder "Inbox"
  // gets "Mail@Inbox". An ancestor with an empty name drops out in the same way, and only the
  // inherited problem then shows that the path is incomplete.
  child->path_ = path_.empty() ? child->name_ : path_ + "@" + child->name_;
  // A problem higher up takes precedence and is handed down with the name that caused it, so the
  // whole subtree reports the topmost bad name.
  if (problem_ != PathProblem::kNone) {
    child->problem_ = problem_;
    child->problemName_ = problemName_;
  } else if (const PathProblem problem = NameProblem(child->name_); problem != PathProblem::kNone) {
    child->problem_ = problem;
    child->problemName_ = child->name_;
  } else if (child->path_.size() > kMaxTablePathLength) {
    // Three names of 79 with two separators make 239; a fourth name of 14 gives 239 + 1 + 14 =
    // 254, which is accepted, and one of 15 is refused. No single name is at fault, so
    // problemName_ stays empty.
    child->problem_ = PathProblem::kLongPath;
  }
  // The search reads child->name_, so it has to come before the move below. Among names equal but
  // for case, the one added later stands first.
  const auto at = std::find_if(
      children_.begin(), children_.end(), [&](const std::unique_ptr<ChooserNode>& sibling) {
        return strcasecmp(sibling->name_.c_str(), child->name_.c_str()) >= 0;
      });
  children_.insert(at, std::move(child));
}

std::unique_ptr<ChooserNode> MakeProfileNode(const std::string& profileName) {
  return std::make_unique<ProfileNode>(profileName);
}
