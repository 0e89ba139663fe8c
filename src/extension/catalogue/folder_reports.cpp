// Sections: reading a folder's report entries; the temporary directory and file names; writing
// an attachment to a file; creating, replacing and deleting report-template messages.
#include "extension/catalogue/folder_reports.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include <windows.h>

#include "extension/shell/extension_messages.h"
#include "extension/shell/extension_state.h"
#include "mapi/table_cursor.h"

namespace {

// Report files travel in blocks of this size, to and from the attachment's stream.
constexpr ULONG kCopyBlock = 4096;

HRESULT FromWin32(DWORD error) { return error == 0 ? E_FAIL : MAKE_HRESULT(1, 7, error & 0xFFFF); }

bool IsText(const SPropValue& value, ULONG tag) {
  return value.ulPropTag == tag && value.Value.lpszA != nullptr;
}

// A row of (PR_DISPLAY_NAME_A, PR_MESSAGE_CLASS_A, ...) that is a report entry: a text name and a
// message class equal to the template class without regard to case.
bool IsReportEntry(const SRow& row) {
  return IsText(row.lpProps[0], PR_DISPLAY_NAME_A) && IsText(row.lpProps[1], PR_MESSAGE_CLASS_A) &&
         strcasecmp(row.lpProps[1].Value.lpszA, ExtensionState().templateMessageClass.c_str()) == 0;
}

// Calls `visit` with each report entry of the folder's associated contents read with `columns`
// (whose first two are the display name and class), until it answers false.
template <class Visit>
HRESULT ForEachReportEntry(LPMAPIFOLDER folder, const SPropTagArray* columns, Visit visit) {
  if (!folder) return E_FAIL;
  MapiTableCursor cursor;
  if (!cursor.OpenAssociatedContentsTable(folder) || !cursor.Prepare(columns, nullptr, nullptr))
    return cursor.LastResult();
  while (const SRow* row = cursor.NextRow()) {
    if (row->cValues >= columns->cValues && IsReportEntry(*row) && !visit(*row)) return S_OK;
  }
  return cursor.LastResult();
}

// The part of a path after its last separator.
std::string BaseNameOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Splits a file name into its base name and its extension (with the dot; empty for none).
std::pair<std::string, std::string> SplitExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {name, std::string()};
  return {name.substr(0, dot), name.substr(dot)};
}

// The name a message's attachment file name may take in the temporary directory: its base name
// without control characters, so that the name can reach no other directory.  Empty when nothing
// but dots would be left.
std::string SafeFileName(const char* fileName) {
  std::string name;
  for (char c : BaseNameOf(fileName ? fileName : "")) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
  }
  if (name.find_first_not_of('.') == std::string::npos) return std::string();
  return name;
}

// Copies the stream into the open file; the result of the last read, or the failure of a write
// (told in a message box).
HRESULT CopyStreamToFile(IStream* stream, HANDLE file, const std::string& path) {
  BYTE block[kCopyBlock];
  for (;;) {
    ULONG read = 0;
    HRESULT hr = stream->Read(block, kCopyBlock, &read);
    if (FAILED(hr)) return hr;
    if (read > 0) {
      DWORD written = 0;
      if (!WriteFile(file, block, read, &written, nullptr) || written != read) {
        DWORD error = GetLastError();
        if (error == 0) error = ERROR_DISK_FULL;
        ShowExtensionMessage(GetActiveWindow(),
                             "File " + path + " cannot be written\nError Code: " +
                                 HresultText(static_cast<HRESULT>(error)),
                             MB_ICONEXCLAMATION);
        return FromWin32(error);
      }
    }
    if (read != kCopyBlock) return hr;
  }
}

// Copies the file into the stream; E_FAIL for a failing file read, the stream's error for a
// failing or short write.
HRESULT CopyFileToStream(HANDLE file, IStream* stream) {
  BYTE block[kCopyBlock];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, block, kCopyBlock, &read, nullptr)) return E_FAIL;
    if (read > 0) {
      ULONG written = 0;
      HRESULT hr = stream->Write(block, read, &written);
      if (FAILED(hr)) return hr;
      if (written != read) return MAPI_E_DISK_ERROR;
    }
    if (read != kCopyBlock) return S_OK;
  }
}

