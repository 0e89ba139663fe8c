/*
 * Runs a text script that drives the mail client's viewer window as a user would, and writes what
 * happened to an output stream. Run splits the text into lines, SplitScriptLine turns a line into
 * words, and Command hands them to the method for the first word. The methods act through MAPI
 * calls, the viewer's methods and window messages. They share the session, the viewer, the views
 * and the output stream, so a command works on the state that earlier ones left behind. The first
 * failure ends the run, and its reason travels back through the error string, where Run adds the
 * line number.
 */
#include "cli/client_script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "host/folder_path.h"
#include "views/view_descriptor_format.h"
#include "views/view_spec.h"
#include "win/kernel.h"

namespace qv::mailclient {
namespace {

// The cast through ULONG keeps a failure code, which is negative, from being sign-extended where
// long has 64 bits: 0x8004010F prints as 8004010F, not with eight F digits in front.
std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(static_cast<ULONG>(hr)));
  return text;
}

// The result is false in every case, so that a command can store its reason and leave in one
// return statement.
bool Fail(std::string* error, const std::string& what) {
  *error = what;
  return false;
}

// A menu label as the user reads it: without its "&" marks.
std::string Label(HMENU menu, UINT position) {
  // The buffer starts zeroed, so an item without text gives an empty label. A label longer than
  // 255 characters is cut.
  char text[256] = {};
  GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
  std::string label;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c != '&') label.push_back(*c);
  }
  return label;
}

// The position of the item labelled `label` in `menu`, or -1.
int FindItem(HMENU menu, const std::string& label) {
  int count = GetMenuItemCount(menu);
  // GetMenuItemCount answers -1 on failure, which skips the loop and gives -1 here too. Of two
  // items with the same label, the first wins.
  for (int i = 0; i < count; ++i) {
    if (Label(menu, static_cast<UINT>(i)) == label) return i;
  }
  return -1;
}

// How long wait-window waits for a window, and how often it looks.
constexpr DWORD kWindowWaitMs = 30000;
// With 50 ms steps up to 30000 ms, WaitWindow sleeps at most 600 times and looks at most 601
// times.
constexpr DWORD kWindowPollMs = 50;

// A top-level window of the class whose title holds `text`: its title, when there is one.
struct WindowSearch {
  std::string class_name;
  std::string text;
  std::string title;
  bool found = false;
};

// EnumWindows calls this for one window after another. The search travels in the LPARAM, so it
// must outlive the enumeration; returning TRUE goes on to the next window and FALSE stops.
BOOL CALLBACK MatchWindow(HWND window, LPARAM search_address) {
  WindowSearch& search = *reinterpret_cast<WindowSearch*>(search_address);
  char class_name[256] = {};
  char title[512] = {};
  GetClassNameA(window, class_name, sizeof class_name);
  GetWindowTextA(window, title, sizeof title);
  // The class must match exactly, with its case, while the title need only contain the text. An
  // empty text is found in any title, so a search without one takes the first window of the class.
  if (search.class_name != class_name || std::string(title).find(search.text) == std::string::npos)
    return TRUE;
  search.title = title;
  search.found = true;
  return FALSE;
}

// The menu path a command names, "File > Folder Reports > Inbox", from its words after the first.
std::string MenuPath(const std::vector<std::string>& words) {
  // The caller must have at least two words; the commands call this after OpenMenuItem has made
  // sure of three.
  std::string path = words[1];
  for (size_t i = 2; i < words.size(); ++i) path += " > " + words[i];
  return path;
}

std::string EntryId(LPMAPIPROP object, ULONG tag) {
  LPSPropValue value = nullptr;
  if (FAILED(HrGetOneProp(object, tag, &value))) return "";
  // An entry id is binary and may hold zero bytes, so the string is built from pointer and length.
  // It is a copy, made before the buffer is freed. A property that cannot be read gives an empty
  // string.
  std::string id(reinterpret_cast<const char*>(value->Value.bin.lpb), value->Value.bin.cb);
  MAPIFreeBuffer(value);
  return id;
}

}  // namespace

