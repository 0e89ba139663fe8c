// The client driven by a script, headless: one command per line, run against one viewer in
// order.  docs/qvclient.md lists the commands.  Each command writes one line of what it did to
// `out`; the first command that fails stops the script.
//
// The script does not own the viewer, the session or the views; dialogs and message boxes the
// extensions show take their answers from the UI script (QV_UI_SCRIPT, docs/ui-scripts.md).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "host/viewer.h"

namespace qv::mailclient {

// The words of a script line: separated by blanks; "..." holds blanks, with \" and \\ inside.
// False for an unterminated quote.
bool SplitScriptLine(const std::string& line, std::vector<std::string>* words);

class ClientScript {
 public:
  ClientScript(Viewer& viewer, LPMAPISESSION session, CurrentViews& views, std::ostream& out)
      : viewer_(viewer), session_(session), views_(views), out_(out) {}

  // Runs every line (blank lines and lines starting with "#" are skipped).  True when every
  // command succeeded; else false and *error is "line N: what".
  bool Run(const std::string& script, std::string* error);

 private:
  bool Command(const std::vector<std::string>& words, std::string* error);
  bool Select(const std::vector<std::string>& words, std::string* error);
  bool SelectMessage(const std::vector<std::string>& words, std::string* error);
  bool Menu(const std::vector<std::string>& words, std::string* error);
  bool Status(const std::vector<std::string>& words, std::string* error);
  bool Help(const std::vector<std::string>& words, std::string* error);
  bool Button(const std::vector<std::string>& words, std::string* error);
  bool Tooltip(const std::vector<std::string>& words, std::string* error);
  // Opens the menu words[1] (InitMenu) and the submenus named by the words after it, and finds
  // the last word's item: the popup holding it and the item's position.  `usage` is the
  // command's form for the error of a wrong word count.
  bool OpenMenuItem(const std::vector<std::string>& words, const char* usage, HMENU* popup,
                    int* item_at, std::string* error);
  // The toolbar button whose index is words[1] (*index), a button and not a separator.
  bool ToolbarButton(const std::vector<std::string>& words, const char* usage, int* index,
                     TBBUTTON* button, std::string* error);
  bool Properties(const std::vector<std::string>& words, std::string* error);
  // The viewer's folder tree and message list: show a folder, write the tree or the list, click
  // a heading, select a row.
  bool Show(const std::vector<std::string>& words, std::string* error);
  bool Tree(const std::vector<std::string>& words, std::string* error);
  bool List(const std::vector<std::string>& words, std::string* error);
  bool Heading(const std::vector<std::string>& words, std::string* error);
  bool SelectRow(const std::vector<std::string>& words, std::string* error);
  bool View(const std::vector<std::string>& words, std::string* error);
  bool Flush(std::string* error);
  // Waits until a top-level window of class words[1], its title holding words[2] when given,
  // is on the desktop (a program an extension started has shown its document); false after
  // kWindowWaitMs.
  bool WaitWindow(const std::vector<std::string>& words, std::string* error);
  // Sends the command to the viewer and tells who took it.
  void SendCommand(UINT id, const std::string& what);

  Viewer& viewer_;
  LPMAPISESSION session_;
  CurrentViews& views_;
  std::ostream& out_;
};

}  // namespace qv::mailclient
