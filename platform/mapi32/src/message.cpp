// IMessage and IAttach: a message's properties, recipients and attachments in memory until
// SaveChanges writes them in one transaction, with the computed properties (displayed recipient
// lists, size, flags, has-attachment, sent-to-me) kept consistent.
//
// Sections: computed properties; the attachment object; the message object; factories.
#include <sys/random.h>

#include <cstring>
#include <map>
#include <set>

#include "entry_id.h"
#include "memory_table.h"
#include "prop_object.h"
#include "store_objects.h"
#include "text_fold.h"

namespace qv::mapi {
namespace {

// Keeps one open message in memory and writes it back as a unit. Both factories call Load before
// handing a Message out; recipients and attachments are read from the store only when a call first
// needs them. An Attach edits its own copy of a property bag, its save passes that bag to
// AttachmentSaved, and the store sees it when the message is saved in turn. Computed answers from
// the loaded state, so unsaved recipients and attachments already show in the flags, size and
// display lists. A row id of 0 marks a message never saved and switches several of these paths.
constexpr ULONG kMessageComputed[] = {
    PR_ENTRYID,       PR_RECORD_KEY,   PR_INSTANCE_KEY,  PR_PARENT_ENTRYID, PR_STORE_RECORD_KEY,
    PR_STORE_ENTRYID, PR_OBJECT_TYPE,  PR_MESSAGE_FLAGS, PR_MESSAGE_SIZE,   PR_HASATTACH,
    PR_DISPLAY_TO_A,  PR_DISPLAY_CC_A, PR_DISPLAY_BCC_A, PR_MESSAGE_TO_ME,  PR_MESSAGE_CC_ME,
    PR_ACCESS,        PR_ACCESS_LEVEL,
};

// GetAttachmentTable also skips these ids when it copies a bag into a row, since it builds the
// number, key and size values itself and a tag must not appear twice.
constexpr ULONG kAttachComputed[] = {PR_ATTACH_NUM, PR_OBJECT_TYPE, PR_ATTACH_SIZE,
                                     PR_INSTANCE_KEY};

// Compares property ids and ignores types, so an _A tag in the list also covers the same property
// asked for under another type.
template <size_t N>
bool In(const ULONG (&tags)[N], ULONG id) {
  for (ULONG t : tags) {
    if (PROP_ID(t) == id) return true;
  }
  return false;
}

// Find goes by id alone, so the full tag is compared afterwards. An absent entry, one of another
// type and one whose value is not held in memory all come back as null, and callers treat the
// three alike.
const SPropValue* BagValue(const PropertyBag& bag, ULONG tag) {
  const PropertyBag::Entry* e = bag.Find(PROP_ID(tag));
  return e && e->tag == tag && e->value ? e->value.get() : nullptr;
}

class Message;

// ---- The attachment object -----------------------------------------------------------------------

class Attach : public PropObject<IAttach> {
 public:
  Attach(std::shared_ptr<StoreDb> db, Message* message, ULONG num, bool writable);
  ~Attach() override;
  // Copies the message's bag, so edits made through this object stay apart from the message until
  // SaveChanges passes them back.
  HRESULT Init(const PropertyBag& from) { return bag_.CopyFrom(from); }

  MAPIMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    return QueryFor(riid, ppv, {&IID_IAttachment, &IID_IMAPIProp});
  }

 protected:
  bool IsComputed(ULONG id) const override { return In(kAttachComputed, id); }
  // PR_INSTANCE_KEY is left out of the list, though Computed answers it when asked.
  std::vector<ULONG> ComputedTags() const override {
    return {PR_ATTACH_NUM, PR_OBJECT_TYPE, PR_ATTACH_SIZE};
  }
  // An id that is neither the instance key, the number nor the object type is answered as the
  // size, so a tag added to kAttachComputed needs its own branch here. The instance key is the raw
  // bytes of num_, the same bytes GetAttachmentTable puts in its row.
  HRESULT Computed(ULONG tag, SPropValue* v, void* parent) override {
    ULONG id = PROP_ID(tag);
    if (id == PROP_ID(PR_INSTANCE_KEY))
      return BinaryValue(PR_INSTANCE_KEY, &num_, sizeof(num_), v, parent);
    v->ulPropTag = PROP_TAG(PT_LONG, id);
    v->Value.l = id == PROP_ID(PR_ATTACH_NUM)    ? static_cast<LONG>(num_)
                 : id == PROP_ID(PR_OBJECT_TYPE) ? static_cast<LONG>(MAPI_ATTACH)
                                                 : static_cast<LONG>(bag_.TotalSize());
    return S_OK;
  }
  HRESULT DoSaveChanges(ULONG flags) override;