// Returns false when a quote is still open at the end of the line; the words before the broken one
// are then already in the list. An empty or blank line succeeds with no words.
bool SplitScriptLine(const std::string& line, std::vector<std::string>* words) {
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    // A carriage return counts as a blank, so a script with CRLF line ends gives no stray
    // character in its last word.
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    bool quoted = false;
    // Quotes switch blanks on and off inside a word instead of delimiting it: a"b c"d is the one
    // word ab cd, and "" on its own is an empty word.
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t' && line[i] != '\r'))) {
      char c = line[i++];
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted && c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
        // A backslash escapes just a quote or another backslash, and just inside quotes. In
        // "C:\new" it stays, while "a\"b" gives a"b.
        word.push_back(line[i++]);
      } else {
        word.push_back(c);
      }
    }
    if (quoted) return false;
    words->push_back(std::move(word));
  }
  return true;
}

bool ClientScript::Run(const std::string& script, std::string* error) {
  std::istringstream lines(script);
  std::string line;
  // Blank lines and comments are counted as well, so the number in an error is the one an editor
  // shows. What the commands before a failing line did is not undone.
  for (int number = 1; std::getline(lines, line); ++number) {
    std::vector<std::string> words;
    if (!SplitScriptLine(line, &words)) {
      *error = "line " + std::to_string(number) + ": a quote is not closed";
      return false;
    }
    // The word list is tested before its first word is read. A # starts a comment just at the
    // beginning of the first word; further along the line it is ordinary text. An empty first
    // word, written "", passes this test and fails as an unknown command.
    if (words.empty() || words[0][0] == '#') continue;
    std::string what;
    if (!Command(words, &what)) {
      *error = "line " + std::to_string(number) + ": " + what;
      return false;
    }
  }
  return true;
}

// Needs at least one word, which Run ensures by skipping empty lines. The methods check their own
// word counts, except for flush, whose method is not given the words.
bool ClientScript::Command(const std::vector<std::string>& words, std::string* error) {
  const std::string& name = words[0];
  if (name == "select") return Select(words, error);
  if (name == "select-message") return SelectMessage(words, error);
  if (name == "menu") return Menu(words, error);
  if (name == "status") return Status(words, error);
  if (name == "help") return Help(words, error);
  if (name == "button") return Button(words, error);
  if (name == "tooltip") return Tooltip(words, error);
  if (name == "properties") return Properties(words, error);
  if (name == "view") return View(words, error);
  if (name == "show") return Show(words, error);
  if (name == "tree") return Tree(words, error);
  if (name == "list") return List(words, error);
  if (name == "heading") return Heading(words, error);
  if (name == "select-row") return SelectRow(words, error);
  if (name == "wait-window") return WaitWindow(words, error);
  if (name == "flush") {
    if (words.size() != 1) return Fail(error, "flush takes no argument");
    return Flush(error);
  }
  return Fail(error, "unknown command \"" + name + "\"");
}

bool ClientScript::Select(const std::vector<std::string>& words, std::string* error) {
  if (words.size() != 2) return Fail(error, "select PATH");
  MapiPtr<IMAPIFolder> folder;
  MapiPtr<IMsgStore> store;
  if (HRESULT hr = OpenFolderByPath(session_, words[1], folder.put(), store.put()); FAILED(hr)) {
    return Fail(error, "cannot open \"" + words[1] + "\" (" + Hex(hr) + ")");
  }
  // A store's name alone selects the store; otherwise the folder.
  bool is_store = words[1].find('@') == std::string::npos;
  SelectionItem item;
  item.type = is_store ? MAPI_STORE : MAPI_FOLDER;
  // The store and the folder are different interfaces, so one side is cast to their common base to
  // give the conditional a single type. The id is read from the same object that is passed to the
  // viewer as the selection below.
  std::string id =
      EntryId(is_store ? static_cast<LPMAPIPROP>(store.get()) : folder.get(), PR_ENTRYID);
  item.entry_id.assign(id.begin(), id.end());
  viewer_.Select(store.get(), is_store ? static_cast<LPMAPIPROP>(store.get()) : folder.get(),
                 {item});
  out_ << "selected " << (is_store ? "store " : "folder ") << words[1] << "\n";
  return true;
}

