// The test module for loading: DllMain that logs, can refuse, and registers resources; exports
// under decorated names through qv_export_table; and one function that only a dependency defines.
//
// QV_TEST_MODULE_LOG names a file to which every DllMain call appends "attach", "detach" or
// "detach-at-exit", one per line; QV_TEST_MODULE_REFUSE=1 makes the attach answer FALSE.
#include <stdio.h>
#include <stdlib.h>

#include "win/kernel.h"
#include "win/resources.h"

namespace {

int attach_count = 0;  // reset only by a fresh load of the library

void Log(const char* event) {
  const char* path = getenv("QV_TEST_MODULE_LOG");
  if (path == nullptr) return;
  if (FILE* file = fopen(path, "a")) {
    fprintf(file, "%s\n", event);
    fclose(file);
  }
}

int Add(int a, int b) { return a + b; }
int Negate(int a) { return -a; }

const QvStringResource kStrings[] = {
    {1, "Cannot Logon to the message store."},
    {2,
     "Gr\xC3\xBC\xC3\x9F"
     "e"},  // "Grüße": two 2-byte sequences
    {3, ""},
};
const QvDialogControl kControls[] = {
    {"BUTTON", 1, "OK", 0x50010001, 0, 188, 12, 50, 14},
    {"STATIC", 0xFFFF, "Select a Folder or an Address Book:", 0x50000000, 0, 4, 56, 136, 8},
};
const QvDialogTemplate kDialogs[] = {
    {101, "Select a folder/address book", 0x80C80080, 0, 0, 0, 245, 235, "MS Sans Serif", 8, 2,
     kControls, nullptr},
};
const DWORD kPixels[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF, 0x00000000, 0x00808080};
const QvBitmapResource kBitmaps[] = {{110, 3, 2, kPixels}};
const QvResourceTable kResources = {kStrings, 3, kDialogs, 1, kBitmaps, 1, nullptr, 0};

}  // namespace

extern "C" {

const QvExportEntry qv_export_table[] = {
    {"Add@8", reinterpret_cast<void*>(&Add)},
    {"Negate@4", reinterpret_cast<void*>(&Negate)},
    {nullptr, nullptr},
};

// Ordinals of a name of the export table, of a plain symbol, and of a name that is not there.
const QvExportOrdinal qv_export_ordinals[] = {
    {10, "Add@8"},
    {11, "Plain"},
    {12, "Missing"},
    {0, nullptr},
};

QV_EXPORT int Plain() { return 42; }
QV_EXPORT int AttachCount() { return attach_count; }

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    ++attach_count;
    Log("attach");
    if (getenv("QV_TEST_MODULE_REFUSE")) return FALSE;
    return QvRegisterResources(instance, &kResources);
  }
  if (reason == DLL_PROCESS_DETACH) Log(reserved ? "detach-at-exit" : "detach");
  return TRUE;
}

}  // extern "C"