 private:
  Message* message_;  // one reference, held for the attachment's lifetime
  // The key in the message's attachments_ map under which AttachmentSaved files this object's bag.
  ULONG num_;
};

// ---- The message object --------------------------------------------------------------------------

class Message : public PropObject<IMessage> {
 public:
  Message(std::shared_ptr<StoreDb> db, MessageRow row, bool writable)
      : PropObject(std::move(db), "IMessage", writable), row_(std::move(row)) {}

  // Must run before the object is used. A new message has no stored properties to read and only
  // gets its starting flags, read and unsent.
  HRESULT Load() {
    if (row_.id == 0) {
      row_.flags = MSGFLAG_READ | MSGFLAG_UNSENT;
      return S_OK;
    }
    return store_->LoadProps(PropTable::kMessage, row_.id, &bag_);
  }

  MAPIMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    return QueryFor(riid, ppv, {&IID_IMessage, &IID_IMAPIProp});
  }

  // ---- Attachments ----
  MAPIMETHOD(GetAttachmentTable)(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    if (!lppTable) return MAPI_E_INVALID_PARAMETER;
    *lppTable = nullptr;
    // The fault point is a function-local static, made on the first call and shared by all
    // messages. It is checked after the out pointer is cleared, so an injected failure still
    // leaves the caller with null.
    static fault::Point& p = Point("GetAttachmentTable");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    // The columns are the 8-bit _A properties, so a request for Unicode is refused rather than
    // answered with strings of the wrong width.
    if (ulFlags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    if (HRESULT hr = LoadAttachments(); FAILED(hr)) return hr;
    std::vector<PropRow> rows;
    // The map is ordered by number, so rows come out in ascending PR_ATTACH_NUM.
    for (auto& [num, bag] : attachments_) {
      std::vector<SPropValue> values;
      SPropValue n{};
      n.ulPropTag = PR_ATTACH_NUM;
      n.Value.l = static_cast<LONG>(num);
      values.push_back(n);
      SPropValue key{};
      // The key value points at this local, which lives to the end of the loop body and so is
      // still there when PropRow::Make reads it.
      ULONG keyBytes = num;
      key.ulPropTag = PR_INSTANCE_KEY;
      key.Value.bin.cb = sizeof(keyBytes);
      key.Value.bin.lpb = reinterpret_cast<LPBYTE>(&keyBytes);
      values.push_back(key);
      SPropValue size{};
      size.ulPropTag = PR_ATTACH_SIZE;
      size.Value.l = static_cast<LONG>(bag.TotalSize());
      values.push_back(size);
      for (auto& [id, e] : bag.entries()) {
        // Large values (the attached data) stay out of the table, as tables do not carry them.
        if (!e.value || In(kAttachComputed, id)) continue;
        values.push_back(*e.value);
      }
      PropRow row;
      if (HRESULT hr = PropRow::Make(values.data(), static_cast<ULONG>(values.size()), &row);
          FAILED(hr))
        return hr;
      rows.push_back(std::move(row));
    }
    return CreateMemoryTable(
        std::move(rows), {PR_ATTACH_NUM, PR_DISPLAY_NAME_A, PR_ATTACH_FILENAME_A, PR_ATTACH_METHOD},
        lppTable);
  }

  MAPIMETHOD(OpenAttach)(ULONG num, LPCIID, ULONG ulFlags, LPATTACH* lppAttach) override {
    if (!lppAttach) return MAPI_E_INVALID_PARAMETER;
    *lppAttach = nullptr;
    static fault::Point& p = Point("OpenAttach");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (HRESULT hr = LoadAttachments(); FAILED(hr)) return hr;
    auto it = attachments_.find(num);
    if (it == attachments_.end()) return MAPI_E_NOT_FOUND;
    // Asking for write access to an attachment of a read-only message is not an error here; the
    // attachment is opened read-only instead. On a writable message the caller still has to pass
    // one of the two flags.
    bool write = writable_ && (ulFlags & (MAPI_MODIFY | MAPI_BEST_ACCESS));
    auto* a = new (std::nothrow) Attach(store_, this, num, write);
    if (!a) return MAPI_E_NOT_ENOUGH_MEMORY;
    if (HRESULT hr = a->Init(it->second); FAILED(hr)) {
      a->Release();
      return hr;
    }
    *lppAttach = a;
    return S_OK;
  }

  MAPIMETHOD(CreateAttach)(LPCIID, ULONG, ULONG* lpulAttachmentNum, LPATTACH* lppAttach) override {
    if (!lppAttach || !lpulAttachmentNum) return MAPI_E_INVALID_PARAMETER;
    *lppAttach = nullptr;
    static fault::Point& p = Point("CreateAttach");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (!writable_) return MAPI_E_NO_ACCESS;
    // Loading moves nextAttachNum_ past the stored numbers; a number taken before that could
    // already be in use.
    if (HRESULT hr = LoadAttachments(); FAILED(hr)) return hr;
    ULONG num = nextAttachNum_;
    auto* a = new (std::nothrow) Attach(store_, this, num, true);
    if (!a) return MAPI_E_NOT_ENOUGH_MEMORY;
    // The number is taken now; the attachment exists once it is saved.
    ++nextAttachNum_;
    *lpulAttachmentNum = num;
    *lppAttach = a;
    return S_OK;
  }

  MAPIMETHOD(DeleteAttach)(ULONG num, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
    static fault::Point& p = Point("DeleteAttach");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (!writable_) return MAPI_E_NO_ACCESS;
    if (HRESULT hr = LoadAttachments(); FAILED(hr)) return hr;
    // Only attachments the message holds can be deleted, so a number from CreateAttach whose
    // object was never saved gives MAPI_E_NOT_FOUND.
    if (attachments_.erase(num) == 0) return MAPI_E_NOT_FOUND;
    dirtyAttachments_.erase(num);
    // Recorded even if the store never had this number, as when an attachment was saved to the
    // message and deleted before the message itself was saved. DoSaveChanges allows for that by
    // accepting MAPI_E_NOT_FOUND.
    deletedAttachments_.insert(num);
    return S_OK;
  }

  // An attachment's SaveChanges lands here: the message keeps it until its own SaveChanges.
  HRESULT AttachmentSaved(ULONG num, const PropertyBag& bag) {
    if (HRESULT hr = LoadAttachments(); FAILED(hr)) return hr;
    // The copy is made before the map is touched, so a failed copy leaves the earlier attachment
    // in place.
    PropertyBag copy;
    if (HRESULT hr = copy.CopyFrom(bag); FAILED(hr)) return hr;
    attachments_[num] = std::move(copy);
    dirtyAttachments_.insert(num);
    // An Attach that was open when its number was deleted can still be saved; that brings the
    // attachment back and cancels the pending delete.
    deletedAttachments_.erase(num);
    return S_OK;
  }

  // ---- Recipients ----
  MAPIMETHOD(GetRecipientTable)(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    if (!lppTable) return MAPI_E_INVALID_PARAMETER;
    *lppTable = nullptr;
    static fault::Point& p = Point("GetRecipientTable");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (ulFlags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    if (HRESULT hr = LoadRecipients(); FAILED(hr)) return hr;
    std::vector<PropRow> rows;
    for (PropertyBag& r : recipients_) {
      std::vector<SPropValue> values;
      for (auto& [id, e] : r.entries()) {
        // Materialize has to come before the dereference below, because an entry can be in the bag
        // without its value in memory. One value that cannot be fetched fails the whole table.
        if (HRESULT hr = store_->Materialize(r.FindMutable(id)); FAILED(hr)) return hr;
        values.push_back(*e.value);
      }
      PropRow row;
      if (HRESULT hr = PropRow::Make(values.data(), static_cast<ULONG>(values.size()), &row);
          FAILED(hr))
        return hr;
      rows.push_back(std::move(row));
    }
    return CreateMemoryTable(
        std::move(rows),
        {PR_ROWID, PR_DISPLAY_NAME_A, PR_EMAIL_ADDRESS_A, PR_ADDRTYPE_A, PR_RECIPIENT_TYPE},
        lppTable);
  }

  // No flags means full replacement. Otherwise MODRECIP_ADD is tested first, and MODRECIP_REMOVE
  // wins over MODRECIP_MODIFY if both are set. The result stays in recipients_ until
  // DoSaveChanges, but the display lists and the to-me answers follow it at once.
  MAPIMETHOD(ModifyRecipients)(ULONG ulFlags, LPADRLIST lpMods) override {
    static fault::Point& p = Point("ModifyRecipients");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (!lpMods) return MAPI_E_INVALID_PARAMETER;
    if (!writable_) return MAPI_E_NO_ACCESS;
    // Needed even for a full replacement: if the list were not marked as loaded, a later lazy load
    // would read the stored rows into it.
    if (HRESULT hr = LoadRecipients(); FAILED(hr)) return hr;
    auto rowIdOf = [](const ADRENTRY& e) -> const SPropValue* {
      for (ULONG i = 0; i < e.cValues; ++i) {
        if (e.rgPropVals[i].ulPropTag == PR_ROWID) return &e.rgPropVals[i];
      }
      return nullptr;
    };
    // The search is repeated for each entry because erasing a recipient invalidates iterators into
    // the vector.
    auto findRow = [this](LONG rowId) -> std::vector<PropertyBag>::iterator {
      for (auto it = recipients_.begin(); it != recipients_.end(); ++it) {
        const SPropValue* v = BagValue(*it, PR_ROWID);
        if (v && v->Value.l == rowId) return it;
      }
      return recipients_.end();
    };
    // Builds one recipient from the caller's entry. The entry's own PR_ROWID is passed over and
    // rowId set instead, so the branch below decides the id. Error, null and unknown types are
    // skipped, so an entry copied from a table row with PT_ERROR columns is still accepted.
    auto makeBag = [this](const ADRENTRY& e, LONG rowId, PropertyBag* bag) -> HRESULT {
      for (ULONG i = 0; i < e.cValues; ++i) {
        const SPropValue& v = e.rgPropVals[i];
        ULONG type = PROP_TYPE(v.ulPropTag);
        if (v.ulPropTag == PR_ROWID || type == PT_ERROR || type == PT_NULL || !IsKnownType(type))
          continue;
        if (HRESULT hr = bag->Set(v); FAILED(hr)) return hr;
      }
      SPropValue id{};
      id.ulPropTag = PR_ROWID;
      id.Value.l = rowId;
      return bag->Set(id);
    };
    // A replacement is collected here and moved in at the end, so an entry that fails leaves the
    // old recipients untouched.
    std::vector<PropertyBag> result;
    if (ulFlags == 0) {
      // No flag: the list replaces every recipient.
      for (ULONG i = 0; i < lpMods->cEntries; ++i) {
        PropertyBag bag;
        // Row ids restart at 0 in list order: three entries get 0, 1 and 2, and the next one added
        // gets 3.
        if (HRESULT hr = makeBag(lpMods->aEntries[i], static_cast<LONG>(i), &bag); FAILED(hr))
          return hr;
        result.push_back(std::move(bag));
      }
      recipients_ = std::move(result);
      nextRowId_ = static_cast<LONG>(lpMods->cEntries);
    } else if (ulFlags & MODRECIP_ADD) {
      for (ULONG i = 0; i < lpMods->cEntries; ++i) {
        PropertyBag bag;
        if (HRESULT hr = makeBag(lpMods->aEntries[i], nextRowId_++, &bag); FAILED(hr)) return hr;
        recipients_.push_back(std::move(bag));
      }
    } else if (ulFlags & (MODRECIP_MODIFY | MODRECIP_REMOVE)) {
      for (ULONG i = 0; i < lpMods->cEntries; ++i) {
        const SPropValue* rowId = rowIdOf(lpMods->aEntries[i]);
        if (!rowId) return MAPI_E_INVALID_PARAMETER;
        auto it = findRow(rowId->Value.l);
        if (it == recipients_.end()) return MAPI_E_NOT_FOUND;
        if (ulFlags & MODRECIP_REMOVE) {
          recipients_.erase(it);
          continue;
        }
        // The new bag replaces the old one whole. Properties the entry leaves out are gone; only
        // the row id carries over.
        PropertyBag bag;
        if (HRESULT hr = makeBag(lpMods->aEntries[i], rowId->Value.l, &bag); FAILED(hr)) return hr;
        *it = std::move(bag);
      }
    } else {
      return MAPI_E_UNKNOWN_FLAGS;
    }
    recipientsDirty_ = true;
    changed_ = true;
    return S_OK;
  }

  MAPIMETHOD(SubmitMessage)(ULONG) override { return MAPI_E_NO_SUPPORT; }

  MAPIMETHOD(SetReadFlag)(ULONG ulFlags) override {
    static fault::Point& p = Point("SetReadFlag");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    ULONG flags =
        (ulFlags & CLEAR_READ_FLAG) ? row_.flags & ~MSGFLAG_READ : row_.flags | MSGFLAG_READ;
    // Setting the state the message already has costs no write to the store.
    if (flags == row_.flags) return S_OK;
    row_.flags = flags;
    // An unsaved message has no stored row to update, so the flag waits in row_ for the first
    // save.
    if (row_.id == 0) return S_OK;
    // A saved message's read flag changes at once, without a SaveChanges.
    Statement s = store_->db().Prepare("UPDATE messages SET flags = ?1 WHERE id = ?2");
    s.Bind(1, int64_t{row_.flags}).Bind(2, row_.id);
    int rc = s.Step();
    return rc == SQLITE_DONE ? S_OK : SqliteResult(rc);
  }

 protected:
  bool IsComputed(ULONG id) const override { return In(kMessageComputed, id); }

  // Leaves out the identifiers of a message never saved, as they are built from the row id it does
  // not have yet. PR_INSTANCE_KEY is not listed in either case, though Computed answers it for a
  // saved message.
  std::vector<ULONG> ComputedTags() const override {
    std::vector<ULONG> tags;
    for (ULONG t : kMessageComputed) {
      if (row_.id == 0 && (t == PR_ENTRYID || t == PR_RECORD_KEY || t == PR_INSTANCE_KEY)) continue;
      if (t == PR_INSTANCE_KEY) continue;
      tags.push_back(t);
    }
    return tags;
  }

  HRESULT Computed(ULONG tag, SPropValue* v, void* parent) override {
    ULONG id = PROP_ID(tag);
    auto entryId = [&](EntryKind kind, int64_t object, ULONG t, size_t skip) {
      auto e = MakeObjectEntryId(kind, store_->guid(), object);
      return BinaryValue(t, e.data() + skip, e.size() - skip, v, parent);
    };
    auto boolean = [&](ULONG t, bool b) {
      v->ulPropTag = t;
      v->Value.b = b;
      return S_OK;
    };
    auto number = [&](ULONG t, ULONG n) {
      v->ulPropTag = t;
      v->Value.ul = n;
      return S_OK;
    };
    if (id == PROP_ID(PR_ENTRYID) || id == PROP_ID(PR_RECORD_KEY) ||
        id == PROP_ID(PR_INSTANCE_KEY)) {
      if (row_.id == 0) return MAPI_E_NOT_FOUND;
      if (id == PROP_ID(PR_INSTANCE_KEY))
        return BinaryValue(PR_INSTANCE_KEY, &row_.id, sizeof(row_.id), v, parent);
      // The record key is the entry identifier without its first 4 bytes, which hold the flags in
      // a MAPI entry identifier.
      return entryId(EntryKind::kMessage, row_.id, PROP_TAG(PT_BINARY, id),
                     id == PROP_ID(PR_RECORD_KEY) ? 4 : 0);
    }
    if (id == PROP_ID(PR_PARENT_ENTRYID))
      return entryId(EntryKind::kFolder, row_.folder, PR_PARENT_ENTRYID, 0);
    if (id == PROP_ID(PR_OBJECT_TYPE)) return number(PR_OBJECT_TYPE, MAPI_MESSAGE);
    if (id == PROP_ID(PR_ACCESS))
      return number(PR_ACCESS, MAPI_ACCESS_MODIFY | MAPI_ACCESS_READ | MAPI_ACCESS_DELETE);
    if (id == PROP_ID(PR_ACCESS_LEVEL)) return number(PR_ACCESS_LEVEL, writable_ ? MAPI_MODIFY : 0);
    // The answers above need only the row. From here on they depend on recipients and attachments,
    // and the const helpers below read those containers without loading them.
    if (HRESULT hr = LoadRecipients(); FAILED(hr)) return hr;
    if (HRESULT hr = LoadAttachments(); FAILED(hr)) return hr;
    if (id == PROP_ID(PR_MESSAGE_FLAGS)) return number(PR_MESSAGE_FLAGS, CurrentFlags());
    if (id == PROP_ID(PR_MESSAGE_SIZE)) return number(PR_MESSAGE_SIZE, CurrentSize());
    if (id == PROP_ID(PR_HASATTACH)) return boolean(PR_HASATTACH, !attachments_.empty());
    if (id == PROP_ID(PR_DISPLAY_TO_A))
      return TextValue(PR_DISPLAY_TO_A, DisplayList(MAPI_TO), v, parent);
    if (id == PROP_ID(PR_DISPLAY_CC_A))
      return TextValue(PR_DISPLAY_CC_A, DisplayList(MAPI_CC), v, parent);
    if (id == PROP_ID(PR_DISPLAY_BCC_A))
      return TextValue(PR_DISPLAY_BCC_A, DisplayList(MAPI_BCC), v, parent);
    if (id == PROP_ID(PR_MESSAGE_TO_ME)) return boolean(PR_MESSAGE_TO_ME, SentToMe(MAPI_TO));
    if (id == PROP_ID(PR_MESSAGE_CC_ME)) return boolean(PR_MESSAGE_CC_ME, SentToMe(MAPI_CC));
    // Of the computed list, only the store's record key and entry identifier are left at this
    // point.
    return StoreIdentityValue(*store_, tag, v, parent);
  }

  HRESULT SetComputed(const SPropValue& v) override {
    // The flags of a message never saved are its own to choose; afterwards the store keeps them.
    if (v.ulPropTag == PR_MESSAGE_FLAGS && row_.id == 0) {
      // CurrentFlags works these two bits out from the attachments and row_.associated, so the
      // caller's values for them are dropped.
      row_.flags = v.Value.ul & ~(MSGFLAG_HASATTACH | MSGFLAG_ASSOCIATED);
      return S_OK;
    }
    return MAPI_E_COMPUTED;
  }

  // Stamps the bag, works out the row in a copy, then writes everything inside one transaction.
  // Both loads come first because the size, flags and display lists are computed over the full set
  // of recipients and attachments.
  HRESULT DoSaveChanges(ULONG) override {
    if (HRESULT hr = LoadRecipients(); FAILED(hr)) return hr;
    if (HRESULT hr = LoadAttachments(); FAILED(hr)) return hr;
    bool isNew = row_.id == 0;
    int64_t now = NowFileTime();
    SPropValue time{};
    // A FILETIME holds the 64-bit time in two halves: 0x01DA000080000000 becomes high 0x01DA0000
    // and low 0x80000000. The unsigned cast keeps the shift free of sign extension.
    time.Value.ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(now) & 0xFFFFFFFFu);
    time.Value.ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(now) >> 32);
    if (isNew && !bag_.Find(PROP_ID(PR_CREATION_TIME))) {
      time.ulPropTag = PR_CREATION_TIME;
      if (HRESULT hr = bag_.Set(time); FAILED(hr)) return hr;
    }
    // Looks at the changes since the last save, not at mere presence: a loaded message usually
    // carries its old time already, and only a time set since then may stand.
    if (!bag_.changed().count(PROP_ID(PR_LAST_MODIFICATION_TIME))) {
      time.ulPropTag = PR_LAST_MODIFICATION_TIME;
      if (HRESULT hr = bag_.Set(time); FAILED(hr)) return hr;
    }
    if (isNew && !bag_.Find(PROP_ID(PR_SEARCH_KEY))) {
      BYTE key[16];
      // A short read counts as failure, so a key with unset bytes is never stored.
      if (getrandom(key, sizeof(key), 0) != static_cast<ssize_t>(sizeof(key)))
        return MAPI_E_CALL_FAILED;
      SPropValue sk{};
      sk.ulPropTag = PR_SEARCH_KEY;
      sk.Value.bin.cb = sizeof(key);
      sk.Value.bin.lpb = key;
      if (HRESULT hr = bag_.Set(sk); FAILED(hr)) return hr;
    }
    MessageRow row = row_;
    row.flags = CurrentFlags();
    // Taken after the times and search key are set, so that the stored size counts them too.
    row.size = CurrentSize();
    row.hasAttach = !attachments_.empty();
    row.displayTo = DisplayList(MAPI_TO);
    row.displayCc = DisplayList(MAPI_CC);
    row.displayBcc = DisplayList(MAPI_BCC);

    Transaction t(store_->db());
    if (FAILED(t.status())) return t.status();
    // The row goes first because the writes below are filed under row.id, which is still 0 for a
    // new message at this point.
    if (HRESULT hr = store_->WriteMessageRow(&row, bag_); FAILED(hr)) return hr;
    if (HRESULT hr = store_->SaveProps(PropTable::kMessage, row.id, bag_, isNew); FAILED(hr))
      return hr;
    // A new message has no stored recipients to replace, so an empty list needs no call. For a
    // saved message an emptied list must still be written, which is why the dirty flag decides
    // there.
    if (isNew ? !recipients_.empty() : recipientsDirty_) {
      if (HRESULT hr = store_->ReplaceRecipients(row.id, recipients_); FAILED(hr)) return hr;
    }
    for (ULONG num : deletedAttachments_) {
      if (HRESULT hr = store_->DeleteAttachment(row.id, num); FAILED(hr) && hr != MAPI_E_NOT_FOUND)
        return hr;
    }
    for (ULONG num : dirtyAttachments_) {
      // Every dirty number is present in attachments_, since DeleteAttach erases it from both;
      // otherwise operator[] would create an empty bag and write that.
      if (HRESULT hr = store_->WriteAttachment(row.id, num, attachments_[num]); FAILED(hr))
        return hr;
    }
    if (HRESULT hr = t.Commit(); FAILED(hr)) return hr;
    // Only a committed save reaches row_ and the change records. After a failure a new message
    // still has id 0 and its pending changes, so the next save treats it as new again.
    row_ = row;
    bag_.ClearChanges();
    recipientsDirty_ = false;
    dirtyAttachments_.clear();
    deletedAttachments_.clear();
    changed_ = false;
    return S_OK;
  }

