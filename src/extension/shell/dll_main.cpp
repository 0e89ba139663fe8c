// Placeholder module entry until start-up lands.
#include <windows.h>

extern "C" QV_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