SPropValue TextValue(ULONG tag, const char* text) {
  SPropValue value{};
  value.ulPropTag = tag;
  value.Value.lpszA = const_cast<LPSTR>(text);
  return value;
}

SPropValue LongValue(ULONG tag, LONG number) {
  SPropValue value{};
  value.ulPropTag = tag;
  value.Value.l = number;
  return value;
}

SPropValue TimeValue(ULONG tag, FILETIME time) {
  SPropValue value{};
  value.ulPropTag = tag;
  value.Value.ft = time;
  return value;
}

// The template message's properties, set in one call.
HRESULT SetMessageProperties(LPMESSAGE message, const char* name, const std::string& fileName,
                             const char* title, const char* comments) {
  std::string& messageClass = ExtensionState().templateMessageClass;
  std::transform(messageClass.begin(), messageClass.end(), messageClass.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  std::vector<SPropValue> values = {
      TextValue(PR_SUBJECT_A, fileName.c_str()),
      TextValue(PR_MESSAGE_CLASS_A, messageClass.c_str()),
      TimeValue(PR_CLIENT_SUBMIT_TIME, now),
      TimeValue(PR_MESSAGE_DELIVERY_TIME, now),
      LongValue(PR_SENSITIVITY, 0),
      TextValue(PR_CONVERSATION_TOPIC_A, fileName.c_str()),
      TextValue(PR_DISPLAY_NAME_A, name ? name : ""),
  };
  if (title && *title) values.push_back(TextValue(PR_COMMENT_A, title));
  if (comments && *comments) values.push_back(TextValue(PR_BODY_A, comments));
  values.push_back(LongValue(PR_IMPORTANCE, 1));
  return message->SetProps(static_cast<ULONG>(values.size()), values.data(), nullptr);
}

// The attachment's properties: the file name whole, and cut to eight characters of base name
// (the extension kept whole) for readers of short names.
HRESULT SetAttachmentProperties(LPATTACH attachment, const std::string& fileName) {
  auto [base, extension] = SplitExtension(fileName);
  const std::string shortName = base.substr(0, 8) + extension;
  SPropValue values[] = {
      TextValue(PR_ATTACH_LONG_FILENAME_A, fileName.c_str()),
      LongValue(PR_ATTACH_METHOD, ATTACH_BY_VALUE),
      TextValue(PR_ATTACH_EXTENSION_A, "RPT"),
      TextValue(PR_ATTACH_FILENAME_A, shortName.c_str()),
      TextValue(PR_DISPLAY_NAME_A, fileName.c_str()),
  };
  return attachment->SetProps(static_cast<ULONG>(std::size(values)), values, nullptr);
}

// Copies the report file into the attachment's data and saves the attachment.
HRESULT StoreReportFile(LPATTACH attachment, const char* reportPath) {
  MapiPtr<IStream> stream;
  HRESULT hr = attachment->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, STGM_CREATE | STGM_WRITE,
                                        MAPI_CREATE | MAPI_MODIFY, stream.put_as<IUnknown>());
  if (FAILED(hr)) return hr;
  HANDLE file = CreateFileA(reportPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return E_FAIL;
  hr = CopyFileToStream(file, stream.get());
  CloseHandle(file);
  if (SUCCEEDED(hr)) hr = stream->Commit(0);
  stream.reset();
  if (FAILED(hr)) return hr;
  return attachment->SaveChanges(0);
}

HRESULT DeleteByEntryId(LPMAPIFOLDER folder, std::vector<BYTE>& entryId) {
  SBinary entry{static_cast<ULONG>(entryId.size()), entryId.data()};
  ENTRYLIST list{1, &entry};
  return folder->DeleteMessages(&list, 0, nullptr, 0);
}

}  // namespace

// ---- Reading a folder's report entries ----------------------------------------------------------

HRESULT ListReportNames(LPMAPIFOLDER folder, std::vector<std::string>& names) {
  names.clear();
  SizedSPropTagArray(2, columns) = {2, {PR_DISPLAY_NAME_A, PR_MESSAGE_CLASS_A}};
  std::vector<std::string> found;
  HRESULT hr = ForEachReportEntry(folder, reinterpret_cast<const SPropTagArray*>(&columns),
                                  [&](const SRow& row) {
                                    found.emplace_back(row.lpProps[0].Value.lpszA);
                                    return true;
                                  });
  if (SUCCEEDED(hr)) names = std::move(found);
  return hr;
}