 private:
  HRESULT LoadRecipients() {
    if (recipientsLoaded_) return S_OK;
    if (row_.id != 0) {
      if (HRESULT hr = store_->LoadRecipients(row_.id, &recipients_); FAILED(hr)) return hr;
    }
    // The next row id goes past the highest one stored: rows 0, 1 and 4 make it 5, and the gap is
    // not filled.
    for (const PropertyBag& r : recipients_) {
      const SPropValue* v = BagValue(r, PR_ROWID);
      if (v && v->Value.l >= nextRowId_) nextRowId_ = v->Value.l + 1;
    }
    recipientsLoaded_ = true;
    return S_OK;
  }

  // The loaded flag is set only at the end, so a load that fails part way is tried again by the
  // next call. Bags are filed by number, so the second pass overwrites the first instead of adding
  // duplicates.
  HRESULT LoadAttachments() {
    if (attachmentsLoaded_) return S_OK;
    if (row_.id != 0) {
      std::vector<StoreDb::AttachmentRow> list;
      if (HRESULT hr = store_->ListAttachments(row_.id, &list); FAILED(hr)) return hr;
      for (const auto& a : list) {
        PropertyBag bag;
        if (HRESULT hr = store_->LoadProps(PropTable::kAttachment, a.id, &bag); FAILED(hr))
          return hr;
        attachments_[a.num] = std::move(bag);
        // With attachments 0 and 2 stored, the next number is 3; 1 is not reused.
        if (a.num >= nextAttachNum_) nextAttachNum_ = a.num + 1;
      }
    }
    attachmentsLoaded_ = true;
    return S_OK;
  }

