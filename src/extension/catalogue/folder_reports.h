// Report templates kept in a folder: hidden, folder-associated messages of the template class
// (its display name the report's name, its comment the title, its body the comments) whose one
// attachment is the report file.  The same operations serve the folder reports of a folder and
// the personal reports (personal_reports.h).
//
// Every operation answers an HRESULT; out-arguments are the caller's and are left empty on
// failure.  Temporary report files are made in TemporaryDirectory() and registered with the
// extension's temporary files, which deletes them at unload.
#pragma once

#include <memory>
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
// Writes the attachment's data to a new file of the temporary directory named after `fileName`:
// its base name only, without control characters (E_INVALIDARG when nothing but dots is left).
// An existing name is altered (AlterFileName) until one is free.  A file that cannot be made, or
// a write that fails or falls short, is told in a message box and fails the call; a failing
// stream read gives its error.  The file is registered as a temporary file once made; its path.
HRESULT WriteAttachmentToFile(LPATTACH attachment, const char* fileName, std::string& path);
// `path` with the counter written in at least two digits at the end of its base name, or in place
// of the base name from its seventh character on: "ab.rpt" gives "ab01.rpt", "Tem1A2B.tmp" with 2
// gives "Tem1A202.tmp".
std::string AlterFileName(const std::string& path, int counter);

// Frees a row set of a MAPI table (its rows' values, then the set).
struct RowSetFree {
  void operator()(LPSRowSet rows) const noexcept;
};
using RowSetPtr = std::unique_ptr<SRowSet, RowSetFree>;
// The message's attachments as (PR_ATTACH_NUM, PR_ATTACH_FILENAME_A) rows in table order; a
// column an attachment lacks comes back as an error value.
HRESULT ReadAttachmentRows(LPMESSAGE message, RowSetPtr& rows);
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