HRESULT FindReportEntry(LPMAPIFOLDER folder, const char* name, std::vector<BYTE>& entryId) {
  entryId.clear();
  SizedSPropTagArray(3, columns) = {3, {PR_DISPLAY_NAME_A, PR_MESSAGE_CLASS_A, PR_ENTRYID}};
  HRESULT copy = MAPI_E_NOT_FOUND;
  HRESULT hr = ForEachReportEntry(
      folder, reinterpret_cast<const SPropTagArray*>(&columns), [&](const SRow& row) {
        if (std::strcmp(row.lpProps[0].Value.lpszA, name ? name : "") != 0) return true;
        const SPropValue& id = row.lpProps[2];
        if (id.ulPropTag != PR_ENTRYID) return true;
        try {
          entryId.assign(id.Value.bin.lpb, id.Value.bin.lpb + id.Value.bin.cb);
          copy = S_OK;
        } catch (const std::bad_alloc&) {
          copy = E_OUTOFMEMORY;
        }
        return false;
      });
  return FAILED(hr) ? hr : copy;
}

HRESULT OpenReportMessage(LPMAPIFOLDER folder, const char* name, MapiPtr<IMessage>& message) {
  message.reset();
  std::vector<BYTE> entryId;
  HRESULT hr = FindReportEntry(folder, name, entryId);
  if (FAILED(hr)) return hr;
  ULONG type = 0;
  return folder->OpenEntry(static_cast<ULONG>(entryId.size()),
                           reinterpret_cast<LPENTRYID>(entryId.data()), nullptr, MAPI_BEST_ACCESS,
                           &type, message.put_as<IUnknown>());
}

void RowSetFree::operator()(LPSRowSet rows) const noexcept {
  if (rows) FreeProws(rows);
}

HRESULT ReadAttachmentRows(LPMESSAGE message, RowSetPtr& rows) {
  rows.reset();
  MapiPtr<IMAPITable> table;
  HRESULT hr = message->GetAttachmentTable(0, table.put());
  if (FAILED(hr)) return hr;
  SizedSPropTagArray(2, columns) = {2, {PR_ATTACH_NUM, PR_ATTACH_FILENAME_A}};
  LPSRowSet read = nullptr;
  hr = HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0,
                      &read);
  rows.reset(read);
  return hr;
}

HRESULT ExtractReportFile(LPMAPIFOLDER folder, const char* name, std::string& path) {
  path.clear();
  MapiPtr<IMessage> message;
  HRESULT hr = OpenReportMessage(folder, name, message);
  if (FAILED(hr)) return hr;
  RowSetPtr rows;
  hr = ReadAttachmentRows(message.get(), rows);
  if (FAILED(hr)) return hr;
  if (rows->cRows == 0) return MAPI_E_NOT_FOUND;
  const SRow& first = rows->aRow[0];
  if (first.lpProps[0].ulPropTag != PR_ATTACH_NUM ||
      !IsText(first.lpProps[1], PR_ATTACH_FILENAME_A))
    return MAPI_E_NOT_FOUND;
  MapiPtr<IAttach> attachment;
  hr = message->OpenAttach(static_cast<ULONG>(first.lpProps[0].Value.l), nullptr, MAPI_BEST_ACCESS,
                           attachment.put());
  if (FAILED(hr)) return hr;
  return WriteAttachmentToFile(attachment.get(), first.lpProps[1].Value.lpszA, path);
}

// ---- The temporary directory and file names -----------------------------------------------------

const std::string& TemporaryDirectory() {
  static const std::string directory = [] {
    char buffer[MAX_PATH + 1] = {};
    DWORD length = GetTempPathA(sizeof buffer, buffer);
    if (length == 0 || length >= sizeof buffer) return std::string("/tmp/");
    std::string found(buffer, length);
    if (found.back() != '/') found += '/';
    return found;
  }();
  return directory;
}