  // The bits in row_.flags can be out of date, for instance after the last attachment is deleted,
  // so both are cleared and set again from the current state.
  ULONG CurrentFlags() const {
    ULONG f = row_.flags & ~(MSGFLAG_HASATTACH | MSGFLAG_ASSOCIATED);
    if (!attachments_.empty()) f |= MSGFLAG_HASATTACH;
    if (row_.associated) f |= MSGFLAG_ASSOCIATED;
    return f;
  }

  // Adds up the message's own bag, its recipients and its attachments: sizes of 500, twice 60 and
  // 2000 give 2620. Before the lazy loads it would count the message's own bag alone.
  ULONG CurrentSize() const {
    ULONG size = bag_.TotalSize();
    for (const PropertyBag& r : recipients_) size += r.TotalSize();
    for (const auto& [num, a] : attachments_) size += a.TotalSize();
    return size;
  }

  // The display names of the recipients of one type, joined with "; ".
  std::string DisplayList(LONG type) const {
    std::string out;
    for (const PropertyBag& r : recipients_) {
      const SPropValue* t = BagValue(r, PR_RECIPIENT_TYPE);
      const SPropValue* n = BagValue(r, PR_DISPLAY_NAME_A);
      // A recipient without a display name is left out, with no fallback to its address.
      // Recipients A (To), B (Cc) and C (To) give "A; C" for MAPI_TO.
      if (!t || t->Value.l != type || !n) continue;
      if (!out.empty()) out += "; ";
      out += TextOf(*n);
    }
    return out;
  }

