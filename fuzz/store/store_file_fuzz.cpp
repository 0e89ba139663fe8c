// Fuzz target for damaged store files: patches written over a valid store file's bytes, then the
// file opened through the provider and walked (folders, contents, messages, recipients,
// attachments).
//
// The input is a list of patches, each a 4-byte little-endian offset (taken modulo the file's
// length), a length byte and that many bytes to write there; so small inputs reach any page of
// the file.  A damaged store may open or be refused, and any call on it may fail, but every
// answer is an HRESULT: a crash, a hang or a sanitizer report is the fault.  The template store
// is made once per process by the provider itself.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "com_object.h"
#include "mapi/mapi.h"
#include "store_db.h"
#include "store_objects.h"

namespace {

using qv::mapi::StoreDb;

// Rows read from each table: enough to reach every object of the template store.
constexpr LONG kRows = 20;

// This process's scratch directory, removed with what it holds when the process ends, so that
// replays leave nothing in the temporary directory.
struct Scratch {
  Scratch()
      : dir(std::filesystem::temp_directory_path() /
            ("qv-fuzz-store-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::filesystem::path dir;
};

std::filesystem::path ScratchDir() {
  static const Scratch scratch;
  return scratch.dir;
}

void RemoveStoreFiles(const std::filesystem::path& path) {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(path.string() + suffix, ignored);
  }
}

SPropValue Text(ULONG tag, const char* text) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.lpszA = const_cast<char*>(text);
  return v;
}

SPropValue Long(ULONG tag, LONG value) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.l = value;
  return v;
}

// A message with a subject, a body long enough for the blob table, a recipient and an attachment.
void AddMessage(IMAPIFolder* folder, const char* subject, const std::string& body) {
  MapiPtr<IMessage> message;
  if (FAILED(folder->CreateMessage(nullptr, 0, message.put()))) return;
  SPropValue values[] = {Text(PR_SUBJECT_A, subject), Text(PR_BODY_A, body.c_str())};
  (void)message->SetProps(2, values, nullptr);
  SPropValue recipient[] = {Text(PR_DISPLAY_NAME_A, "Ann Archer"),
                            Text(PR_EMAIL_ADDRESS_A, "ann@a.example"),
                            Long(PR_RECIPIENT_TYPE, MAPI_TO)};
  std::vector<BYTE> buffer(CbNewADRLIST(1));
  auto* list = reinterpret_cast<ADRLIST*>(buffer.data());
  list->cEntries = 1;
  list->aEntries[0].cValues = 3;
  list->aEntries[0].rgPropVals = recipient;
  (void)message->ModifyRecipients(MODRECIP_ADD, list);
  MapiPtr<IAttach> attachment;
  ULONG number = 0;
  if (SUCCEEDED(message->CreateAttach(nullptr, 0, &number, attachment.put()))) {
    SPropValue name[] = {Text(PR_ATTACH_FILENAME_A, "a.txt")};
    (void)attachment->SetProps(1, name, nullptr);
    (void)attachment->SaveChanges(0);
  }
  (void)message->SaveChanges(0);
}

