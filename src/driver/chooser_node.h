// ChooserNode: one entry of the chooser's tree (the profile, a message store, a folder, the
// address book, a container or a distribution list), with the table path it names.
//
// The chooser makes the profile node with MakeProfileNode; every other node is made by its
// parent's Expand, which reads the parent's child tables once, through the MAPI objects in
// ChooserSources, and keeps the children in ascending order of name (without regard to case).
// A parent owns its children; destroying the profile node destroys the whole tree and releases
// every store its store nodes opened.  The session and the address book are borrowed: they must
// outlive the tree.
#pragma once

#include <mapi/mapi.h>

#include <memory>
#include <string>
#include <vector>

#include <win/commctrl.h>

// What the nodes read from: the logged-on session and its address book (null when it has none).
struct ChooserSources {
  LPMAPISESSION session = nullptr;
  LPADRBOOK addressBook = nullptr;
};

// Why a node's path cannot name it, so that choosing it is refused.
enum class PathProblem {
  kNone,       // the path names the node
  kEmptyName,  // a name on the path is empty: the path ends before it
  kSeparator,  // a name on the path holds "@", the separator of a table path
  kLongName,   // a name on the path is longer than a path component may be
  kLongPath,   // the path is longer than the engine keeps
};

// The longest component and the longest path a table path may have.
inline constexpr size_t kMaxComponentLength = 79;
inline constexpr size_t kMaxTablePathLength = 254;

// One row of a store, hierarchy or contents table as the chooser uses it; null texts and an empty
// identifier when the row does not hold them with the right type.
struct ChooserRow {
  const SBinary* entryId = nullptr;   // PR_ENTRYID, PT_BINARY, not empty
  const char* displayName = nullptr;  // PR_DISPLAY_NAME_A, PT_STRING8
  bool flagKnown = false;             // the third column holds a value of its expected type
  ULONG flag = 0;                     // PR_SUBFOLDERS (PT_BOOLEAN) or PR_DISPLAY_TYPE (PT_LONG)
};

// Reads the columns (PR_ENTRYID, PR_DISPLAY_NAME_A, third) of `row`.  Answers false for a row
// whose entry identifier or display name is missing or of another type: the chooser skips it.
bool ReadChooserRow(const SRow& row, ULONG thirdType, ChooserRow& out);

class ChooserNode {
 public:
  // What the node stands for; decides its images and how it expands.
  enum class Kind { kProfile, kStore, kFolder, kAddressBook, kContainer, kDistributionList };

  virtual ~ChooserNode() = default;
  ChooserNode(const ChooserNode&) = delete;
  ChooserNode& operator=(const ChooserNode&) = delete;

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  // The table path: names from the store or "Address Book" down, joined by "@"; empty for the
  // profile.
  const std::string& path() const { return path_; }
  PathProblem pathProblem() const { return problem_; }
  // The name on the path that causes pathProblem() (this node's or an ancestor's).
  const std::string& problemName() const { return problemName_; }
  // Whether the tree shows an expand button for the node.
  bool hasChildren() const { return hasChildren_; }
  ChooserNode* parent() const { return parent_; }
  const std::vector<std::unique_ptr<ChooserNode>>& children() const { return children_; }

  // Reads the node's children, the first time only, and sets hasChildren() to whether there are
  // any.  A store, folder or container that does not open has none.
  void Expand(const ChooserSources& sources);

  // The node's item in the tree, null until it is inserted.
  HTREEITEM item = nullptr;

 protected:
  ChooserNode(Kind kind, std::string name, std::vector<BYTE> entryId, bool hasChildren);

  // Adds the children read from MAPI.
  virtual void LoadChildren(const ChooserSources& sources) = 0;
  // Adds `child` before the first sibling whose name is not smaller, and gives it its path.
  void AddChild(std::unique_ptr<ChooserNode> child);

  const std::vector<BYTE>& entryId() const { return entryId_; }

 private:
  Kind kind_;
  std::string name_;
  std::string path_;
  PathProblem problem_ = PathProblem::kNone;
  std::string problemName_;
  std::vector<BYTE> entryId_;  // empty for the profile and the "Address Book" node
  bool hasChildren_;
  bool expanded_ = false;  // Expand has done its work
  ChooserNode* parent_ = nullptr;
  std::vector<std::unique_ptr<ChooserNode>> children_;  // in ascending order of name
};

// The root of the tree: the profile named `profileName`, whose children are the session's
// message stores and the "Address Book" node.
std::unique_ptr<ChooserNode> MakeProfileNode(const std::string& profileName);