  bool SentToMe(LONG type) const {
    const std::string& me = store_->identityAddress();
    // With no identity known, nobody can be matched; this also keeps a recipient with an empty
    // address from counting as the user.
    if (me.empty()) return false;
    for (const PropertyBag& r : recipients_) {
      const SPropValue* t = BagValue(r, PR_RECIPIENT_TYPE);
      const SPropValue* a = BagValue(r, PR_EMAIL_ADDRESS_A);
      if (t && a && t->Value.l == type && CompareTextIgnoringCase(TextOf(*a), me) == 0) return true;
    }
    return false;
  }

  // The row as last loaded or saved, except that SetReadFlag and SetComputed change its flags in
  // place.
  MessageRow row_;
  std::vector<PropertyBag> recipients_;
  bool recipientsLoaded_ = false;
  // Tells DoSaveChanges to rewrite the recipients of a message that is already stored.
  bool recipientsDirty_ = false;
  // Once the recipients are loaded, this is above every PR_ROWID among them.
  LONG nextRowId_ = 0;
  // Attachments as the message now stands, including those an Attach has saved but the store does
  // not have yet.
  std::map<ULONG, PropertyBag> attachments_;
  bool attachmentsLoaded_ = false;
  // Numbers to write at the next save. A number is never in this set and in deletedAttachments_ at
  // once; AttachmentSaved and DeleteAttach each move it from one to the other.
  std::set<ULONG> dirtyAttachments_;
  std::set<ULONG> deletedAttachments_;
  // Only goes up, so a deleted number is not handed out again while this object lives.
  ULONG nextAttachNum_ = 0;
};

