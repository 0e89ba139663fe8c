// Placeholder body until the commands land.
#include "extension/shell/folder_location.h"

HRESULT FolderTableLocation(LPMAPISESSION, LPMAPIFOLDER, std::string&) { return E_NOTIMPL; }