bool ClientScript::WaitWindow(const std::vector<std::string>& words, std::string* error) {
  if (words.size() != 2 && words.size() != 3) return Fail(error, "wait-window CLASS [TITLE]");
  WindowSearch search;
  search.class_name = words[1];
  if (words.size() == 3) search.text = words[2];
  // Looks first and sleeps afterwards, so a window that is already there costs no wait. The time
  // limit is tested after a look, which gives the search a last try at the limit. The count covers
  // the sleeps, not the time spent enumerating.
  for (DWORD waited = 0;; waited += kWindowPollMs) {
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found) break;
    if (waited >= kWindowWaitMs) return Fail(error, "no window of class \"" + words[1] + "\"");
    Sleep(kWindowPollMs);
  }
  out_ << "window " << words[1] << " \"" << search.title << "\"\n";
  return true;
}

bool ClientScript::SelectMessage(const std::vector<std::string>& words, std::string* error) {
  char* end = nullptr;
  // The index counts from 0. It is parsed just when the word count is right; otherwise end stays
  // null, and the next test must check the count before it reads *end. A text such as "-1" parses
  // to a huge number and is refused later as beyond the last message.
  unsigned long index = words.size() == 3 ? std::strtoul(words[2].c_str(), &end, 10) : 0;
  if (words.size() != 3 || words[2].empty() || *end != '\0') {
    return Fail(error, "select-message PATH INDEX");
  }
  MapiPtr<IMAPIFolder> folder;
  MapiPtr<IMsgStore> store;
  if (HRESULT hr = OpenFolderByPath(session_, words[1], folder.put(), store.put()); FAILED(hr)) {
    return Fail(error, "cannot open \"" + words[1] + "\" (" + Hex(hr) + ")");
  }
  MapiPtr<IMAPITable> table;
  HRESULT hr = folder->GetContentsTable(0, table.put());
  // The order of these columns fixes the positions read below: props[0] is the entry id, props[1]
  // the class and props[2] the flags.
  SizedSPropTagArray(3, columns) = {3, {PR_ENTRYID, PR_MESSAGE_CLASS_A, PR_MESSAGE_FLAGS}};
  LPSRowSet rows = nullptr;
  if (SUCCEEDED(hr)) {
    hr = HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr,
                        0, &rows);
  }
  if (FAILED(hr)) return Fail(error, "cannot read the messages of \"" + words[1] + "\"");
  bool found = index < rows->cRows;
  SelectionItem item;
  if (found) {
    const SPropValue* props = rows->aRow[index].lpProps;
    item.type = MAPI_MESSAGE;
    // When a row lacks a property, MAPI puts an error tag in its column, so each tag is compared
    // before its value is read from the union. The fields of a missing property keep their initial
    // state.
    if (props[0].ulPropTag == PR_ENTRYID) {
      item.entry_id.assign(props[0].Value.bin.lpb, props[0].Value.bin.lpb + props[0].Value.bin.cb);
    }
    if (props[1].ulPropTag == PR_MESSAGE_CLASS_A) item.message_class = props[1].Value.lpszA;
    if (props[2].ulPropTag == PR_MESSAGE_FLAGS) item.message_flags = props[2].Value.ul;
  }
  // The count is kept because the message for an index out of range is built after the rows are
  // freed.
  ULONG count = rows->cRows;
  FreeProws(rows);
  if (!found) {
    return Fail(error, "\"" + words[1] + "\" has " + std::to_string(count) + " messages");
  }
  viewer_.Select(store.get(), folder.get(), {item});
  out_ << "selected message " << index << " of " << words[1] << "\n";
  return true;
}

void ClientScript::SendCommand(UINT id, const std::string& what) {
  // SendMessageA returns after the window procedure has finished, so the line below is written
  // once the command is over. A result of 0 is how a window says it processed WM_COMMAND; another
  // result is reported in the output but does not fail the script.
  LRESULT taken = SendMessageA(viewer_.window(), WM_COMMAND, id, 0);
  out_ << what << ": command " << id << (taken == 0 ? " carried out" : " not carried out") << "\n";
}