std::string AlterFileName(const std::string& path, int counter) {
  size_t slash = path.find_last_of("/\\");
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  auto [base, extension] = SplitExtension(path.substr(directory.size()));
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", counter);
  if (base.size() > 6) base.resize(6);
  return directory + base + digits + extension;
}

// ---- Writing an attachment to a file ------------------------------------------------------------

HRESULT WriteAttachmentToFile(LPATTACH attachment, const char* fileName, std::string& path) {
  path.clear();
  const std::string name = SafeFileName(fileName);
  if (name.empty()) return E_INVALIDARG;
  std::string target = TemporaryDirectory() + name;
  MapiPtr<IStream> stream;
  HRESULT hr =
      attachment->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0, stream.put_as<IUnknown>());
  if (FAILED(hr)) return hr;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int counter = 1;; ++counter) {
    file = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS) {
      target = AlterFileName(target, counter);
      continue;
    }
    ShowExtensionMessage(GetActiveWindow(),
                         "File " + target + " cannot be create\nError Code: " +
                             HresultText(static_cast<HRESULT>(error)),
                         MB_ICONEXCLAMATION);
    return E_FAIL;
  }
  ExtensionState().temporaryFiles.Add(target);
  hr = CopyStreamToFile(stream.get(), file, target);
  if (!CloseHandle(file) && SUCCEEDED(hr)) hr = FromWin32(GetLastError());
  if (SUCCEEDED(hr)) path = target;
  return hr;
}

HRESULT ReadReportDescription(LPMESSAGE message, std::optional<std::string>& title,
                              std::optional<std::string>& comments) {
  title.reset();
  comments.reset();
  SizedSPropTagArray(2, tags) = {2, {PR_COMMENT_A, PR_BODY_A}};
  ULONG count = 0;
  LPSPropValue values = nullptr;
  HRESULT hr = message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
  MapiBuffer<SPropValue> held(values);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < count; ++i) {
    if (IsText(values[i], PR_COMMENT_A)) title = values[i].Value.lpszA;
    if (IsText(values[i], PR_BODY_A)) comments = values[i].Value.lpszA;
  }
  return S_OK;
}

// ---- Creating, replacing and deleting report-template messages ----------------------------------

HRESULT CreateReportMessage(LPMAPIFOLDER folder, const char* name, const char* reportPath,
                            const char* title, const char* comments) {
  if (!folder || !reportPath) return E_INVALIDARG;
  const std::string fileName = BaseNameOf(reportPath);
  MapiPtr<IMessage> message;
  HRESULT hr = folder->CreateMessage(nullptr, MAPI_ASSOCIATED, message.put());
  if (FAILED(hr)) return hr;
  hr = SetMessageProperties(message.get(), name, fileName, title, comments);
  if (FAILED(hr)) return hr;
  ULONG number = 0;
  MapiPtr<IAttach> attachment;
  hr = message->CreateAttach(nullptr, 0, &number, attachment.put());
  if (FAILED(hr)) return hr;
  hr = SetAttachmentProperties(attachment.get(), fileName);
  if (FAILED(hr)) return hr;
  hr = StoreReportFile(attachment.get(), reportPath);
  if (FAILED(hr)) return hr;
  (void)message->SetReadFlag(CLEAR_READ_FLAG);
  return message->SaveChanges(0);
}

// The new template is made before the old one goes, so that a failure to make it leaves the old
// one in place; the old one is then deleted by the identifier found before, never by name, as
// the two may carry the same name.
HRESULT ReplaceReportMessage(LPMAPIFOLDER folder, const char* oldName, const char* newName,
                             const char* reportPath, const char* title, const char* comments) {
  std::vector<BYTE> oldEntry;
  HRESULT hr = FindReportEntry(folder, oldName, oldEntry);
  if (FAILED(hr)) return hr;
  hr = CreateReportMessage(folder, newName, reportPath, title, comments);
  if (FAILED(hr)) return hr;
  return DeleteByEntryId(folder, oldEntry);
}

HRESULT DeleteReportMessage(LPMAPIFOLDER folder, const char* name) {
  std::vector<BYTE> entryId;
  HRESULT hr = FindReportEntry(folder, name, entryId);
  if (FAILED(hr)) return hr;
  return DeleteByEntryId(folder, entryId);
}
