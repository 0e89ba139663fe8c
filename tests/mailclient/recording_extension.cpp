// A client extension that records every call it receives, for the client's tests.
//
// Two entry points: ExchEntryPoint (ordinal 1) makes objects "A1", "A2", ... that accept the
// session, viewer and property-sheet contexts; RefusingEntryPoint (ordinal 2) makes objects "R1",
// ... that refuse every context.  Each call appends one line "OBJECT Method details" to the file
// named by QV_RECORDING_LOG; loading and unloading the library append "attach" and "detach".
// In a viewer an accepting object adds one item "Recorded Command" before the client's command
// 135 and one button for it to the standard toolbar, and takes one command id; DoCommand and Help
// answer S_OK for that id alone, and QueryHelpText gives it the status text "Records a command"
// and the tooltip "Recorded", cut to the buffer.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mailclient/exchext.h"
#include "win/kernel.h"

namespace {

// The file is opened for appending and closed again for each line, so a line is complete before
// the call that logged it returns and lines keep the order of the calls. Without the variable, or
// when the file cannot be opened, the line is dropped silently.
void Log(const std::string& line) {
  const char* path = std::getenv("QV_RECORDING_LOG");
  if (path == nullptr) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

// Pads to eight digits, so 0x2A gives "0000002A"; OnObjectChange relies on that fixed width.
std::string Hex(ULONG value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
  return text;
}

// Every interface of one object, sharing one reference count.
class RecordingExtension final : public IExchExt,
                                 public IExchExtCommands,
                                 public IExchExtUserEvents,
                                 public IExchExtPropertySheets {
 public:
  RecordingExtension(std::string name, bool accepts) : name_(std::move(name)), accepts_(accepts) {}

  // The property-sheet interface is given out only after Install has seen the property-sheet
  // context, so the answer for that one interface depends on the order of calls. Each success adds
  // a reference the caller must release; a refusal leaves the pointer null and the count alone.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObj) override {
    *ppvObj = nullptr;
    // Each of the four bases brings its own IUnknown, so the cast has to pick one. Taking the
    // IExchExt base each time gives the object a single identity pointer.
    if (riid == IID_IUnknown || riid == IID_IExchExt) {
      *ppvObj = static_cast<IExchExt*>(this);
    } else if (riid == IID_IExchExtCommands) {
      *ppvObj = static_cast<IExchExtCommands*>(this);
    } else if (riid == IID_IExchExtUserEvents) {
      *ppvObj = static_cast<IExchExtUserEvents*>(this);
    } else if (riid == IID_IExchExtPropertySheets && context_ == EECONTEXT_PROPERTYSHEETS) {
      *ppvObj = static_cast<IExchExtPropertySheets*>(this);
    } else {
      return E_NOINTERFACE;
    }
    ++references_;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // The line is logged before the delete because name_ dies with the object, and the new count is
  // kept in a local so that it can still be returned afterwards.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) {
      Log(name_ + " freed");
      delete this;
    }
    return left;
  }