Attach::Attach(std::shared_ptr<StoreDb> db, Message* message, ULONG num, bool writable)
    : PropObject(std::move(db), "IAttach", writable), message_(message), num_(num) {
  // The caller may release the message while the attachment is still open; without this reference
  // a later save would call into a destroyed object.
  message_->AddRef();
}

Attach::~Attach() { message_->Release(); }

// Hands the bag to the message and clears the change record only if the message took it. Nothing
// reaches the store until the message is saved as well.
HRESULT Attach::DoSaveChanges(ULONG) {
  if (HRESULT hr = message_->AttachmentSaved(num_, bag_); FAILED(hr)) return hr;
  bag_.ClearChanges();
  return S_OK;
}

}  // namespace

HRESULT OpenMessageObject(std::shared_ptr<StoreDb> db, int64_t id, bool writable, IMessage** out) {
  *out = nullptr;
  MessageRow row;
  if (HRESULT hr = db->GetMessage(id, &row); FAILED(hr)) return hr;
  auto* m = new (std::nothrow) Message(std::move(db), std::move(row), writable);
  if (!m) return MAPI_E_NOT_ENOUGH_MEMORY;
  if (HRESULT hr = m->Load(); FAILED(hr)) {
    m->Release();
    return hr;
  }
  *out = m;
  return S_OK;
}

HRESULT CreateMessageObject(std::shared_ptr<StoreDb> db, int64_t folder, bool associated,
                            IMessage** out) {
  *out = nullptr;
  // The row id is left at its default, which has to be 0 for the object to count as never saved.
  // The folder and the associated mark are kept in the row for the first save.
  MessageRow row;
  row.folder = folder;
  row.associated = associated;
  auto* m = new (std::nothrow) Message(std::move(db), std::move(row), true);
  if (!m) return MAPI_E_NOT_ENOUGH_MEMORY;
  if (HRESULT hr = m->Load(); FAILED(hr)) {
    m->Release();
    return hr;
  }
  *out = m;
  return S_OK;
}

}  // namespace qv::mapi
