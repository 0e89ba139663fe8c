#include "folder_writer.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "mapi/mapi_holders.h"
#include "mapi/qv_admin.h"
#include "mapi_logon.h"
#include "mime/mime_mapping.h"

namespace qv::qvstore::import {
namespace {

// The values of one object's SetProps; the texts they point into live in `texts`.
class Values {
 public:
  void Text(ULONG tag, std::string text) {
    texts_.push_back(std::move(text));
    Add(tag).Value.lpszA = nullptr;
  }
  void Binary(ULONG tag, std::string bytes) {
    texts_.push_back(std::move(bytes));
    Add(tag).Value.bin.cb = 0;
  }
  void Long(ULONG tag, LONG n) { Add(tag).Value.l = n; }
  void Time(ULONG tag, int64_t ticks) {
    const uint64_t t = static_cast<uint64_t>(ticks);
    Add(tag).Value.ft = {static_cast<DWORD>(t & 0xFFFFFFFF), static_cast<DWORD>(t >> 32)};
  }
  // The values, with their pointers fixed now that no text moves any more.
  SPropValue* data() {
    size_t text = 0;
    for (size_t i = 0; i < values_.size(); ++i) {
      const ULONG type = PROP_TYPE(values_[i].ulPropTag);
      if (type == PT_STRING8) {
        values_[i].Value.lpszA = const_cast<char*>(texts_[text++].c_str());
      } else if (type == PT_BINARY) {
        std::string& bytes = texts_[text++];
        values_[i].Value.bin.cb = static_cast<ULONG>(bytes.size());
        values_[i].Value.bin.lpb = reinterpret_cast<LPBYTE>(bytes.data());
      }
    }
    return values_.data();
  }
  ULONG count() const { return static_cast<ULONG>(values_.size()); }
  // The values as one MAPI block (texts allocated more on it), the caller's to free.
  HRESULT CopyToMapi(LPSPropValue* out) {
    *out = nullptr;
    SPropValue* values = data();
    LPSPropValue copy = nullptr;
    HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(sizeof(SPropValue) * values_.size()),
                                    reinterpret_cast<LPVOID*>(&copy));
    if (FAILED(hr)) return hr;
    for (size_t i = 0; i < values_.size() && SUCCEEDED(hr); ++i) {
      copy[i] = values[i];
      const ULONG type = PROP_TYPE(values[i].ulPropTag);
      if (type == PT_STRING8) {
        const size_t n = std::strlen(values[i].Value.lpszA) + 1;
        hr = MAPIAllocateMore(static_cast<ULONG>(n), copy,
                              reinterpret_cast<LPVOID*>(&copy[i].Value.lpszA));
        if (SUCCEEDED(hr)) std::memcpy(copy[i].Value.lpszA, values[i].Value.lpszA, n);
      } else if (type == PT_BINARY) {
        const ULONG n = values[i].Value.bin.cb;
        hr = MAPIAllocateMore(n == 0 ? 1 : n, copy,
                              reinterpret_cast<LPVOID*>(&copy[i].Value.bin.lpb));
        if (SUCCEEDED(hr) && n > 0) std::memcpy(copy[i].Value.bin.lpb, values[i].Value.bin.lpb, n);
      }
    }
    if (FAILED(hr)) {
      MAPIFreeBuffer(copy);
      return hr;
    }
    *out = copy;
    return S_OK;
  }

 private:
  SPropValue& Add(ULONG tag) {
    values_.emplace_back();
    values_.back().ulPropTag = tag;
    return values_.back();
  }
  std::vector<SPropValue> values_;
  std::vector<std::string> texts_;  // in the order of the text and binary values
};

std::string SearchKeyOf(const std::string& address) {
  std::string key = "SMTP:" + address;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  key.push_back('\0');
  return key;
}

// A file name's extension with its dot, for PR_ATTACH_EXTENSION; empty when it has none.
std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot > 16) return {};
  return name.substr(dot);
}

constexpr ULONG kRowsPerQuery = 1000;

}  // namespace

MessageKey DuplicateKey(const std::string& messageId, const std::string& digest) {
  const std::string hashed = messageId.empty() ? ContentDigest("content " + digest)
                                               : ContentDigest("Message-ID " + messageId);
  MessageKey key;
  std::memcpy(key.data(), hashed.data(), key.size());
  return key;
}

FolderWriter::FolderWriter(IMsgStore* store, IMAPIFolder* folder, uint64_t batchMessages)
    : store_(store), folder_(folder), batchMessages_(batchMessages == 0 ? 1 : batchMessages) {}

FolderWriter::~FolderWriter() {
  if (inBulk_) (void)QvEndBulk(store_, FALSE);
}