// Walks from the menu bar to the item named by the last word and gives back the menu holding it
// and its position. For "menu File "Folder Reports" Inbox" the popup is File, the loop opens
// Folder Reports, and Inbox is looked up there. The outputs are to be used just when this returns
// true.
bool ClientScript::OpenMenuItem(const std::vector<std::string>& words, const char* usage,
                                HMENU* popup, int* item_at, std::string* error) {
  if (words.size() < 3) return Fail(error, usage);
  int popup_at = FindItem(viewer_.menu(), words[1]);
  *popup = popup_at < 0 ? nullptr : GetSubMenu(viewer_.menu(), popup_at);
  if (*popup == nullptr) return Fail(error, "no menu \"" + words[1] + "\"");
  // This is the message a window gets before a popup appears, its chance to add, remove or grey
  // items. It has to come before any lookup in that popup, and is sent again for each submenu on
  // the way down.
  SendMessageA(viewer_.window(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(*popup), popup_at);
  // Each word between the first and the last opens a submenu of the one before.
  for (size_t i = 2; i + 1 < words.size(); ++i) {
    // The search is in the menu opened last, so a label that exists at another level does not
    // match. FindItem also finds plain items, for which GetSubMenu gives null, and these are
    // refused in the same way as a missing one.
    int sub_at = FindItem(*popup, words[i]);
    HMENU sub = sub_at < 0 ? nullptr : GetSubMenu(*popup, sub_at);
    if (sub == nullptr) {
      return Fail(error, "no submenu \"" + words[i] + "\" in menu \"" + words[i - 1] + "\"");
    }
    SendMessageA(viewer_.window(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), sub_at);
    *popup = sub;
  }
  *item_at = FindItem(*popup, words.back());
  if (*item_at < 0) {
    return Fail(error,
                "no item \"" + words.back() + "\" in menu \"" + words[words.size() - 2] + "\"");
  }
  return true;
}

bool ClientScript::Menu(const std::vector<std::string>& words, std::string* error) {
  HMENU popup = nullptr;
  int item_at = 0;
  if (!OpenMenuItem(words, "menu POPUP ITEM", &popup, &item_at, error)) return false;
  // The state is read after OpenMenuItem has sent WM_INITMENUPOPUP, so it includes what the window
  // changed on opening. A greyed item fails the script, since a user could not choose it.
  UINT state = GetMenuState(popup, static_cast<UINT>(item_at), MF_BYPOSITION);
  if (state & (MF_GRAYED | MF_DISABLED)) {
    return Fail(error, "\"" + MenuPath(words) + "\" is greyed");
  }
  SendCommand(GetMenuItemID(popup, item_at), "menu " + MenuPath(words));
  return true;
}

bool ClientScript::Status(const std::vector<std::string>& words, std::string* error) {
  HMENU popup = nullptr;
  int item_at = 0;
  if (!OpenMenuItem(words, "status POPUP ITEM", &popup, &item_at, error)) return false;
  // As the menu tells its window when the item is highlighted: the id, the item's flags.
  UINT id = GetMenuItemID(popup, item_at);
  UINT flags = GetMenuState(popup, static_cast<UINT>(item_at), MF_BYPOSITION);
  // WM_MENUSELECT carries the id in the low word and the flags in the high word: id 0x0123 with
  // flags 0x0080 becomes 0x00800123. The flags are widened to WPARAM before the shift. A greyed
  // item is accepted here, unlike in Menu, because it can still be highlighted.
  SendMessageA(viewer_.window(), WM_MENUSELECT, (WPARAM{flags & 0xFFFF} << 16) | (id & 0xFFFF),
               reinterpret_cast<LPARAM>(popup));
  // Read after the send has returned, when the window has already handled the highlight.
  const std::string& text = viewer_.status_text();
  out_ << "status " << MenuPath(words) << ": " << (text.empty() ? "none" : "\"" + text + "\"")
       << "\n";
  return true;
}

bool ClientScript::Help(const std::vector<std::string>& words, std::string* error) {
  HMENU popup = nullptr;
  int item_at = 0;
  if (!OpenMenuItem(words, "help POPUP ITEM", &popup, &item_at, error)) return false;
  UINT id = GetMenuItemID(popup, item_at);
  // The answer tells who gave the help and just changes the output; neither outcome fails the
  // script. The item's state is not checked, so help can be asked for a greyed item.
  bool taken = viewer_.Help(id);
  out_ << "help " << MenuPath(words) << ": command " << id
       << (taken ? " helped by an extension" : " client help") << "\n";
  return true;
}

// Shared by Button and Tooltip: parses the index, fetches the button and refuses separators. A
// separator still takes up an index, so in a bar of button, separator, button the second button is
// number 2.
bool ClientScript::ToolbarButton(const std::vector<std::string>& words, const char* usage,
                                 int* index_out, TBBUTTON* button, std::string* error) {
  char* end = nullptr;
  unsigned long index = words.size() == 2 ? std::strtoul(words[1].c_str(), &end, 10) : 0;
  if (words.size() != 2 || words[1].empty() || *end != '\0') return Fail(error, usage);
  *button = {};
  // TB_GETBUTTON answers FALSE for an index past the last button, which gives the same error as a
  // viewer without a toolbar.
  if (viewer_.toolbar() == nullptr ||
      !SendMessageA(viewer_.toolbar(), TB_GETBUTTON, index, reinterpret_cast<LPARAM>(button))) {
    return Fail(error, "no toolbar button " + words[1]);
  }
  if (button->fsStyle & BTNS_SEP) {
    return Fail(error, "toolbar button " + words[1] + " is a separator");
  }
  *index_out = static_cast<int>(index);
  return true;
}

bool ClientScript::Button(const std::vector<std::string>& words, std::string* error) {
  TBBUTTON button;
  int index = 0;
  if (!ToolbarButton(words, "button INDEX", &index, &button, error)) return false;
  // Tested here and not in ToolbarButton, because a disabled button can still show its tooltip.
  if ((button.fsState & TBSTATE_ENABLED) == 0) {
    return Fail(error, "toolbar button " + words[1] + " is disabled");
  }
  SendCommand(static_cast<UINT>(button.idCommand), "button " + words[1]);
  return true;
}

bool ClientScript::Tooltip(const std::vector<std::string>& words, std::string* error) {
  TBBUTTON button;
  int index = 0;
  if (!ToolbarButton(words, "tooltip INDEX", &index, &button, error)) return false;
  std::string text = viewer_.Tooltip(index);
  out_ << "tooltip " << words[1] << ": " << (text.empty() ? "none" : "\"" + text + "\"") << "\n";
  return true;
}

bool ClientScript::Properties(const std::vector<std::string>& words, std::string* error) {
  static const std::pair<const char*, ULONG> kKinds[] = {{"message", EEPS_MESSAGE},
                                                         {"folder", EEPS_FOLDER},
                                                         {"store", EEPS_STORE},
                                                         {"options", EEPS_TOOLSOPTIONS}};
  // 0 stands for a name that is not in the table, and is refused below along with a wrong word
  // count.
  ULONG kind = 0;
  for (const auto& [name, value] : kKinds) {
    if (words.size() >= 2 && words[1] == name) kind = value;
  }
  bool needs_path = kind != EEPS_TOOLSOPTIONS;
  // The options sheet belongs to no folder, so it takes two words; the other kinds need a path as
  // the third.
  if (kind == 0 || words.size() != (needs_path ? 3u : 2u)) {
    return Fail(error, "properties message|folder|store PATH, or properties options");
  }
  MapiPtr<IMAPIFolder> folder;
  MapiPtr<IMsgStore> store;
  if (needs_path) {
    if (HRESULT hr = OpenFolderByPath(session_, words[2], folder.put(), store.put()); FAILED(hr)) {
      return Fail(error, "cannot open \"" + words[2] + "\" (" + Hex(hr) + ")");
    }
  }
  // For "message" and "folder" the object is the folder at the path. For "options" nothing was
  // opened, so store and object are both null.
  LPMAPIPROP object = kind == EEPS_STORE ? static_cast<LPMAPIPROP>(store.get()) : folder.get();
  // 0, 1 and -1 have their own words in the output, and any other result is written as "closed".
  // None of them fails the script.
  INT_PTR result = viewer_.OpenPropertySheet(kind, store.get(), object, "Properties");
  out_ << "properties " << words[1] << ": "
       << (result == 0    ? "no page"
           : result == 1  ? "OK"
           : result == -1 ? "not shown"
                          : "closed")
       << "\n";
  return true;
}

bool ClientScript::View(const std::vector<std::string>& words, std::string* error) {
  if (words.size() < 3) return Fail(error, "view PATH column=... [sort=...] [group=...] ...");
  ViewSpec spec;
  std::string name = words[1];
  for (size_t i = 2; i < words.size(); ++i) {
    // The split is at the first equals sign, so a value may contain more of them: filter=a=b has
    // the key filter and the value a=b.
    size_t equals = words[i].find('=');
    std::string key = words[i].substr(0, equals);
    std::string value = equals == std::string::npos ? "" : words[i].substr(equals + 1);
    if (equals == std::string::npos) return Fail(error, "expected KEY=VALUE: " + words[i]);
    if (key == "column") {
      // Columns and groups add up in the order given, while a repeated sort, filter, link or name
      // replaces the earlier one. Without a name setting the view is named after its path.
      spec.columns.push_back(value);
    } else if (key == "sort") {
      spec.sort = value;
    } else if (key == "group") {
      spec.groups.push_back(value);
    } else if (key == "filter") {
      spec.filter = value;
    } else if (key == "link") {
      spec.link = value;
    } else if (key == "name") {
      name = value;
    } else {
      return Fail(error, "unknown view setting \"" + key + "\"");
    }
  }
  FolderView view;
  // The settings are checked before the folder is opened, so a bad view fails without touching the
  // store. MakeFolderView fills in the error itself.
  if (!MakeFolderView(spec, &view, error)) return false;
  MapiPtr<IMAPIFolder> folder;
  if (HRESULT hr = OpenFolderByPath(session_, words[1], folder.put()); FAILED(hr)) {
    return Fail(error, "cannot open \"" + words[1] + "\" (" + Hex(hr) + ")");
  }
  if (!views_.Set(folder.get(), std::move(view), name)) {
    return Fail(error, "cannot read the identifier of \"" + words[1] + "\"");
  }
  out_ << "view of " << words[1] << " set\n";
  return true;
}

bool ClientScript::Show(const std::vector<std::string>& words, std::string* error) {
  if (words.size() != 2) return Fail(error, "show PATH");
  // As a click on the node: the tree's selection, which the viewer follows.
  const auto& nodes = viewer_.folder_nodes();
  const auto node = std::find_if(nodes.begin(), nodes.end(),
                                 [&](const FolderNode& n) { return n.path == words[1]; });
  if (node == nodes.end()) return Fail(error, "no folder \"" + words[1] + "\" in the tree");
  HWND tree = viewer_.folder_tree();
  // The tree items carry the node's index plus one: the first node is looked for as 1.
  const LPARAM wanted = node - nodes.begin() + 1;
  // The tree's items in order: the node's item is the one holding its index.
  std::vector<HTREEITEM> pending = {
      reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0))};
  HTREEITEM found = nullptr;
  // Each entry on the stack is the first item of a row of siblings. The inner loop walks along
  // that row and pushes each item's first child; a null child ends its own walk at once. Both
  // loops stop as soon as the item is found.
  while (!pending.empty() && found == nullptr) {
    HTREEITEM item = pending.back();
    pending.pop_back();
    for (; item != nullptr && found == nullptr;
         item = reinterpret_cast<HTREEITEM>(
             SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
      TVITEMA fields{};
      fields.mask = TVIF_PARAM;
      fields.hItem = item;
      SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&fields));
      if (fields.lParam == wanted) found = item;
      pending.push_back(reinterpret_cast<HTREEITEM>(
          SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))));
    }
  }
  SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(found));
  // Success is judged by what the viewer now shows, not by the reply to the selection. This also
  // covers an item that was not found, and a folder whose list could not be read, for which the
  // viewer's own reason is passed on.
  if (viewer_.shown_path() != words[1]) {
    return Fail(error, viewer_.list_problem().empty() ? "\"" + words[1] + "\" is not shown"
                                                      : viewer_.list_problem());
  }
  out_ << "showing " << words[1] << ": " << viewer_.rows().size() << " rows\n";
  return true;
}

