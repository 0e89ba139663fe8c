// Sections: the personal registry file; a folder's registry in its associated messages.
#include "forms/form_registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "src/com_object.h"
#include "src/mapi_memory.h"

namespace qv::forms {
namespace {

using nlohmann::json;

// Writes `bytes` to a new file beside `path` and renames it over `path`, so that readers see
// the old or the new contents whole.  The temporary file is made with O_EXCL and mode 0600.
bool ReplaceFile(const std::filesystem::path& path, const std::string& bytes) {
  // Only a name already taken leads to another attempt, with the next number in the name; any
  // other failure to open ends the call at once. After 100 taken names it gives up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path temporary =
        path.string() + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    size_t written = 0;
    bool ok = true;
    while (ok && written < bytes.size()) {
      // write may take fewer bytes than offered, so the loop goes on from `written`: if 4096 of
      // 10000 bytes went out, the next call offers 5904. An interrupted call is repeated; a result
      // of 0 counts as failure, which keeps the loop from spinning.
      const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) written += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so that `path` does not come to name a file whose
    // contents have yet to reach the disk. close stands first in its expression because the
    // descriptor must be closed even after a failed write.
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
    // On failure the temporary file is removed and `path` keeps its old contents.
    unlink(temporary.c_str());
    return false;
  }
  return false;
}

}  // namespace

// ---- The personal registry ----------------------------------------------------------------------

HRESULT ReadPersonalRegistry(const std::filesystem::path& path, std::vector<FormDefinition>* out,
                             std::string* error) {
  out->clear();
  std::error_code ec;
  // An empty path, which stands for a profile without a registry, also counts as missing and gives
  // no forms. Only a failed lookup sets `ec`.
  if (!std::filesystem::exists(path, ec)) return ec ? MAPI_E_DISK_ERROR : S_OK;
  std::ifstream in(path, std::ios::binary);
  if (!in) return MAPI_E_DISK_ERROR;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return MAPI_E_DISK_ERROR;
  // With exceptions turned off, a syntax error gives a discarded value, tested first below. The
  // type and the key are tested before root["forms"] is read, since operator[] on a const value
  // needs an object that has the key.
  const json root = json::parse(text.str(), nullptr, false);
  if (root.is_discarded() || !root.is_object() || !root.contains("forms") ||
      !root["forms"].is_array()) {
    *error = "not a forms registry: expected {\"forms\": [...]}";
    return MAPI_E_CORRUPT_DATA;
  }
  // Collected apart and moved to *out at the end, so one bad form leaves *out empty instead of
  // half filled. The location handed to the reader counts from 0: the third form is "/forms/2".
  std::vector<FormDefinition> forms;
  for (size_t i = 0; i < root["forms"].size(); ++i) {
    FormDefinition form;
    if (!ReadFormDefinition(root["forms"][i], "/forms/" + std::to_string(i), &form, error)) {
      return MAPI_E_CORRUPT_DATA;
    }
    forms.push_back(std::move(form));
  }
  *out = std::move(forms);
  return S_OK;
}

HRESULT WritePersonalRegistry(const std::filesystem::path& path,
                              const std::vector<FormDefinition>& forms) {
  json array = json::array();
  for (const auto& form : forms) array.push_back(WriteFormDefinition(form));
  json root;
  root["forms"] = std::move(array);
  // The replace handler puts U+FFFD in place of invalid UTF-8, where dump would otherwise throw.
  const std::string text = root.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  return ReplaceFile(path, text) ? S_OK : MAPI_E_DISK_ERROR;
}

// ---- A folder's registry ------------------------------------------------------------------------

namespace {

// The entry identifiers of the folder's form messages, with their message classes, in table
// order.
HRESULT FormMessages(IMAPIFolder* folder, std::vector<std::pair<std::string, std::string>>* out) {
  out->clear();
  MapiPtr<IMAPITable> table;
  HRESULT hr = folder->GetContentsTable(MAPI_ASSOCIATED, table.put());
  if (FAILED(hr)) return hr;
  SizedSPropTagArray(3, columns) = {3, {PR_MESSAGE_CLASS_A, PR_ENTRYID, PR_SUBJECT_A}};
  LPSRowSet rows = nullptr;
  hr = HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0,
                      &rows);
  if (FAILED(hr)) return hr;
  for (ULONG r = 0; r < rows->cRows; ++r) {
    const SPropValue* values = rows->aRow[r].lpProps;
    // A column that a row lacks comes back with an error tag in its place, so the whole tag is
    // compared before the value is read. A row without class or entry identifier is passed over;
    // one without a subject is kept with an empty string.
    if (values[0].ulPropTag != PR_MESSAGE_CLASS_A || values[1].ulPropTag != PR_ENTRYID ||
        !SameMessageClass(values[0].Value.lpszA, kFolderFormClass)) {
      continue;
    }
    std::string subject = values[2].ulPropTag == PR_SUBJECT_A ? values[2].Value.lpszA : "";
    // Entry identifiers are binary and may hold zero bytes, so the string is made with an explicit
    // length. It is a copy, because FreeProws releases the rows before the caller uses it.
    out->emplace_back(
        std::string(reinterpret_cast<const char*>(values[1].Value.bin.lpb), values[1].Value.bin.cb),
        std::move(subject));
  }
  FreeProws(rows);
  return S_OK;
}

