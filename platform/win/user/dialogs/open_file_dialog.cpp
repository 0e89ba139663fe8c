// The Open and Save As dialogs.  Headless each is a prompt like a message box: the UI script's
// "open" (or "save") rule for its title answers with a path (or cancel), and the prompt is
// recorded in the transcript under the same kind.  A path that the flags refuse (OFN_FILEMUSTEXIST,
// OFN_PATHMUSTEXIST) passes the rule over, as the real dialog would not let the user confirm it.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backend/ui_backend.h"
#include "qv/ui_script.h"
#include "script/quoted_text.h"
#include "win/commdlg.h"
#include "win/kernel.h"
#include "window/guarded.h"

namespace qv::user {

namespace {

thread_local DWORD last_error = 0;

// The filter's texts: name, pattern, name, pattern ...
std::vector<std::string> FilterTexts(LPCSTR filter) {
  std::vector<std::string> texts;
  for (const char* at = filter; at != nullptr && *at != '\0'; at += std::strlen(at) + 1)
    texts.emplace_back(at);
  return texts;
}

bool Exists(const std::string& path, bool directory) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && (!directory || S_ISDIR(info.st_mode));
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The path with the default extension added when its name has none.
std::string WithExtension(std::string path, LPCSTR extension) {
  const std::size_t name = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  if (extension != nullptr && *extension != '\0' && path.find('.', name) == std::string::npos) {
    path += std::string(".") + extension;
  }
  return path;
}

// What tells the Open dialog from the Save As dialog: the script rule and transcript kind, and
// the title shown when the program gives none.
struct FileDialogKind {
  const char* kind;
  const char* defaultTitle;
  bool save;
};

constexpr FileDialogKind kOpenDialog{"open", "Open", false};
constexpr FileDialogKind kSaveDialog{"save", "Save As", true};

BOOL AskFileName(LPOPENFILENAMEA ofn, const FileDialogKind& dialog) {
  return Guarded(FALSE, [&]() -> BOOL {
    last_error = 0;
    if (ofn == nullptr || ofn->lStructSize != sizeof(OPENFILENAMEA)) {
      last_error = CDERR_STRUCTSIZE;
      return FALSE;
    }
    const std::string title = ofn->lpstrTitle != nullptr ? ofn->lpstrTitle : dialog.defaultTitle;
    const std::vector<std::string> filter = FilterTexts(ofn->lpstrFilter);
    std::string filter_list = "[";
    for (std::size_t i = 0; i < filter.size(); ++i)
      filter_list += (i > 0 ? "," : "") + Quote(filter[i]);
    filter_list += "]";

    std::string chosen;
    const auto scripted = qv::ui::TakeScriptedAnswer(
        dialog.kind, title, "", [&](const qv::ui::ScriptedAnswer& answer) {
          if (!answer.quoted && answer.value == "cancel") return true;
          const std::string path = WithExtension(answer.value, ofn->lpstrDefExt);
          if ((ofn->Flags & OFN_FILEMUSTEXIST) != 0 && !Exists(path, false)) return false;
          if ((ofn->Flags & OFN_PATHMUSTEXIST) != 0 && !Exists(DirectoryOf(path), true))
            return false;
          chosen = path;
          return true;
        });
    // Without a script's answer, a backend that can show the dialog asks a person.
    bool asked = false;
    if (!scripted) {
      OpenFilePrompt prompt{title, filter,
                            ofn->lpstrInitialDir != nullptr ? ofn->lpstrInitialDir : "",
                            (ofn->Flags & OFN_FILEMUSTEXIST) != 0, dialog.save};
      std::optional<std::string> picked;
      asked = Backend().AskOpenFile(prompt, &picked);
      if (asked && picked) chosen = WithExtension(*picked, ofn->lpstrDefExt);
    }
    const bool cancelled = chosen.empty();
    qv::ui::RecordEvent(dialog.kind, {{"caption", title, true},
                                      {"filter", filter_list, false},
                                      {"answer", cancelled ? "cancel" : Quote(chosen), false},
                                      {"by",
                                       scripted ? "script"
                                       : asked  ? "user"
                                                : "default",
                                       false}});
    if (!scripted && !asked)
      std::fprintf(stderr, "qv: %s dialog \"%s\" -> cancelled (no script answer for it)\n",
                   dialog.kind, title.c_str());
    if (cancelled) return FALSE;

    if (ofn->lpstrFile == nullptr || chosen.size() + 1 > ofn->nMaxFile) {
      if (ofn->lpstrFile != nullptr && ofn->nMaxFile >= 2) {
        const auto needed =
            static_cast<WORD>(chosen.size() + 1 > 0xFFFF ? 0xFFFF : chosen.size() + 1);
        std::memcpy(ofn->lpstrFile, &needed, sizeof needed);
      }
      last_error = FNERR_BUFFERTOOSMALL;
      return FALSE;
    }
    std::memcpy(ofn->lpstrFile, chosen.c_str(), chosen.size() + 1);
    const std::size_t slash = chosen.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot =
        chosen.find('.', name) == std::string::npos ? std::string::npos : chosen.rfind('.');
    ofn->nFileOffset = static_cast<WORD>(name);
    ofn->nFileExtension = static_cast<WORD>(dot == std::string::npos ? 0 : dot + 1);
    if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > 0) {
      const std::string file_name = chosen.substr(name);
      std::size_t length = std::min<std::size_t>(file_name.size(), ofn->nMaxFileTitle - 1);
      while (length > 0 && length < file_name.size() &&
             (static_cast<unsigned char>(file_name[length]) & 0xC0) == 0x80) {
        --length;  // never half a UTF-8 sequence
      }
      std::memcpy(ofn->lpstrFileTitle, file_name.data(), length);
      ofn->lpstrFileTitle[length] = '\0';
    }
    return TRUE;
  });
}

}  // namespace

}  // namespace qv::user

using namespace qv::user;

BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn) noexcept { return AskFileName(ofn, kOpenDialog); }

BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA ofn) noexcept { return AskFileName(ofn, kSaveDialog); }

DWORD WINAPI CommDlgExtendedError(void) noexcept { return last_error; }