bool ClientScript::Tree(const std::vector<std::string>& words, std::string* error) {
  if (words.size() != 1) return Fail(error, "tree takes no argument");
  const auto& nodes = viewer_.folder_nodes();
  out_ << "tree: " << nodes.size() << " nodes\n";
  std::vector<int> depth(nodes.size(), 0);
  for (size_t i = 0; i < nodes.size(); ++i) {
    // One pass is enough as long as a parent stands before its children in the list, since its
    // depth must be known by then. A negative parent marks a top node. Depth 0 is indented by 2
    // blanks and depth 2 by 6.
    if (nodes[i].parent >= 0) depth[i] = depth[static_cast<size_t>(nodes[i].parent)] + 1;
    out_ << std::string(static_cast<size_t>(2 + 2 * depth[i]), ' ') << nodes[i].name << "\n";
  }
  return true;
}

bool ClientScript::List(const std::vector<std::string>& words, std::string* error) {
  if (words.size() != 1) return Fail(error, "list takes no argument");
  HWND list = viewer_.message_list();
  if (viewer_.shown_path().empty()) return Fail(error, "no folder is shown");
  out_ << "list of " << viewer_.shown_path() << ":";
  char text[256];
  int columns = 0;
  // The columns are counted by asking for one after another until the list has no more; the rows
  // below use that count.
  for (;; ++columns) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = text;
    column.cchTextMax = sizeof text;
    if (!SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(columns),
                      reinterpret_cast<LPARAM>(&column))) {
      break;
    }
    out_ << (columns == 0 ? " " : " | ") << text << " (" << column.cx << ")";
  }
  out_ << "\n";
  const auto count = SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
  for (LRESULT row = 0; row < count; ++row) {
    const bool selected =
        SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) != 0;
    // Item n of the list control and entry n of the viewer's rows must describe the same row, as
    // this lookup relies on both having the same order and length.
    const bool heading = viewer_.rows()[static_cast<size_t>(row)].heading;
    out_ << (selected ? "* " : "  ") << (heading ? "== " : "");
    // A heading row has just its first cell written; a message row has one for each column.
    for (int column = 0; column < (heading ? 1 : columns); ++column) {
      LVITEMA item{};
      item.iSubItem = column;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&item));
      out_ << (column == 0 ? "" : " | ") << text;
    }
    out_ << "\n";
  }
  return true;
}