HRESULT FolderWriter::Start(std::string* error) {
  MapiPtr<IMAPITable> table;
  HRESULT hr = folder_->GetContentsTable(0, table.put());
  if (SUCCEEDED(hr)) {
    SizedSPropTagArray(2, columns) = {2, {PR_INTERNET_MESSAGE_ID_A, PR_SEARCH_KEY}};
    hr = table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
  }
  while (SUCCEEDED(hr)) {
    LPSRowSet rows = nullptr;
    hr = table->QueryRows(kRowsPerQuery, 0, &rows);
    if (FAILED(hr)) break;
    const ULONG n = rows->cRows;
    for (ULONG i = 0; i < n; ++i) {
      const SPropValue* v = rows->aRow[i].lpProps;
      if (v[0].ulPropTag == PR_INTERNET_MESSAGE_ID_A && v[0].Value.lpszA[0] != '\0') {
        known_.insert(DuplicateKey(v[0].Value.lpszA, {}));
      } else if (v[1].ulPropTag == PR_SEARCH_KEY) {
        known_.insert(DuplicateKey(
            {}, std::string(reinterpret_cast<const char*>(v[1].Value.bin.lpb), v[1].Value.bin.cb)));
      }
    }
    FreeProws(rows);
    if (n == 0) break;
  }
  if (FAILED(hr)) *error = "the folder's messages cannot be read: " + ResultText(hr);
  return hr;
}

WriteResult FolderWriter::Add(const ImportedMessage& message, int64_t fileTime,
                              const MailFlags* flags, std::string* error) {
  const MessageKey key = DuplicateKey(message.messageId, message.digest);
  if (known_.count(key) != 0) return WriteResult::kDuplicate;
  if (!inBulk_) {
    if (HRESULT hr = QvBeginBulk(store_); FAILED(hr)) {
      *error = "the store takes no batch: " + ResultText(hr);
      return WriteResult::kFailed;
    }
    inBulk_ = true;
  }
  const MailFlags state = flags != nullptr ? *flags : message.headerFlags.value_or(MailFlags{});
  if (HRESULT hr = Write(message, fileTime, state); FAILED(hr)) {
    *error = "the message cannot be written: " + ResultText(hr);
    (void)QvEndBulk(store_, FALSE);
    inBulk_ = false;
    for (const auto& k : batchKeys_) known_.erase(k);
    batchKeys_.clear();
    inBatch_ = 0;
    inBatchUndated_ = 0;
    return WriteResult::kFailed;
  }
  known_.insert(key);
  batchKeys_.push_back(key);
  if (!message.date) ++inBatchUndated_;
  if (++inBatch_ >= batchMessages_ && FAILED(Commit(error))) return WriteResult::kFailed;
  return WriteResult::kAdded;
}

HRESULT FolderWriter::Finish(std::string* error) { return inBulk_ ? Commit(error) : S_OK; }

HRESULT FolderWriter::Commit(std::string* error) {
  const HRESULT hr = QvEndBulk(store_, TRUE);
  inBulk_ = false;
  if (FAILED(hr)) {
    *error = "the batch cannot be committed: " + ResultText(hr);
    for (const auto& k : batchKeys_) known_.erase(k);
  } else {
    committed_ += inBatch_;
    committedUndated_ += inBatchUndated_;
  }
  batchKeys_.clear();
  inBatch_ = 0;
  inBatchUndated_ = 0;
  return hr;
}