  // The context is stored even when the install is refused, since QueryInterface consults it. The
  // version is asked for in each context, and a failure to get it is logged with its code and
  // leads to S_FALSE.
  HRESULT STDMETHODCALLTYPE Install(LPEXCHEXTCALLBACK lpeecb, ULONG mecontext,
                                    ULONG ulFlags) override {
    context_ = mecontext;
    ULONG version = 0;
    HRESULT hr = lpeecb->GetVersion(&version, EECBGV_GETBUILDVERSION);
    // Four things must hold: the object is of the accepting kind, the version call worked, the
    // major part of the build version matches, and the context is one of the three listed. An "R"
    // object fails the first and so refuses whatever the client offers.
    bool accepted = accepts_ && SUCCEEDED(hr) &&
                    (version & EECBGV_BUILDVERSION_MAJOR_MASK) == EECBGV_BUILDVERSION_MAJOR &&
                    (mecontext == EECONTEXT_SESSION || mecontext == EECONTEXT_VIEWER ||
                     mecontext == EECONTEXT_PROPERTYSHEETS);
    Log(name_ + " Install context=" + std::to_string(mecontext) +
        " flags=" + std::to_string(ulFlags) +
        " version=" + (SUCCEEDED(hr) ? Hex(version) : "failed " + Hex(static_cast<ULONG>(hr))) +
        (accepted ? " S_OK" : " S_FALSE"));
    return accepted ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE InstallCommands(LPEXCHEXTCALLBACK lpeecb, HWND, HMENU,
                                            UINT* lpcmdidBase, LPTBENTRY lptbeArray, UINT ctbe,
                                            ULONG) override {
    // The incoming base and toolbar positions are written to the line before anything below
    // changes them, so the log shows what the client handed over.
    std::string line = name_ + " InstallCommands base=" + std::to_string(*lpcmdidBase) +
                       " toolbars=" + std::to_string(ctbe);
    for (UINT i = 0; i < ctbe; ++i) {
      line += " [" + std::to_string(lptbeArray[i].tbid) + " next " +
              std::to_string(lptbeArray[i].itbbBase) + "]";
    }
    HMENU tools = nullptr;
    ULONG first = 0, last = 0;
    HRESULT hr = lpeecb->GetMenuPos(135, &tools, &first, &last, 0);
    // The menu item, the command id and the button all depend on finding the menu that holds
    // command 135. When that fails, command_ stays 0 and the id base is left untouched.
    if (SUCCEEDED(hr)) {
      // The object takes the id at the base and moves the base past it, so the next extension
      // cannot receive the same one. With a base of 200 the command becomes 200 and the base 201.
      command_ = *lpcmdidBase;
      ++*lpcmdidBase;
      // Inserting by position at the first index of command 135 puts the new item directly in
      // front of it.
      InsertMenuA(tools, first, MF_BYPOSITION | MF_STRING, command_, "Recorded Command");
      line += " tools at " + std::to_string(first);
      for (UINT i = 0; i < ctbe; ++i) {
        // Other toolbars are passed over, and so is a standard toolbar that has no window to send
        // the message to.
        if (lptbeArray[i].tbid != EETBID_STANDARD || lptbeArray[i].hwnd == nullptr) continue;
        TBBUTTON button = {};
        button.idCommand = static_cast<int>(command_);
        button.fsState = TBSTATE_ENABLED;
        button.iString = -1;
        if (SendMessageA(lptbeArray[i].hwnd, TB_ADDBUTTONSA, 1,
                         reinterpret_cast<LPARAM>(&button))) {
          // The post-increment logs the index the button took and leaves the next free one in the
          // entry. If itbbBase was 12, the line says "button 12" and the entry holds 13. A refused
          // button changes neither.
          line += " button " + std::to_string(lptbeArray[i].itbbBase++);
        }
      }
    } else {
      line += " no tools menu " + Hex(static_cast<ULONG>(hr));
    }
    Log(line);
    // S_FALSE is returned whether or not the item was added; the log line is what tells the two
    // apart.
    return S_FALSE;
  }
  void STDMETHODCALLTYPE InitMenu(LPEXCHEXTCALLBACK) override { Log(name_ + " InitMenu"); }
  HRESULT STDMETHODCALLTYPE DoCommand(LPEXCHEXTCALLBACK, UINT cmdid) override {
    // A command_ of 0 means that no id was taken, so without the first test a cmdid of 0 would be
    // claimed by an object that has no command.
    bool mine = command_ != 0 && cmdid == command_;
    Log(name_ + " DoCommand " + std::to_string(cmdid) + (mine ? " S_OK" : " S_FALSE"));
    return mine ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Help(LPEXCHEXTCALLBACK, UINT cmdid) override {
    bool mine = command_ != 0 && cmdid == command_;
    Log(name_ + " Help " + std::to_string(cmdid) + (mine ? " S_OK" : " S_FALSE"));
    return mine ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE QueryHelpText(UINT cmdid, ULONG ulFlags, LPSTR lpsz,
                                          UINT cch) override {
    // The flags are compared as whole values, so a combination of bits, or another request,
    // selects no text and ends in S_FALSE.
    const char* text = ulFlags == EECQHT_STATUS    ? "Records a command"
                       : ulFlags == EECQHT_TOOLTIP ? "Recorded"
                                                   : nullptr;
    bool mine = command_ != 0 && cmdid == command_ && text != nullptr && cch > 0;
    // snprintf writes at most cch characters including the terminator, so a buffer of 5 receives
    // "Reco". The cch > 0 test above keeps S_OK from being returned for a buffer that could not
    // hold even the terminator.
    if (mine) std::snprintf(lpsz, cch, "%s", text);
    Log(name_ + " QueryHelpText " + std::to_string(cmdid) + " " + std::to_string(ulFlags) +
        (mine ? " S_OK" : " S_FALSE"));
    return mine ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE QueryButtonInfo(ULONG tbid, UINT itbb, LPTBBUTTON, LPSTR, UINT,
                                            ULONG) override {
    Log(name_ + " QueryButtonInfo " + std::to_string(tbid) + " " + std::to_string(itbb));
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE ResetToolbar(ULONG tbid, ULONG) override {
    Log(name_ + " ResetToolbar " + std::to_string(tbid));
    return S_OK;
  }

  void STDMETHODCALLTYPE OnSelectionChange(LPEXCHEXTCALLBACK lpeecb) override {
    ULONG count = 0;
    HRESULT hr = lpeecb->GetSelectionCount(&count);
    Log(name_ + " OnSelectionChange count=" +
        (SUCCEEDED(hr) ? std::to_string(count) : "failed " + Hex(static_cast<ULONG>(hr))));
  }
  // Asks the client for the first selected item and logs its type, id, class and flags. On failure
  // it returns before the out values are used, because message_class has no initial value.
  void STDMETHODCALLTYPE OnObjectChange(LPEXCHEXTCALLBACK lpeecb) override {
    ULONG size = 0, type = 0, flags = 0;
    LPENTRYID entry_id = nullptr;
    char message_class[255];
    HRESULT hr = lpeecb->GetSelectionItem(0, &size, &entry_id, &type, message_class,
                                          sizeof message_class, &flags, 0);
    if (FAILED(hr)) {
      Log(name_ + " OnObjectChange failed " + Hex(static_cast<ULONG>(hr)));
      return;
    }
    std::string line = name_ + " OnObjectChange type=" + std::to_string(type) + " id=";
    // Hex gives eight digits and substr(6) keeps the last two, so the byte 0x0A becomes "0000000A"
    // and then "0A".
    for (ULONG i = 0; i < size; ++i) line += Hex(reinterpret_cast<BYTE*>(entry_id)[i]).substr(6);
    line += " class=" + std::string(message_class) + " flags=" + std::to_string(flags);
    // The entry id was handed over in a MAPI buffer that the receiver frees, and this happens only
    // after its bytes are in the line.
    MAPIFreeBuffer(entry_id);
    Log(line);
  }

  // One page is announced for a folder or a store and none for other sheets. GetPages does not
  // look at the flags when it decides, so the two answers are independent.
  ULONG STDMETHODCALLTYPE GetMaxPageCount(ULONG ulFlags) override {
    ULONG pages = ulFlags == EEPS_FOLDER || ulFlags == EEPS_STORE ? 1 : 0;
    Log(name_ + " GetMaxPageCount " + std::to_string(ulFlags) + " -> " + std::to_string(pages));
    return pages;
  }
  // Fills in one page when the client can supply an object, and otherwise reports zero pages. Both
  // outcomes return S_OK, so the count, not the result, says whether lppsp was written.
  HRESULT STDMETHODCALLTYPE GetPages(LPEXCHEXTCALLBACK lpeecb, ULONG ulFlags,
                                     LPPROPSHEETPAGEA lppsp, ULONG* lpcpsp) override {
    LPMDB store = nullptr;
    LPMAPIPROP object = nullptr;
    HRESULT hr = lpeecb->GetObject(&store, &object);
    bool has_object = SUCCEEDED(hr) && object != nullptr;
    // Only the presence of the object matters. has_object is settled first, and both references
    // are then given back, including a store returned without an object.
    if (store != nullptr) store->Release();
    if (object != nullptr) object->Release();
    *lpcpsp = 0;
    if (has_object) {
      *lppsp = {};
      lppsp->dwSize = sizeof(PROPSHEETPAGEA);
      lppsp->dwFlags = PSP_USETITLE;
      lppsp->pszTitle = "Recorded";
      *lpcpsp = 1;
    }
    Log(name_ + " GetPages " + std::to_string(ulFlags) + " object=" + (has_object ? "yes" : "no") +
        " pages=" + std::to_string(*lpcpsp));
    return S_OK;
  }
  void STDMETHODCALLTYPE FreePages(LPPROPSHEETPAGEA, ULONG ulFlags, ULONG cpsp) override {
    Log(name_ + " FreePages " + std::to_string(ulFlags) + " " + std::to_string(cpsp));
  }

 private:
  // Private, so the object cannot live on the stack or be deleted from outside; Release is the one
  // way to end it.
  ~RecordingExtension() = default;

  std::string name_;
  bool accepts_;
  // Starts at 1 for the pointer the entry point returns, so its caller owns a reference without
  // calling AddRef.
  ULONG references_ = 1;
  ULONG context_ = 0;
  UINT command_ = 0;
};

// Each entry point raises its own counter before using it, so the numbering starts at 1 and a log
// line identifies both the kind of object and the order in which it was made.
int accepting_made = 0;
int refusing_made = 0;

}  // namespace

extern "C" {

QV_EXPORT LPEXCHEXT CALLBACK ExchEntryPoint() {
  return new RecordingExtension("A" + std::to_string(++accepting_made), true);
}

QV_EXPORT LPEXCHEXT CALLBACK RefusingEntryPoint() {
  return new RecordingExtension("R" + std::to_string(++refusing_made), false);
}

// Maps the ordinals to the exported names; the entry with a null name marks the end of the table.
const QvExportOrdinal qv_export_ordinals[] = {
    {1, "ExchEntryPoint"}, {2, "RefusingEntryPoint"}, {0, nullptr}};

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Log("attach");
  if (reason == DLL_PROCESS_DETACH) Log("detach");
  return TRUE;
}

}  // extern "C"
