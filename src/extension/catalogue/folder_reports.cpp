// Placeholder bodies until the folder reports land; every operation fails.
#include "extension/catalogue/folder_reports.h"

HRESULT ListReportNames(LPMAPIFOLDER, std::vector<std::string>&) { return E_NOTIMPL; }
HRESULT FindReportEntry(LPMAPIFOLDER, const char*, std::vector<BYTE>&) { return E_NOTIMPL; }
HRESULT OpenReportMessage(LPMAPIFOLDER, const char*, MapiPtr<IMessage>&) { return E_NOTIMPL; }
HRESULT ExtractReportFile(LPMAPIFOLDER, const char*, std::string&) { return E_NOTIMPL; }
HRESULT WriteAttachmentToFile(LPATTACH, const char*, std::string&) { return E_NOTIMPL; }
HRESULT ReadReportDescription(LPMESSAGE, std::optional<std::string>&,
                              std::optional<std::string>&) {
  return E_NOTIMPL;
}
HRESULT CreateReportMessage(LPMAPIFOLDER, const char*, const char*, const char*, const char*) {
  return E_NOTIMPL;
}
HRESULT ReplaceReportMessage(LPMAPIFOLDER, const char*, const char*, const char*, const char*,
                             const char*) {
  return E_NOTIMPL;
}
HRESULT DeleteReportMessage(LPMAPIFOLDER, const char*) { return E_NOTIMPL; }
const std::string& TemporaryDirectory() {
  static const std::string directory = "/tmp/";
  return directory;
}
