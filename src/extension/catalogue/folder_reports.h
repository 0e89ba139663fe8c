// Report templates kept in a folder: hidden, folder-associated messages of the template class
// (its display name the report's name, its comment the title, its body the comments) whose one
// attachment is the report file.  The same operations serve the folder reports of a folder and
// the personal reports (personal_reports.h).
//
// Every operation answers an HRESULT; out-arguments are the caller's and are left empty on
// failure.  Temporary report files are made in TemporaryDirectory() and registered with the
// extension's temporary files, which deletes them at unload.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>

// The names of the folder's report entries, in the table's order.
HRESULT ListReportNames(LPMAPIFOLDER folder, std::vector<std::string>& names);
// The entry identifier of the first report entry named exactly `name`.
HRESULT FindReportEntry(LPMAPIFOLDER folder, const char* name, std::vector<BYTE>& entryId);
HRESULT OpenReportMessage(LPMAPIFOLDER folder, const char* name, MapiPtr<IMessage>& message);
// A new temporary file holding the report file of the template `name`; its path.
HRESULT ExtractReportFile(LPMAPIFOLDER folder, const char* name, std::string& path);
// Writes the attachment's data to a new file of the temporary directory named after `fileName`
// (its base name only); its path.
HRESULT WriteAttachmentToFile(LPATTACH attachment, const char* fileName, std::string& path);
HRESULT ReadReportDescription(LPMESSAGE message, std::optional<std::string>& title,
                              std::optional<std::string>& comments);
// Title and comments may be null or empty: their properties are then left out.
HRESULT CreateReportMessage(LPMAPIFOLDER folder, const char* name, const char* reportPath,
                            const char* title, const char* comments);
HRESULT ReplaceReportMessage(LPMAPIFOLDER folder, const char* oldName, const char* newName,
                             const char* reportPath, const char* title, const char* comments);
HRESULT DeleteReportMessage(LPMAPIFOLDER folder, const char* name);

// The directory temporary report files go to, with its trailing separator; asked once per load.
const std::string& TemporaryDirectory();
