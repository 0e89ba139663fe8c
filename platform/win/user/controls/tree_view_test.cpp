/*
 * Drives the tree of a dialog through the messages a program would send and checks the answers,
 * the notifications and the transcript. Run installs a dialog procedure that passes the tree to
 * the test's `init` at WM_INITDIALOG and collects notifications in `notices_`; it then shows the
 * dialog, whose scripted actions end it with IDOK. Expectations about `notices_` and the
 * transcript therefore stand after Run. `on_expanding_` must be set before Run, since `init` may
 * already expand items.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commctrl.h"
#include "test_fixtures/dialog_fixture.h"

namespace {

using qv::testing::DialogTest;
using Strings = std::vector<std::string>;

// The tree's control id in the dialog; the scripts and the expected transcript lines spell the
// same number out.
constexpr int kTree = 1000;

// Inserts with TVI_SORT throughout, so the order of siblings doesn't depend on the order of calls.
// The two image indexes differ so that mixing them up would show.
HTREEITEM Insert(HWND tree, HTREEITEM parent, const char* text, int children, LPARAM param = 0) {
  TVINSERTSTRUCTA insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_SORT;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
  insert.item.pszText = const_cast<LPSTR>(text);
  insert.item.iImage = 1;
  insert.item.iSelectedImage = 2;
  insert.item.cChildren = children;
  insert.item.lParam = param;
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

HTREEITEM Next(HWND tree, UINT flag, HTREEITEM item) {
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_GETNEXTITEM, flag, reinterpret_cast<LPARAM>(item)));
}

std::string TextOf(HWND tree, HTREEITEM item) {
  // Starts out empty, so an item the tree doesn't know gives "". Longer texts would be cut to 63
  // bytes.
  char buffer[64] = "";
  TVITEMA fields{};
  fields.mask = TVIF_TEXT;
  fields.hItem = item;
  fields.pszText = buffer;
  fields.cchTextMax = sizeof buffer;
  SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&fields));
  return buffer;
}

// The texts of an item's children (the top items for null), in order.
Strings Children(HWND tree, HTREEITEM parent) {
  Strings texts;
  // TVGN_CHILD of null answers the first top item, so one loop serves both cases; it ends when
  // TVGN_NEXT answers null.
  for (HTREEITEM item = Next(tree, TVGN_CHILD, parent); item != nullptr;
       item = Next(tree, TVGN_NEXT, item)) {
    texts.push_back(TextOf(tree, item));
  }
  return texts;
}

// Notifications the dialog got from the tree: "EXPANDING text", "EXPANDED text",
// "SELCHANGED old->new action".
class TreeViewTest : public DialogTest {
 protected:
  void Run(const std::function<void(HWND tree)>& init, const std::string& actions = "ok") {
    qv::testing::Behaviour() = [&](HWND dialog, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
      if (message == WM_INITDIALOG) init(GetDlgItem(dialog, kTree));
      if (message != WM_NOTIFY) return FALSE;
      const auto* notice = reinterpret_cast<const NMTREEVIEWA*>(lParam);
      const HWND tree = notice->hdr.hwndFrom;
      EXPECT_EQ(notice->hdr.idFrom, static_cast<UINT_PTR>(kTree));
      switch (notice->hdr.code) {
        case TVN_ITEMEXPANDINGA:
          // Asking the tree for a text in the middle of its own notification relies on the tree
          // not holding its lock while it sends.
          notices_.push_back("EXPANDING " + TextOf(tree, notice->itemNew.hItem));
          // Called after the notice is stored, so notices caused by the hook would follow it.
          if (on_expanding_) on_expanding_(tree, notice->itemNew.hItem);
          break;
        case TVN_ITEMEXPANDEDA:
          notices_.push_back("EXPANDED " + TextOf(tree, notice->itemNew.hItem));
          break;
        case TVN_SELCHANGEDA:
          // Shows items by their lParam, where 0 stands for no item; tests that look at this give
          // their items nonzero values. The action is 0 for the program and 1 for the mouse.
          notices_.push_back("SELCHANGED " + std::to_string(notice->itemOld.lParam) + "->" +
                             std::to_string(notice->itemNew.lParam) + " " +
                             std::to_string(notice->action));
          break;
        default:
          break;
      }
      // Leaves the answer to WM_NOTIFY at 0, so no expansion is stopped by this dialog.
      return FALSE;
    };
    Script("Tree", actions);
    // A failed ASSERT here returns from Run alone; the test's own checks after it still run.
    ASSERT_EQ(Show(MAKEINTRESOURCEA(205)), IDOK);
  }
  Strings notices_;
  std::function<void(HWND, HTREEITEM)> on_expanding_;
};

TEST_F(TreeViewTest, SortedInsertionNavigationAndItemFields) {
  Run([](HWND tree) {
    const HTREEITEM root = Insert(tree, TVI_ROOT, "Profile", 1);
    ASSERT_NE(root, nullptr);
    // Inserted out of order and in mixed case: plain byte order would put "Archive" and "Mailbox"
    // before "address Book".
    for (const char* name : {"Mailbox", "address Book", "Archive", "zeta"})
      Insert(tree, root, name, 1);
    EXPECT_EQ(Children(tree, nullptr), (Strings{"Profile"}));
    EXPECT_EQ(Children(tree, root),
              (Strings{"address Book", "Archive", "Mailbox", "zeta"}));  // without case
    // The second child in sorted order, with a sibling on each side.
    const HTREEITEM archive = Next(tree, TVGN_NEXT, Next(tree, TVGN_CHILD, root));
    EXPECT_EQ(Next(tree, TVGN_PARENT, archive), root);
    EXPECT_EQ(TextOf(tree, Next(tree, TVGN_PREVIOUS, archive)), "address Book");
    EXPECT_EQ(Next(tree, TVGN_ROOT, nullptr), root);
    // The root and its four children.
    EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), 5);
    // The value lies below the first handle the tree gives out, so it can't belong to an item by
    // chance.
    EXPECT_EQ(Insert(tree, reinterpret_cast<HTREEITEM>(0x12), "orphan", 0),
              nullptr);  // no such parent

    TVITEMA fields{};
    fields.mask = TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    fields.hItem = archive;
    ASSERT_TRUE(SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&fields)));
    EXPECT_EQ(fields.cChildren, 1);
    EXPECT_EQ(fields.iImage, 1);
    EXPECT_EQ(fields.iSelectedImage, 2);
    fields.mask = TVIF_CHILDREN;
    fields.cChildren = 0;
    ASSERT_TRUE(SendMessageA(tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&fields)));
    // Overwritten so that the 0 expected below has to come from the tree and not from the value
    // left in the structure.
    fields.cChildren = 9;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&fields));
    EXPECT_EQ(fields.cChildren, 0);

    // Room for three characters and the terminator, to see the text cut and still terminated.
    char small[4];
    TVITEMA text{};
    text.mask = TVIF_TEXT;
    text.hItem = archive;
    text.pszText = small;
    text.cchTextMax = sizeof small;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&text));
    EXPECT_STREQ(small, "Arc");

    EXPECT_TRUE(SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(archive)));
    EXPECT_EQ(Children(tree, root), (Strings{"address Book", "Mailbox", "zeta"}));
    EXPECT_FALSE(SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&fields)));  // gone
    // Four items are left at this point, the root and three children; deleting TVI_ROOT removes
    // them together.
    EXPECT_TRUE(SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
    EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), 0);
  });
}

// Expanding tells the dialog before the children exist, so it can insert them then; an item
// that gets none stays collapsed, and one without an expand button tells nothing.
TEST_F(TreeViewTest, ExpandingNotifiesBeforeChildrenExist) {
  // Fills "Mailbox" alone, so "Empty" has indicator 1 and still no children after its
  // notification. "Inbox" goes in first to show that sorting applies here too.
  on_expanding_ = [](HWND tree, HTREEITEM item) {
    if (TextOf(tree, item) == "Mailbox") {
      Insert(tree, item, "Inbox", 0);
      Insert(tree, item, "Drafts", 1);
    }
  };
  Run(
      [](HWND tree) {
        // The three cases side by side: an item filled on demand, one that promises children but
        // gets none, and one without the promise.
        const HTREEITEM root = Insert(tree, TVI_ROOT, "Mailbox", 1);
        const HTREEITEM empty = Insert(tree, TVI_ROOT, "Empty", 1);
        const HTREEITEM none = Insert(tree, TVI_ROOT, "Address Book", 0);
        EXPECT_TRUE(SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root)));
        EXPECT_EQ(Children(tree, root), (Strings{"Drafts", "Inbox"}));
        EXPECT_FALSE(
            SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root)));  // already
        EXPECT_FALSE(SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(empty)));
        EXPECT_FALSE(SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(none)));
        TVITEMA state{};
        state.mask = TVIF_STATE;
        // Limits the answer to the expanded bit, so the comparison below can be exact.
        state.stateMask = TVIS_EXPANDED;
        state.hItem = root;
        SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&state));
        EXPECT_EQ(state.state, TVIS_EXPANDED);
        state.hItem = empty;
        SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&state));
        EXPECT_EQ(state.state, 0u);
      },
      "expand 1000 \"Drafts\"; expand 1000 \"Address Book\"; ok");
  // Expanding the open "Mailbox" again adds nothing, nor does "Address Book" from the program or
  // the script. "Drafts" has indicator 1 but receives no children, so it gets as far as EXPANDING.
  EXPECT_EQ(notices_, (Strings{"EXPANDING Mailbox", "EXPANDED Mailbox", "EXPANDING Empty",
                               "EXPANDING Drafts"}));
  // The children's add lines come before expand="Mailbox" because the tree records the expansion
  // after the dialog has answered. They stand in the order of the calls, "Inbox" first, not in
  // sorted order.
  EXPECT_EQ(Lines({"control", "action"}),
            (Strings{
                R"(control dialog="Tree" id=1000 add="Mailbox")",
                R"(control dialog="Tree" id=1000 add="Empty")",
                R"(control dialog="Tree" id=1000 add="Address Book")",
                R"(control dialog="Tree" id=1000 add="Inbox" under="Mailbox")",
                R"(control dialog="Tree" id=1000 add="Drafts" under="Mailbox")",
                R"(control dialog="Tree" id=1000 expand="Mailbox")",
                R"(action window="Tree" do=expand id=1000 text="Drafts" by=script)",
                R"(action window="Tree" do=expand id=1000 text="Address Book" by=script)",
                R"(action window="Tree" do=ok by=script)",
            }));
}

// Selection changes tell the dialog the old and new items; the user selects only what is shown.
TEST_F(TreeViewTest, SelectionNotifiesWithOldAndNewItems) {
  Run(
      [](HWND tree) {
        // The values 1, 2 and 3 are what the notices below show for Profile, Mailbox and Inbox.
        const HTREEITEM root = Insert(tree, TVI_ROOT, "Profile", 1, 1);
        const HTREEITEM store = Insert(tree, root, "Mailbox", 1, 2);
        Insert(tree, store, "Inbox", 0, 3);
        EXPECT_TRUE(SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root)));
        EXPECT_EQ(Next(tree, TVGN_CARET, nullptr), root);
        // Succeeds, but must leave no second notice: the list below holds one for this item.
        EXPECT_TRUE(SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET,
                                 reinterpret_cast<LPARAM>(root)));  // no change
        // TVM_SELECTITEM is accepted with TVGN_CARET alone.
        EXPECT_FALSE(SendMessageA(tree, TVM_SELECTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(root)));
      },
      "select 1000 \"Inbox\"; expand 1000 \"Profile\"; select 1000 \"Mailbox\"; ok");
  // Inbox is hidden while Profile is collapsed, so the first select is refused.
  EXPECT_EQ(notices_, (Strings{"SELCHANGED 0->1 0", "EXPANDING Profile", "EXPANDED Profile",
                               "SELCHANGED 1->2 1"}));
  EXPECT_EQ(
      Lines({"action"}).front(),
      R"(action window="Tree" do=select id=1000 text="Inbox" by=script refused="no such item")");
}

}  // namespace