HRESULT FolderWriter::Write(const ImportedMessage& m, int64_t fileTime, const MailFlags& flags) {
  MapiPtr<IMessage> created;
  HRESULT hr = folder_->CreateMessage(nullptr, 0, created.put());
  if (FAILED(hr)) return hr;
  const int64_t time = m.date.value_or(fileTime);
  Values v;
  v.Text(PR_MESSAGE_CLASS_A, m.messageClass);
  v.Text(PR_SUBJECT_A, m.subject);
  v.Text(PR_CONVERSATION_TOPIC_A, m.subject);
  if (m.from) {
    v.Text(PR_SENDER_NAME_A, m.from->name);
    v.Text(PR_SENDER_ADDRTYPE_A, "SMTP");
    v.Text(PR_SENDER_EMAIL_ADDRESS_A, m.from->address);
    v.Binary(PR_SENDER_SEARCH_KEY, SearchKeyOf(m.from->address));
    v.Text(PR_SENT_REPRESENTING_NAME_A, m.from->name);
    v.Text(PR_SENT_REPRESENTING_ADDRTYPE_A, "SMTP");
    v.Text(PR_SENT_REPRESENTING_EMAIL_ADDRESS_A, m.from->address);
    v.Binary(PR_SENT_REPRESENTING_SEARCH_KEY, SearchKeyOf(m.from->address));
  }
  v.Long(PR_IMPORTANCE, m.importance);
  v.Long(PR_PRIORITY, m.priority);
  v.Long(PR_SENSITIVITY, m.sensitivity);
  v.Long(PR_MESSAGE_FLAGS,
         static_cast<LONG>((flags.seen ? MSGFLAG_READ : 0) | (flags.draft ? MSGFLAG_UNSENT : 0)));
  const LONG status =
      (flags.replied ? MSGSTATUS_ANSWERED : 0) | (flags.trashed ? MSGSTATUS_DELMARKED : 0);
  if (status != 0) v.Long(PR_MSG_STATUS, status);
  if (flags.replied) v.Long(PR_LAST_VERB_EXECUTED, EXCHIVERB_REPLYTOSENDER);
  if (flags.flagged) v.Long(PR_FLAG_STATUS, FOLLOWUP_FLAGGED);
  for (ULONG tag : {PR_MESSAGE_DELIVERY_TIME, PR_CLIENT_SUBMIT_TIME, PR_CREATION_TIME,
                    PR_LAST_MODIFICATION_TIME}) {
    v.Time(tag, time);
  }
  v.Binary(PR_SEARCH_KEY, m.digest);
  if (m.body) v.Text(PR_BODY_A, *m.body);
  if (m.html) v.Binary(PR_HTML, *m.html);
  if (!m.messageId.empty()) v.Text(PR_INTERNET_MESSAGE_ID_A, m.messageId);
  if (!m.inReplyTo.empty()) v.Text(PR_IN_REPLY_TO_ID_A, m.inReplyTo);
  if (!m.references.empty()) v.Text(PR_INTERNET_REFERENCES_A, m.references);
  hr = created->SetProps(v.count(), v.data(), nullptr);
  if (FAILED(hr)) return hr;

  if (!m.recipients.empty()) {
    // ModifyRecipients takes each entry's values as a MAPI block of their own.
    const size_t n = m.recipients.size();
    LPADRLIST list = nullptr;
    hr = MAPIAllocateBuffer(CbNewADRLIST(n), reinterpret_cast<LPVOID*>(&list));
    if (FAILED(hr)) return hr;
    list->cEntries = 0;
    for (size_t i = 0; i < n && SUCCEEDED(hr); ++i) {
      const ImportedRecipient& r = m.recipients[i];
      Values rv;
      rv.Text(PR_DISPLAY_NAME_A, r.who.name);
      rv.Text(PR_ADDRTYPE_A, "SMTP");
      rv.Text(PR_EMAIL_ADDRESS_A, r.who.address);
      rv.Binary(PR_SEARCH_KEY, SearchKeyOf(r.who.address));
      rv.Long(PR_RECIPIENT_TYPE, r.type);
      LPSPropValue copy = nullptr;
      hr = rv.CopyToMapi(&copy);
      if (FAILED(hr)) break;
      list->aEntries[i].ulReserved1 = 0;
      list->aEntries[i].cValues = rv.count();
      list->aEntries[i].rgPropVals = copy;
      list->cEntries = static_cast<ULONG>(i + 1);
    }
    if (SUCCEEDED(hr)) hr = created->ModifyRecipients(MODRECIP_ADD, list);
    for (ULONG i = 0; i < list->cEntries; ++i) MAPIFreeBuffer(list->aEntries[i].rgPropVals);
    MAPIFreeBuffer(list);
    if (FAILED(hr)) return hr;
  }

  for (const ImportedAttachment& a : m.attachments) {
    ULONG number = 0;
    MapiPtr<IAttach> attachment;
    hr = created->CreateAttach(nullptr, 0, &number, attachment.put());
    if (FAILED(hr)) return hr;
    Values av;
    av.Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE);
    if (!a.fileName.empty()) {
      av.Text(PR_ATTACH_LONG_FILENAME_A, a.fileName);
      av.Text(PR_ATTACH_FILENAME_A, a.fileName);
      av.Text(PR_DISPLAY_NAME_A, a.fileName);
      if (const std::string ext = Extension(a.fileName); !ext.empty())
        av.Text(PR_ATTACH_EXTENSION_A, ext);
    }
    av.Text(PR_ATTACH_MIME_TAG_A, a.mimeType);
    av.Binary(PR_ATTACH_DATA_BIN, a.data);
    hr = attachment->SetProps(av.count(), av.data(), nullptr);
    if (SUCCEEDED(hr)) hr = attachment->SaveChanges(0);
    if (FAILED(hr)) return hr;
  }
  return created->SaveChanges(0);
}

}  // namespace qv::qvstore::import