// The body of a message as text, through a stream so that its length does not matter.
HRESULT ReadBody(IMessage* message, std::string* out) {
  MapiPtr<IUnknown> unknown;
  HRESULT hr = message->OpenProperty(PR_BODY_A, &IID_IStream, 0, 0, unknown.put());
  if (FAILED(hr)) return hr;
  // The pointer was asked for as IID_IStream, so it is already a stream and needs only the cast.
  auto* stream = reinterpret_cast<IStream*>(unknown.get());
  out->clear();
  char buffer[4096];
  for (;;) {
    ULONG read = 0;
    hr = stream->Read(buffer, sizeof buffer, &read);
    if (FAILED(hr)) return hr;
    // A successful read of 0 bytes marks the end; a short read does not, and its bytes are
    // appended.
    if (read == 0) break;
    out->append(buffer, read);
  }
  return S_OK;
}

}  // namespace

// All or nothing: the first message that cannot be opened, read or parsed ends the call with *out
// still empty.
HRESULT ReadFolderRegistry(IMAPIFolder* folder, std::vector<FormDefinition>* out) {
  out->clear();
  if (folder == nullptr) return MAPI_E_INVALID_PARAMETER;
  std::vector<std::pair<std::string, std::string>> messages;
  HRESULT hr = FormMessages(folder, &messages);
  if (FAILED(hr)) return hr;
  std::vector<FormDefinition> forms;
  for (const auto& [entryId, subject] : messages) {
    ULONG type = 0;
    MapiPtr<IUnknown> unknown;
    hr = folder->OpenEntry(static_cast<ULONG>(entryId.size()),
                           reinterpret_cast<LPENTRYID>(const_cast<char*>(entryId.data())),
                           &IID_IMessage, MAPI_BEST_ACCESS, &type, unknown.put());
    if (FAILED(hr)) return hr;
    std::string body;
    hr = ReadBody(reinterpret_cast<IMessage*>(unknown.get()), &body);
    // A form message without a body is a damaged registry, not a missing one, so MAPI_E_NOT_FOUND
    // is not passed on to the caller.
    if (FAILED(hr)) return hr == MAPI_E_NOT_FOUND ? MAPI_E_CORRUPT_DATA : hr;
    const json value = json::parse(body, nullptr, false);
    FormDefinition form;
    std::string error;
    if (value.is_discarded() || !ReadFormDefinition(value, "", &form, &error)) {
      return MAPI_E_CORRUPT_DATA;
    }
    forms.push_back(std::move(form));
  }
  *out = std::move(forms);
  return S_OK;
}

// Does not look for an earlier form of the same message class, so adding one twice leaves two
// messages; RemoveFolderForm deletes both.
HRESULT AddFolderForm(IMAPIFolder* folder, const FormDefinition& form) {
  if (folder == nullptr) return MAPI_E_INVALID_PARAMETER;
  MapiPtr<IMessage> message;
  HRESULT hr = folder->CreateMessage(nullptr, MAPI_ASSOCIATED, message.put());
  if (FAILED(hr)) return hr;
  // Named, not a temporary, because values[3] points into it until SetProps returns.
  const std::string body =
      WriteFormDefinition(form).dump(2, ' ', false, json::error_handler_t::replace);
  SPropValue values[4] = {};
  values[0].ulPropTag = PR_MESSAGE_CLASS_A;
  values[0].Value.lpszA = const_cast<char*>(kFolderFormClass);
  values[1].ulPropTag = PR_DISPLAY_NAME_A;
  values[1].Value.lpszA = const_cast<char*>(form.displayName.c_str());
  values[2].ulPropTag = PR_SUBJECT_A;
  values[2].Value.lpszA = const_cast<char*>(form.messageClass.c_str());
  values[3].ulPropTag = PR_BODY_A;
  values[3].Value.lpszA = const_cast<char*>(body.c_str());
  LPSPropProblemArray problems = nullptr;
  hr = message->SetProps(4, values, &problems);
  // SetProps can succeed as a whole and still refuse single properties. The first refusal becomes
  // the result, so a form lacking a property is not saved.
  if (problems != nullptr) {
    if (SUCCEEDED(hr) && problems->cProblem > 0) hr = problems->aProblem[0].scode;
    MAPIFreeBuffer(problems);
  }
  if (FAILED(hr)) return hr;
  return message->SaveChanges(0);
}

HRESULT RemoveFolderForm(IMAPIFolder* folder, const std::string& messageClass) {
  if (folder == nullptr) return MAPI_E_INVALID_PARAMETER;
  std::vector<std::pair<std::string, std::string>> messages;
  HRESULT hr = FormMessages(folder, &messages);
  if (FAILED(hr)) return hr;
  std::vector<SBinary> doomed;
  for (const auto& [entryId, subject] : messages) {
    if (!SameMessageClass(subject, messageClass)) continue;
    // Points into the strings of `messages`, which must stay unchanged until DeleteMessages
    // returns. The loop binds by reference for this reason: a copy of the pair would be gone after
    // each round.
    doomed.push_back({static_cast<ULONG>(entryId.size()),
                      reinterpret_cast<LPBYTE>(const_cast<char*>(entryId.data()))});
  }
  if (doomed.empty()) return MAPI_E_NOT_FOUND;
  ENTRYLIST list{static_cast<ULONG>(doomed.size()), doomed.data()};
  return folder->DeleteMessages(&list, 0, nullptr, 0);
}

}  // namespace qv::forms