bool ClientScript::Heading(const std::vector<std::string>& words, std::string* error) {
  if (words.size() != 2) return Fail(error, "heading TEXT");
  HWND list = viewer_.message_list();
  char text[256];
  for (int at = 0;; ++at) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = sizeof text;
    if (!SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(at),
                      reinterpret_cast<LPARAM>(&column))) {
      return Fail(error, "no column \"" + words[1] + "\"");
    }
    // The comparison is exact, and the first of two columns with the same heading is taken. The
    // loop has no bound of its own: it ends here on a match, or above when the list has no further
    // column.
    if (words[1] != text) continue;
    // As the list tells its window of a click on the heading.
    NMLISTVIEW click{};
    click.hdr = {list, static_cast<UINT_PTR>(kMessageListId), LVN_COLUMNCLICK};
    // A column click concerns no row, which LVN_COLUMNCLICK expresses as item -1; the column goes
    // in iSubItem.
    click.iItem = -1;
    click.iSubItem = at;
    SendMessageA(viewer_.window(), WM_NOTIFY, kMessageListId, reinterpret_cast<LPARAM>(&click));
    out_ << "heading " << words[1] << ": sorted\n";
    return true;
  }
}

bool ClientScript::SelectRow(const std::vector<std::string>& words, std::string* error) {
  char* end = nullptr;
  unsigned long index = words.size() == 2 ? std::strtoul(words[1].c_str(), &end, 10) : 0;
  if (words.size() != 2 || words[1].empty() || *end != '\0') return Fail(error, "select-row INDEX");
  // This must come before the message below, because LVM_SETITEMSTATE takes index -1 to mean all
  // items. The text "-1" parses to the largest unsigned value and is stopped here. It also guards
  // the lookup in rows() for the output.
  if (index >= viewer_.rows().size()) {
    return Fail(error, "the list has " + std::to_string(viewer_.rows().size()) + " rows");
  }
  LVITEMA state{};
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  // The mask names the bits to change, so the item's other state bits stay as they are.
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(viewer_.message_list(), LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&state));
  out_ << "selected row " << index
       << (viewer_.rows()[index].heading ? " (a heading)" : " (a message)") << "\n";
  return true;
}

bool ClientScript::Flush(std::string* error) {
  // As an extension asks for it: the registered message to the viewer found by its class.
  HWND viewer = FindWindowA(kViewerClass, nullptr);
  // Registering the same text gives the same number to every program in the session, so sender and
  // viewer agree without a fixed constant.
  UINT message = RegisterWindowMessageA(view_format::kFlushViewMessage);
  if (viewer == nullptr) return Fail(error, "no viewer window");
  // The viewer's reply is an HRESULT carried in an LRESULT; the cast back to 32 bits restores the
  // sign that FAILED tests.
  HRESULT hr = static_cast<HRESULT>(SendMessageA(viewer, message, 0, 0));
  if (FAILED(hr)) return Fail(error, "the views cannot be stored (" + Hex(hr) + ")");
  out_ << "views flushed\n";
  return true;
}

}  // namespace qv::mailclient