// The bytes of a small store made by the provider: a subfolder, messages, recipients, an
// attachment and a long body.
const std::vector<char>& TemplateBytes() {
  static const std::vector<char> bytes = [] {
    const auto path = ScratchDir() / "template.qvstore";
    RemoveStoreFiles(path);
    {
      std::shared_ptr<StoreDb> db;
      if (FAILED(StoreDb::Create(path, "Fuzz Store", 0)) || FAILED(StoreDb::Open(path, &db)))
        abort();
      MapiPtr<IMAPIFolder> top;
      if (FAILED(qv::mapi::OpenFolderObject(db, db->ipmSubtree(), true, top.put()))) abort();
      MapiPtr<IMAPIFolder> sub;
      if (FAILED(top->CreateFolder(FOLDER_GENERIC, const_cast<LPTSTR>("Inbox"), nullptr, nullptr, 0,
                                   sub.put()))) {
        abort();
      }
      AddMessage(sub.get(), "Quarterly report", "Numbers attached.");
      AddMessage(sub.get(), "Long", std::string(5000, 'x'));
      AddMessage(top.get(), "Top", "At the top.");
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<char> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RemoveStoreFiles(path);
    if (out.empty()) abort();
    return out;
  }();
  return bytes;
}

std::vector<char> Patched(const uint8_t* data, size_t size) {
  std::vector<char> file = TemplateBytes();
  size_t at = 0;
  while (at + 5 <= size) {
    uint32_t offset = 0;
    std::memcpy(&offset, data + at, 4);
    size_t length = data[at + 4];
    at += 5;
    if (length > size - at) length = size - at;
    for (size_t i = 0; i < length; ++i)
      file[(offset + i) % file.size()] = static_cast<char>(data[at + i]);
    at += length;
  }
  return file;
}

void ReadProps(IMAPIProp* object) {
  ULONG count = 0;
  LPSPropValue values = nullptr;
  if (SUCCEEDED(object->GetProps(nullptr, 0, &count, &values))) MAPIFreeBuffer(values);
}

// Reads up to kRows rows of a table with all its columns, answering the entry ids it found.
std::vector<std::vector<BYTE>> ReadTable(IMAPITable* table) {
  std::vector<std::vector<BYTE>> ids;
  LPSRowSet rows = nullptr;
  if (FAILED(table->QueryRows(kRows, 0, &rows))) return ids;
  for (ULONG r = 0; r < rows->cRows; ++r) {
    const SRow& row = rows->aRow[r];
    for (ULONG c = 0; c < row.cValues; ++c) {
      if (row.lpProps[c].ulPropTag == PR_ENTRYID) {
        const SBinary& bin = row.lpProps[c].Value.bin;
        ids.emplace_back(bin.lpb, bin.lpb + bin.cb);
      }
    }
  }
  FreeProws(rows);
  return ids;
}

void WalkMessage(IMessage* message) {
  ReadProps(message);
  MapiPtr<IMAPITable> recipients;
  if (SUCCEEDED(message->GetRecipientTable(0, recipients.put()))) (void)ReadTable(recipients.get());
  MapiPtr<IMAPITable> attachments;
  if (SUCCEEDED(message->GetAttachmentTable(0, attachments.put())))
    (void)ReadTable(attachments.get());
  MapiPtr<IAttach> attachment;
  if (SUCCEEDED(message->OpenAttach(0, nullptr, 0, attachment.put()))) ReadProps(attachment.get());
}

void WalkFolder(IMsgStore* store, IMAPIFolder* folder) {
  ReadProps(folder);
  MapiPtr<IMAPITable> contents;
  if (FAILED(folder->GetContentsTable(0, contents.put()))) return;
  for (auto& id : ReadTable(contents.get())) {
    ULONG type = 0;
    MapiPtr<IUnknown> object;
    if (FAILED(store->OpenEntry(static_cast<ULONG>(id.size()),
                                reinterpret_cast<LPENTRYID>(id.data()), nullptr, 0, &type,
                                object.put())) ||
        type != MAPI_MESSAGE) {
      continue;
    }
    WalkMessage(static_cast<IMessage*>(object.get()));
  }
}

void Walk(const std::shared_ptr<StoreDb>& db) {
  (void)db->Check();
  MapiPtr<IMsgStore> store;
  if (FAILED(qv::mapi::CreateStoreObject(db, false, store.put()))) return;
  ReadProps(store.get());
  MapiPtr<IMAPIFolder> top;
  if (FAILED(qv::mapi::OpenFolderObject(db, db->ipmSubtree(), false, top.put()))) return;
  WalkFolder(store.get(), top.get());
  MapiPtr<IMAPITable> hierarchy;
  if (FAILED(top->GetHierarchyTable(CONVENIENT_DEPTH, hierarchy.put()))) return;
  for (auto& id : ReadTable(hierarchy.get())) {
    ULONG type = 0;
    MapiPtr<IUnknown> object;
    if (FAILED(store->OpenEntry(static_cast<ULONG>(id.size()),
                                reinterpret_cast<LPENTRYID>(id.data()), nullptr, 0, &type,
                                object.put())) ||
        type != MAPI_FOLDER) {
      continue;
    }
    WalkFolder(store.get(), static_cast<IMAPIFolder*>(object.get()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> file = Patched(data, size);
  const auto path = ScratchDir() / "damaged.qvstore";
  RemoveStoreFiles(path);
  {
    std::ofstream out(path, std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  std::shared_ptr<StoreDb> db;
  const HRESULT opened = StoreDb::Open(path, &db);
  if (SUCCEEDED(opened)) {
    Walk(db);
  } else if (opened != MAPI_E_CORRUPT_STORE && opened != MAPI_E_NO_ACCESS) {
    abort();  // a file that is there is either a store or refused as damaged
  }
  db.reset();
  RemoveStoreFiles(path);
  return 0;
}
