// The contents table of a folder (normal or associated messages), on SQL.
//
// Without restriction or sort the view is the folder's messages in id order, read by keyset
// ("id > last id of the previous batch") and counted from the folder's counter.  With either,
// the view is an id-only snapshot (pos INTEGER PRIMARY KEY, object) in a temporary table, filled
// by one INSERT ... SELECT ... ORDER BY; GetRowCount is its size and a batch is one range of pos.
// Each batch reads its rows' message columns in one statement and the other requested
// properties in one more ("object IN batch AND property IN columns").
//
// Sections: the property source for C++ leaves; the table; the factory.
#include <cstring>
#include <map>
#include <set>

#include "entry_id.h"
#include "fault_hook.h"
#include "mapi/mapi_tags.h"
#include "prop_value.h"
#include "sql_restriction.h"
#include "store_objects.h"
#include "table_base.h"
#include "text_fold.h"

namespace qv::mapi {
namespace {

// Largest number of ids in one property query.
constexpr size_t kPropBatch = 50;
// Values kept in the blob table appear in tables cut to this many bytes.
constexpr size_t kTableValueCut = 255;

// The columns a batch may read from the message row, at these positions; a batch selects only
// those its columns need (the others as NULL), since SQLite extracts every selected column.
constexpr const char* kRowColumns[] = {
    "m.id",         "m.folder",        "m.flags",       "m.size",          "m.has_attach",
    "m.display_to", "m.display_cc",    "m.display_bcc", "m.subject",       "m.sender_name",
    "m.class",      "m.delivery_time", "m.submit_time", "m.creation_time", "m.modification_time",
    "m.importance", "m.sensitivity",   "m.sender_email"};
// Position 8 + h holds the value of kHotColumns[h], as ReadRows computes it, so the names from
// "m.subject" on must stay in the order of that array.
constexpr int kFirstHotColumn = 8;
// Must equal the length of kRowColumns, which SelectList walks by this count. A set of columns is
// a uint32_t with one bit per position, so there is room for 32.
constexpr int kRowColumnCount = 18;

// A hot column's text as the table shows it: a text too long to stay inline in its property row
// is cut as the values of the blob table are, to its first kTableValueCut characters (counted as
// SQLite's substr counts them).
std::string_view TableText(std::string_view text) {
  // The limit is compared with the length in bytes, while the cut below counts characters.
  if (text.size() <= kInlineValueLimit) return text;
  size_t at = 0;
  for (size_t characters = 0; at < text.size() && characters < kTableValueCut; ++characters) {
    // A byte below 0xC0 counts as one character by itself; a higher one starts a sequence and
    // takes its continuation bytes along. The cut therefore never splits a sequence: a text over
    // the limit made of two-byte characters ends after 510 bytes, not 255.
    if (static_cast<unsigned char>(text[at++]) < 0xC0) continue;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

// The row columns a computed property needs (bit i: position i).
uint32_t RowColumnsFor(ULONG propId) {
  // The bits must agree with the positions in kRowColumns and with the indexes the MessageView
  // accessors read. A property that needs just the message id or the store gives 0, because the id
  // is selected in every case.
  if (propId == PROP_ID(PR_PARENT_ENTRYID)) return 1u << 1;
  if (propId == PROP_ID(PR_MESSAGE_FLAGS)) return 1u << 2;
  if (propId == PROP_ID(PR_MESSAGE_SIZE)) return 1u << 3;
  if (propId == PROP_ID(PR_HASATTACH)) return 1u << 4;
  if (propId == PROP_ID(PR_DISPLAY_TO_A)) return 1u << 5;
  if (propId == PROP_ID(PR_DISPLAY_CC_A)) return 1u << 6;
  if (propId == PROP_ID(PR_DISPLAY_BCC_A)) return 1u << 7;
  return 0;
}

// "SELECT <the needed row columns, NULL for the others>"
std::string SelectList(uint32_t needed) {
  std::string sql = "SELECT ";
  for (int i = 0; i < kRowColumnCount; ++i) {
    if (i) sql += ", ";
    // Unneeded columns keep their place as NULL so that positions are the same in every statement.
    // With flags and size requested the mask is 4 | 8 = 12 and the list begins "m.id, NULL,
    // m.flags, m.size, NULL".
    sql += (i == 0 || (needed & (1u << i))) ? kRowColumns[i] : "NULL";
  }
  return sql;
}

// ---- The property source for leaves evaluated in C++ ---------------------------------------------

// One message, recipient or attachment of the store, its properties loaded on first use.
class StoredObjectSource : public PropertySource {
 public:
  StoredObjectSource(StoreDb& db, PropTable table, int64_t id) : db_(db), table_(table), id_(id) {}

  // The returned pointer belongs to this source and is good as long as the source lives. Computed
  // values are looked up before stored ones, so a stored property with the same id is hidden.
  const SPropValue* Find(ULONG propId) const override {
    if (!loaded_) {
      // Set before loading, so a failed load is not tried again; later calls then search whatever
      // the bag and the map hold.
      loaded_ = true;
      if (FAILED(db_.LoadProps(table_, id_, &bag_))) return nullptr;
      if (table_ == PropTable::kMessage) LoadComputed();
    }
    auto c = computed_.find(propId);
    if (c != computed_.end()) return c->second.get();
    PropertyBag::Entry* e = bag_.FindMutable(propId);
    // Materialize must succeed before the value is used, since restrictions are to see a value
    // whole and not cut as in the table's rows. On failure the property counts as absent.
    if (!e || FAILED(db_.Materialize(e))) return nullptr;
    return e->value.get();
  }

  bool AnySubObject(ULONG subObject,
                    const std::function<bool(const PropertySource&)>& visit) const override {
    // Recipients and attachments have no sub-objects here, so the recursion through `visit` ends
    // after one level.
    if (table_ != PropTable::kMessage) return false;
    // Any tag other than PR_MESSAGE_RECIPIENTS is taken to mean attachments.
    bool recipients = subObject == PR_MESSAGE_RECIPIENTS;
    Statement s =
        db_.db().Prepare(recipients ? "SELECT id FROM recipients WHERE message = ?1 ORDER BY id"
                                    : "SELECT id FROM attachments WHERE message = ?1 ORDER BY id");
    s.Bind(1, id_);
    // The ids are collected before the first visit, so the statement has been stepped through by
    // the time the visits run queries of their own on the same database.
    std::vector<int64_t> ids;
    while (s.Step() == SQLITE_ROW) ids.push_back(s.Int(0));
    for (int64_t id : ids) {
      StoredObjectSource sub(db_, recipients ? PropTable::kRecipient : PropTable::kAttachment, id);
      // Stops at the first match, leaving the properties of the remaining sub-objects unread.
      if (visit(sub)) return true;
    }
    return false;
  }

 private:
  void Add(ULONG tag, const SPropValue& v) {
    ProviderBuffer<SPropValue> copy;
    // Stored under the id without the type, as Find looks it up. The value is copied because
    // callers pass pointers into locals that end with LoadComputed.
    if (SUCCEEDED(CopyPropArray(1, &v, &copy))) computed_[PROP_ID(tag)] = std::move(copy);
  }

  void LoadComputed() const {
    MessageRow row;
    if (FAILED(db_.GetMessage(id_, &row))) return;
    // Find is const and fills this cache on first use; computed_ is not declared mutable, hence
    // the cast.
    auto* self = const_cast<StoredObjectSource*>(this);
    SPropValue v{};
    auto entry = MakeObjectEntryId(EntryKind::kMessage, db_.guid(), id_);
    v.ulPropTag = PR_ENTRYID;
    v.Value.bin = {static_cast<ULONG>(entry.size()), entry.data()};
    self->Add(PR_ENTRYID, v);
    v.ulPropTag = PR_RECORD_KEY;
    // The record key is the entry id without its first 4 bytes. ComputedValue builds it the same
    // way, so a restriction and a displayed row agree on it.
    v.Value.bin = {static_cast<ULONG>(entry.size() - 4), entry.data() + 4};
    self->Add(PR_RECORD_KEY, v);
    v.ulPropTag = PR_INSTANCE_KEY;
    v.Value.bin = {sizeof(id_), reinterpret_cast<LPBYTE>(const_cast<int64_t*>(&id_))};
    self->Add(PR_INSTANCE_KEY, v);
    v.ulPropTag = PR_MESSAGE_FLAGS;
    v.Value.ul = row.flags;
    self->Add(PR_MESSAGE_FLAGS, v);
    v.ulPropTag = PR_MESSAGE_SIZE;
    v.Value.ul = row.size;
    self->Add(PR_MESSAGE_SIZE, v);
    v.ulPropTag = PR_HASATTACH;
    v.Value.b = row.hasAttach;
    self->Add(PR_HASATTACH, v);
    v.ulPropTag = PR_DISPLAY_TO_A;
    v.Value.lpszA = row.displayTo.data();
    self->Add(PR_DISPLAY_TO_A, v);
    v.ulPropTag = PR_DISPLAY_CC_A;
    v.Value.lpszA = row.displayCc.data();
    self->Add(PR_DISPLAY_CC_A, v);
    v.ulPropTag = PR_DISPLAY_BCC_A;
    v.Value.lpszA = row.displayBcc.data();
    self->Add(PR_DISPLAY_BCC_A, v);
    bool me = false;
    // If the lookup fails the property is left out, and a restriction sees it as missing rather
    // than as false.
    if (SUCCEEDED(db_.RecipientIsMe(id_, MAPI_TO, &me))) {
      v.ulPropTag = PR_MESSAGE_TO_ME;
      v.Value.b = me;
      self->Add(PR_MESSAGE_TO_ME, v);
    }
    if (SUCCEEDED(db_.RecipientIsMe(id_, MAPI_CC, &me))) {
      v.ulPropTag = PR_MESSAGE_CC_ME;
      v.Value.b = me;
      self->Add(PR_MESSAGE_CC_ME, v);
    }
  }

  StoreDb& db_;
  PropTable table_;
  int64_t id_;
  mutable bool loaded_ = false;
  mutable PropertyBag bag_;
  std::map<ULONG, ProviderBuffer<SPropValue>> computed_;
};

// ---- The table -----------------------------------------------------------------------------------

// Space for a row's texts and binaries inside the row's own block, taken in order; what does
// not fit is allocated linked to the block.  One allocation per row in the common case.
class RowArena {
 public:
  RowArena(char* at, size_t size, void* parent) : at_(at), end_(at + size), parent_(parent) {}
  void* Take(size_t n) {
    // Rounding up to 8 keeps the next piece aligned relative to the start of the arena. A text of
    // 10 characters asks for 11 bytes and takes 16.
    n = (n + 7) & ~size_t{7};
    if (static_cast<size_t>(end_ - at_) >= n) {
      void* p = at_;
      at_ += n;
      return p;
    }
    return AllocateMore<char>(n, parent_);
  }
  HRESULT Text(ULONG tag, std::string_view text, SPropValue* v) {
    auto* p = static_cast<char*>(Take(text.size() + 1));
    if (!p) return MAPI_E_NOT_ENOUGH_MEMORY;
    // The text is copied because the view points into the statement's current row, which the next
    // Step or Reset invalidates.
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    v->ulPropTag = tag;
    v->Value.lpszA = p;
    return S_OK;
  }
  HRESULT Binary(ULONG tag, const void* bytes, size_t n, SPropValue* v) {
    // An empty value still takes a byte, so lpb is not null even when cb is 0.
    auto* p = static_cast<BYTE*>(Take(n ? n : 1));
    if (!p) return MAPI_E_NOT_ENOUGH_MEMORY;
    if (n) std::memcpy(p, bytes, n);
    v->ulPropTag = tag;
    v->Value.bin.cb = static_cast<ULONG>(n);
    v->Value.bin.lpb = p;
    return S_OK;
  }

 private:
  char* at_;
  char* end_;
  void* parent_;
};

// The message row's own columns of the statement's current row, each read only when a column
// asks for it.
struct MessageView {
  // Refers to the live statement and is valid until its next Step. A column left out of the needed
  // mask reads as NULL, giving 0 or an empty text, so RowColumnsFor must name what ComputedValue
  // reads through here.
  const Statement& s;
  int64_t id;
  int64_t folder() const { return s.Int(1); }
  ULONG flags() const { return static_cast<ULONG>(s.Int(2)); }
  ULONG size() const { return static_cast<ULONG>(s.Int(3)); }
  bool hasAttach() const { return s.Int(4) != 0; }
  std::string_view displayTo() const { return s.Text(5); }
  std::string_view displayCc() const { return s.Text(6); }
  std::string_view displayBcc() const { return s.Text(7); }
};

// Where a column's value comes from.
enum class Source { kRowColumn, kProps, kComputed };

class ContentsTable : public TableBase {
 public:
  ContentsTable(std::shared_ptr<StoreDb> db, int64_t folder, bool associated)
      : TableBase(TBLTYPE_DYNAMIC), db_(std::move(db)), folder_(folder), associated_(associated) {
    // One counter serves all the tables, so two that are open on the same connection do not get
    // the same name for their snapshots.
    static int64_t nextView = 1;
    viewName_ = "temp.qv_view_" + std::to_string(nextView++);
    // SQL calls back here for restriction parts that it cannot express itself. `node` is the
    // address of an SRestriction inside restriction_, so it can be followed only while that
    // restriction is held; `object` is a row id in the table that `kind` selects.
    token_ = db_->RegisterLeafEvaluator([this](int64_t node, int64_t object, int kind) {
      if (!restriction_) return false;
      PropTable table = kind == 0   ? PropTable::kMessage
                        : kind == 1 ? PropTable::kRecipient
                                    : PropTable::kAttachment;
      StoredObjectSource source(*db_, table, object);
      return restriction_->Evaluate(
          *reinterpret_cast<const SRestriction*>(static_cast<intptr_t>(node)), source);
    });
  }

  HRESULT Init() {
    ProviderBuffer<SPropTagArray> cols;
    if (HRESULT hr = MakeTagArray({PR_ENTRYID, PR_INSTANCE_KEY, PR_MESSAGE_CLASS_A, PR_SUBJECT_A,
                                   PR_SENT_REPRESENTING_NAME_A, PR_MESSAGE_DELIVERY_TIME,
                                   PR_MESSAGE_FLAGS, PR_MESSAGE_SIZE},
                                  &cols);
        FAILED(hr)) {
      return hr;
    }
    return InitColumns(*cols);
  }

  // Read by ApplyRestriction when it translates, so it has to be set before a restriction is
  // applied to have an effect on it.
  void set_forceFallback(bool f) { forceFallback_ = f; }

 protected:
  ~ContentsTable() override {
    // The evaluator captured `this`, so it must be unregistered before the object is gone.
    DropView();
    db_->UnregisterLeafEvaluator(token_);
  }

  RestrictionSupport restrictionSupport() const override { return RestrictionSupport{true}; }

  HRESULT ApplyRestriction(std::unique_ptr<Restriction> restriction) override {
    SqlFragment where;
    if (restriction) {
      // Translation comes first and works on locals. If it fails, the table keeps its former
      // restriction, snapshot and read position.
      if (HRESULT hr = TranslateRestriction(*restriction, token_, forceFallback_, &where);
          FAILED(hr))
        return hr;
    }
    // Moving the pointer leaves the Restriction at its address, so node addresses put into the SQL
    // by the translation stay good. restriction_ and where_ must be replaced together for that
    // reason.
    restriction_ = std::move(restriction);
    where_ = std::move(where);
    // The snapshot is rebuilt on the next count or read, not here, so setting a restriction and
    // then a sort costs one rebuild.
    viewStale_ = true;
    // The last position belonged to the old row order; keeping it could make the next batch
    // continue after the wrong message.
    lastKey_ = Key();
    return S_OK;
  }

  HRESULT ApplySort(const SSortOrderSet* sort) override {
    std::vector<SSortOrder> keys;
    if (sort) keys.assign(sort->aSort, sort->aSort + sort->cSorts);
    SqlFragment order;
    // A null or empty sort set leaves `order` empty, which brings back id order and, without a
    // restriction, reading without a snapshot.
    if (!keys.empty()) {
      if (HRESULT hr = TranslateSort(keys, &order); FAILED(hr)) return hr;
    }
    order_ = std::move(order);
    viewStale_ = true;
    lastKey_ = Key();
    return S_OK;
  }

  HRESULT RowCount(ULONG* count) override {
    // These two counts can differ in age: the folder's is asked for now, the snapshot's was taken
    // when the view was filled.
    if (!Snapshotted()) return db_->FolderCount(folder_, associated_, count);
    if (HRESULT hr = EnsureView(); FAILED(hr)) return hr;
    *count = viewCount_;
    return S_OK;
  }

  HRESULT ReadRows(ULONG first, ULONG count, const SPropTagArray& columns, SRowSet* rows) override {
    // Where each column comes from: a column of the message row, a computed value, or the
    // property table.
    std::vector<Source> sources(columns.cValues, Source::kProps);
    std::vector<int> rowColumn(columns.cValues, -1);
    std::vector<ULONG> propIds;
    for (ULONG c = 0; c < columns.cValues; ++c) {
      ULONG tag = columns.aulPropTag[c];
      for (size_t h = 0; h < kHotColumnCount; ++h) {
        // The whole tag is compared, so a hot property requested with another type, such as
        // PT_UNSPECIFIED, is read from the property table instead.
        if (kHotColumns[h].tag == tag) {
          sources[c] = Source::kRowColumn;
          rowColumn[c] = kFirstHotColumn + static_cast<int>(h);
        }
      }
      // Compared by id alone and checked last, so a computed property is computed whatever type
      // was asked for; ComputedValue then decides whether the type fits.
      if (IsComputedId(PROP_ID(tag))) sources[c] = Source::kComputed;
      if (sources[c] == Source::kProps) propIds.push_back(PROP_ID(tag));
    }
    uint32_t needed = 0;
    for (ULONG c = 0; c < columns.cValues; ++c) {
      if (sources[c] == Source::kRowColumn) needed |= 1u << rowColumn[c];
      if (sources[c] == Source::kComputed) needed |= RowColumnsFor(PROP_ID(columns.aulPropTag[c]));
    }

    // For a restricted or sorted table this call also builds the snapshot if it is stale.
    Statement* s = BatchStatement(first, count, needed);
    if (!s) return MAPI_E_CORRUPT_STORE;
    // Rows are built straight from the statement into their blocks; property-table columns are
    // filled in afterwards from one query for the batch.
    std::vector<int64_t> ids;
    ids.reserve(count);
    int rc = SQLITE_DONE;
    HRESULT hr = S_OK;
    // `rows` must come in with cRows at 0 and room for `count` rows. cRows grows as rows are
    // handed over, so the caller can free the set after a failure too.
    while (rows->cRows < count && (rc = s->Step()) == SQLITE_ROW) {
      MessageView row{*s, s->Int(0)};
      // Room for the texts of the row's columns and the identifiers computed for it.
      size_t extra = 0;
      for (ULONG c = 0; c < columns.cValues; ++c) {
        if (sources[c] == Source::kRowColumn && PROP_TYPE(columns.aulPropTag[c]) == PT_STRING8) {
          // Adding 8 covers the terminator and the rounding in RowArena::Take: 8 characters need 9
          // bytes, which become 16. The uncut length is counted, so a text that TableText shortens
          // fits as well.
          extra += static_cast<size_t>(sqlite3_column_bytes(s->get(), rowColumn[c])) + 8;
        }
        // An estimate for one computed value; a longer display list or store id goes to a linked
        // allocation through the arena.
        if (sources[c] == Source::kComputed) extra += 64;
      }
      size_t fixed = sizeof(SPropValue) * (columns.cValues ? columns.cValues : 1);
      auto block = AllocateBuffer<SPropValue>(fixed + extra);
      if (!block) {
        hr = MAPI_E_NOT_ENOUGH_MEMORY;
        break;
      }
      SPropValue* values = block.get();
      RowArena arena(reinterpret_cast<char*>(block.get()) + fixed, extra, block.get());
      for (ULONG c = 0; c < columns.cValues && SUCCEEDED(hr); ++c) {
        ULONG tag = columns.aulPropTag[c];
        // Columns from the property table and NULL row columns keep this result and become error
        // values. The property pass below replaces those for which it finds a value.
        HRESULT v = MAPI_E_NOT_FOUND;
        if (sources[c] == Source::kRowColumn && !s->IsNull(rowColumn[c])) {
          v = HotValue(*s, rowColumn[c], tag, &values[c], arena);
        } else if (sources[c] == Source::kComputed) {
          v = ComputedValue(row, tag, &values[c], arena);
        }
        // Running out of memory ends the batch. Any other failure concerns one column, which then
        // shows MAPI_E_NOT_FOUND while the row is still returned.
        if (v == MAPI_E_NOT_ENOUGH_MEMORY) hr = v;
        if (FAILED(v)) {
          values[c].ulPropTag = ErrorTag(tag);
          values[c].Value.err = MAPI_E_NOT_FOUND;
        }
      }
      SRow* out = &rows->aRow[rows->cRows++];
      out->ulAdrEntryPad = 0;
      out->cValues = columns.cValues;
      out->lpProps = block.release();
      ids.push_back(row.id);
    }
    // Reset before the property queries start, so the cached statement no longer holds its cursor
    // open and is ready for the next batch.
    s->Reset();
    if (FAILED(hr)) return hr;
    // SQLITE_ROW is a normal end here: the loop stopped because `count` rows were filled, before
    // SQLite could report that it was done.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return SqliteResult(rc);
    // Remembers where this batch ended. Reading 50 rows from position 0 stores position 50 and the
    // last id, so a following read from 50 can continue by id.
    if (!ids.empty()) lastKey_ = {first + static_cast<ULONG>(ids.size()), ids.back()};
    if (propIds.empty()) return S_OK;

    // With 120 rows the queries cover 50, 50 and 20 ids. The index i runs over the same positions
    // in ids and in rows->aRow, which were filled together.
    for (size_t at = 0; at < ids.size(); at += kPropBatch) {
      std::vector<int64_t> chunk(ids.begin() + at,
                                 ids.begin() + std::min(ids.size(), at + kPropBatch));
      std::map<int64_t, PropertyBag> props;
      if (HRESULT h = db_->LoadPropsOf(PropTable::kMessage, chunk, propIds, kTableValueCut, &props);
          FAILED(h)) {
        return h;
      }
      for (size_t i = at; i < at + chunk.size(); ++i) {
        auto bag = props.find(ids[i]);
        // A message without any of the requested properties keeps the error values set in the
        // first pass.
        if (bag == props.end()) continue;
        SPropValue* values = rows->aRow[i].lpProps;
        for (ULONG c = 0; c < columns.cValues; ++c) {
          if (sources[c] != Source::kProps) continue;
          ULONG tag = columns.aulPropTag[c];
          const PropertyBag::Entry* e = bag->second.Find(PROP_ID(tag));
          // A stored value of another type than requested counts as not found; PT_UNSPECIFIED
          // accepts whichever type is stored.
          if (!e || !e->value ||
              (PROP_TYPE(tag) != PT_UNSPECIFIED && PROP_TYPE(tag) != PROP_TYPE(e->tag)))
            continue;
          if (HRESULT h = CopyPropValue(&values[c], *e->value, values); FAILED(h)) return h;
        }
      }
    }
    return S_OK;
  }

  // Each message is evaluated whole, sub-objects included, as Restrict's evaluator does: its
  // rows show long values cut.
  HRESULT MatchRows(ULONG first, ULONG count, const Restriction& restriction,
                    std::vector<bool>* matches) override {
    matches->clear();
    ProviderBuffer<SPropTagArray> key;
    if (HRESULT hr = MakeTagArray({PR_INSTANCE_KEY}, &key); FAILED(hr)) return hr;
    auto rows = AllocateBuffer<SRowSet>(CbNewSRowSet(count ? count : 1));
    if (!rows) return MAPI_E_NOT_ENOUGH_MEMORY;
    rows->cRows = 0;
    // Asks for the instance key alone, which holds the message id in its 8 bytes, so the rows
    // serve just to turn positions into ids.
    HRESULT hr = ReadRows(first, count, *key, rows.get());
    // Ownership leaves the holder because the set has to go through FreeProws, which frees the
    // rows as well as the set.
    LPSRowSet raw = rows.release();
    for (ULONG i = 0; SUCCEEDED(hr) && i < raw->cRows; ++i) {
      const SPropValue& instance = raw->aRow[i].lpProps[0];
      int64_t id = 0;
      if (PROP_TYPE(instance.ulPropTag) == PT_BINARY && instance.Value.bin.cb == sizeof id) {
        std::memcpy(&id, instance.Value.bin.lpb, sizeof id);
      }
      // One answer per row read, in row order, so matches[i] belongs to position first + i. A new
      // source is made for each message and its properties are loaded when the restriction first
      // asks for one.
      matches->push_back(restriction.Matches(StoredObjectSource(*db_, PropTable::kMessage, id)));
    }
    FreeProws(raw);
    return hr;
  }

  HRESULT AllColumns(ProviderBuffer<SPropTagArray>* out) override {
    Statement s = db_->db().Prepare(
        "SELECT DISTINCT p.prop, p.type FROM message_props p JOIN messages m ON m.id = p.message "
        "WHERE m.folder = ?1 AND m.associated = ?2 ORDER BY 1");
    s.Bind(1, folder_).Bind(2, int64_t{associated_});
    std::vector<ULONG> tags = {PR_ENTRYID,        PR_INSTANCE_KEY,  PR_RECORD_KEY,
                               PR_PARENT_ENTRYID, PR_STORE_ENTRYID, PR_STORE_RECORD_KEY,
                               PR_OBJECT_TYPE,    PR_MESSAGE_FLAGS, PR_MESSAGE_SIZE,
                               PR_HASATTACH,      PR_DISPLAY_TO_A,  PR_DISPLAY_CC_A,
                               PR_DISPLAY_BCC_A,  PR_MESSAGE_TO_ME, PR_MESSAGE_CC_ME};
    // Compared by full tag: a stored property that is also computed is not listed twice, but one
    // stored with two types in different messages appears once for each type.
    std::set<ULONG> seen(tags.begin(), tags.end());
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      ULONG tag = PROP_TAG(static_cast<ULONG>(s.Int(1)), static_cast<ULONG>(s.Int(0)));
      if (seen.insert(tag).second) tags.push_back(tag);
    }
    if (rc != SQLITE_DONE) return SqliteResult(rc);
    auto block = AllocateBuffer<SPropTagArray>(CbNewSPropTagArray(tags.size()));
    if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
    block->cValues = static_cast<ULONG>(tags.size());
    std::copy(tags.begin(), tags.end(), block->aulPropTag);
    *out = std::move(block);
    return S_OK;
  }

 private:
  bool Snapshotted() const { return restriction_ || !order_.sql.empty(); }

  static bool IsComputedId(ULONG id) {
    // ComputedValue must handle every id listed here, as these columns are not looked up in the
    // property table. A new one that reads the message row needs its bit in RowColumnsFor too.
    static const ULONG kComputed[] = {
        PR_ENTRYID,       PR_RECORD_KEY,   PR_INSTANCE_KEY,  PR_PARENT_ENTRYID, PR_STORE_RECORD_KEY,
        PR_STORE_ENTRYID, PR_OBJECT_TYPE,  PR_MESSAGE_FLAGS, PR_MESSAGE_SIZE,   PR_HASATTACH,
        PR_DISPLAY_TO_A,  PR_DISPLAY_CC_A, PR_DISPLAY_BCC_A, PR_MESSAGE_TO_ME,  PR_MESSAGE_CC_ME};
    for (ULONG t : kComputed) {
      if (PROP_ID(t) == id) return true;
    }
    return false;
  }

  static HRESULT HotValue(const Statement& s, int col, ULONG tag, SPropValue* v, RowArena& arena) {
    v->ulPropTag = tag;
    switch (PROP_TYPE(tag)) {
      case PT_STRING8:
        return arena.Text(tag, TableText(s.Text(col)), v);
      case PT_SYSTIME: {
        // The time is stored as one 64-bit integer and split into halves: 0x0000000100000002 gives
        // a high part of 1 and a low part of 2.
        auto u = static_cast<uint64_t>(s.Int(col));
        v->Value.ft.dwLowDateTime = static_cast<DWORD>(u & 0xFFFFFFFFu);
        v->Value.ft.dwHighDateTime = static_cast<DWORD>(u >> 32);
        return S_OK;
      }
      default:
        v->Value.l = static_cast<LONG>(s.Int(col));
        return S_OK;
    }
  }

  HRESULT ComputedValue(const MessageView& row, ULONG tag, SPropValue* v, RowArena& arena) {
    ULONG id = PROP_ID(tag);
    ULONG want = PROP_TYPE(tag);
    // The requested type must match the property's own, or be PT_UNSPECIFIED, in which case the
    // value carries its real type in the tag.
    auto typed = [&](ULONG actual) { return want == PT_UNSPECIFIED || want == actual; };
    auto number = [&](ULONG t, ULONG n) -> HRESULT {
      if (!typed(PROP_TYPE(t))) return MAPI_E_NOT_FOUND;
      v->ulPropTag = t;
      v->Value.ul = n;
      return S_OK;
    };
    auto boolean = [&](ULONG t, bool b) -> HRESULT {
      if (!typed(PT_BOOLEAN)) return MAPI_E_NOT_FOUND;
      v->ulPropTag = t;
      v->Value.b = b;
      return S_OK;
    };
    auto text = [&](ULONG t, std::string_view s) -> HRESULT {
      if (!typed(PT_STRING8)) return MAPI_E_NOT_FOUND;
      return arena.Text(t, s, v);
    };
    auto binary = [&](ULONG t, const std::vector<BYTE>& b, size_t skip) -> HRESULT {
      if (!typed(PT_BINARY)) return MAPI_E_NOT_FOUND;
      return arena.Binary(t, b.data() + skip, b.size() - skip, v);
    };
    if (id == PROP_ID(PR_ENTRYID))
      return binary(PR_ENTRYID, MakeObjectEntryId(EntryKind::kMessage, db_->guid(), row.id), 0);
    if (id == PROP_ID(PR_RECORD_KEY))
      return binary(PR_RECORD_KEY, MakeObjectEntryId(EntryKind::kMessage, db_->guid(), row.id), 4);
    if (id == PROP_ID(PR_PARENT_ENTRYID))
      return binary(PR_PARENT_ENTRYID,
                    MakeObjectEntryId(EntryKind::kFolder, db_->guid(), row.folder()), 0);
    if (id == PROP_ID(PR_INSTANCE_KEY)) {
      if (!typed(PT_BINARY)) return MAPI_E_NOT_FOUND;
      return arena.Binary(PR_INSTANCE_KEY, &row.id, sizeof(row.id), v);
    }
    if (id == PROP_ID(PR_OBJECT_TYPE)) return number(PR_OBJECT_TYPE, MAPI_MESSAGE);
    if (id == PROP_ID(PR_MESSAGE_FLAGS)) return number(PR_MESSAGE_FLAGS, row.flags());
    if (id == PROP_ID(PR_MESSAGE_SIZE)) return number(PR_MESSAGE_SIZE, row.size());
    if (id == PROP_ID(PR_HASATTACH)) return boolean(PR_HASATTACH, row.hasAttach());
    if (id == PROP_ID(PR_DISPLAY_TO_A)) return text(PR_DISPLAY_TO_A, row.displayTo());
    if (id == PROP_ID(PR_DISPLAY_CC_A)) return text(PR_DISPLAY_CC_A, row.displayCc());
    if (id == PROP_ID(PR_DISPLAY_BCC_A)) return text(PR_DISPLAY_BCC_A, row.displayBcc());
    if (id == PROP_ID(PR_MESSAGE_TO_ME) || id == PROP_ID(PR_MESSAGE_CC_ME)) {
      bool me = false;
      LONG type = id == PROP_ID(PR_MESSAGE_TO_ME) ? MAPI_TO : MAPI_CC;
      // Called once for each row that shows this column, while the batch statement is still being
      // stepped; it does not come from the row columns.
      if (HRESULT hr = db_->RecipientIsMe(row.id, type, &me); FAILED(hr)) return hr;
      return boolean(PROP_TAG(PT_BOOLEAN, id), me);
    }
    // The properties left are store identifiers, both binary, so one type check serves the two.
    if (!typed(PT_BINARY)) return MAPI_E_NOT_FOUND;
    if (id == PROP_ID(PR_STORE_RECORD_KEY))
      return arena.Binary(PR_STORE_RECORD_KEY, db_->guid().data(), db_->guid().size(), v);
    if (id == PROP_ID(PR_STORE_ENTRYID)) {
      auto e = MakeStoreEntryId(db_->guid(), db_->path().string());
      return arena.Binary(PR_STORE_ENTRYID, e.data(), e.size(), v);
    }
    return MAPI_E_NOT_FOUND;
  }

  // The statement that reads rows [first, first + count) of the view, prepared once per kind
  // (snapshot range, keyset continuation, offset) and set of row columns, reset after each batch.
  Statement* BatchStatement(ULONG first, ULONG count, uint32_t needed) {
    enum Kind { kRange, kKeyset, kOffset };
    // Position 0 means that no row has been read, so a batch from the start uses the offset form
    // with offset 0. So does a jump: after a batch ending at 50, a read from 120 skips 120 rows.
    bool keyset = lastKey_.position == first && first != 0;
    Kind kind = Snapshotted() ? kRange : keyset ? kKeyset : kOffset;
    if (kind == kRange && FAILED(EnsureView())) return nullptr;
    // Looking up the key creates an empty Statement on first use. A std::map keeps its elements in
    // place, so the returned pointer stays good until DropView erases the entry.
    Statement& s = batchStatements_[{kind, needed}];
    if (!s) {
      std::string sql = SelectList(needed);
      if (kind == kRange) {
        sql +=
            " FROM " + viewName_ +
            " v JOIN messages m ON m.id = v.object WHERE v.pos > ?1 AND v.pos <= ?2 ORDER BY v.pos";
      } else {
        sql += " FROM messages m WHERE m.folder = ?1 AND m.associated = ?2";
        // Both forms take the start as ?3 and the limit as ?4, although they stand in different
        // order in the text, so one Bind line below serves them.
        sql += kind == kKeyset ? " AND m.id > ?3 ORDER BY m.id LIMIT ?4"
                               : " ORDER BY m.id LIMIT ?4 OFFSET ?3";
      }
      s = db_->db().Prepare(sql.c_str());
      if (!s) return nullptr;
    }
    if (kind == kRange) {
      // Snapshot positions start at 1 and table positions at 0, hence the open lower bound: first
      // 100 and count 50 read pos 101 to 150. The cast comes before the addition so that it is
      // done in 64 bits.
      s.Bind(1, int64_t{first}).Bind(2, int64_t{first} + count);
    } else {
      s.Bind(1, folder_).Bind(2, int64_t{associated_});
      s.Bind(3, kind == kKeyset ? lastKey_.id : int64_t{first}).Bind(4, int64_t{count});
    }
    return &s;
  }

  // Builds the snapshot when the restriction or sort order changed.
  HRESULT EnsureView() {
    // Staleness is cleared after a successful fill and not before, so a failed build is tried
    // again on the next call.
    if (!viewStale_) return S_OK;
    DropView();
    std::string create =
        "CREATE TABLE " + viewName_ + "(pos INTEGER PRIMARY KEY, object INTEGER NOT NULL)";
    if (HRESULT hr = db_->db().Exec(create.c_str()); FAILED(hr)) return hr;
    // Noted right after the creation, so that DropView removes the table even if filling it fails.
    viewExists_ = true;
    std::string fill =
        "INSERT INTO " + viewName_ +
        "(object) SELECT m.id FROM messages m WHERE m.folder = ? AND m.associated = ?";
    // The parentheses keep an OR inside the restriction from reaching past the folder and
    // associated conditions.
    if (!where_.sql.empty()) fill += " AND (" + where_.sql + ")";
    // SQLite numbers pos as rows are inserted, so this order becomes the row order of the table.
    // Without a sort it is the id order of the unrestricted table.
    fill += " ORDER BY " + (order_.sql.empty() ? std::string("m.id") : order_.sql);
    Statement s = db_->db().Prepare(fill.c_str());
    if (!s) return MAPI_E_CALL_FAILED;
    s.Bind(1, folder_);
    s.Bind(2, int64_t{associated_});
    // The placeholders are unnumbered and count in the order of the text: 1 and 2 are folder and
    // associated, then the restriction's, then the sort's. Two restriction parameters and one sort
    // parameter get 3, 4 and 5.
    int i = 3;
    auto bind = [&](const SqlParam& p) {
      switch (p.kind) {
        case SqlParam::Kind::kInt:
          s.Bind(i++, p.integer);
          break;
        case SqlParam::Kind::kReal:
          s.Bind(i++, p.real);
          break;
        case SqlParam::Kind::kText:
          s.Bind(i++, std::string_view(p.bytes));
          break;
        case SqlParam::Kind::kBlob:
          s.BindBlob(i++, p.bytes.data(), p.bytes.size());
          break;
      }
    };
    for (const SqlParam& p : where_.params) bind(p);
    for (const SqlParam& p : order_.params) bind(p);
    // One Step runs the whole INSERT, and parts evaluated in C++ are called back during it. This
    // is why restriction_ must already be the one that where_ was translated from.
    int rc = s.Step();
    if (rc != SQLITE_DONE) return SqliteResult(rc);
    // The number of inserted rows is the size of the view. It is read straight after the INSERT,
    // because another write on the connection would replace it.
    viewCount_ = static_cast<ULONG>(db_->db().Changes());
    viewStale_ = false;
    return S_OK;
  }

  void DropView() {
    // Statements over the view go with it.
    for (auto it = batchStatements_.begin(); it != batchStatements_.end();) {
      // The 0 is kRange in BatchStatement's enum, which therefore has to stay first. The keyset
      // and offset statements read the messages table and are kept.
      it = it->first.first == 0 ? batchStatements_.erase(it) : std::next(it);
    }
    if (!viewExists_) return;
    std::string drop = "DROP TABLE IF EXISTS " + viewName_;
    (void)db_->db().Exec(drop.c_str());
    viewExists_ = false;
  }

  struct Key {
    ULONG position = 0;  // the view position after the last row read
    int64_t id = 0;      // that row's message id
  };

  // Declared before batchStatements_, so on destruction the cached statements are finalized before
  // this reference to their database is given up.
  std::shared_ptr<StoreDb> db_;
  int64_t folder_;
  bool associated_;
  std::string viewName_;  // made of a counter, never of data
  int64_t token_ = 0;
  bool forceFallback_ = false;
  std::unique_ptr<Restriction> restriction_;
  SqlFragment where_;
  SqlFragment order_;
  bool viewStale_ = false;
  bool viewExists_ = false;
  ULONG viewCount_ = 0;
  Key lastKey_;
  std::map<std::pair<int, uint32_t>, Statement> batchStatements_;  // by (kind, row columns)
};

}  // namespace

HRESULT OpenContentsTable(std::shared_ptr<StoreDb> db, int64_t folder, bool associated,
                          IMAPITable** out, bool forceFallback) {
  *out = nullptr;
  // The object starts with one reference, which goes to the caller on success.
  auto* t = new (std::nothrow) ContentsTable(std::move(db), folder, associated);
  if (!t) return MAPI_E_NOT_ENOUGH_MEMORY;
  t->set_forceFallback(forceFallback);
  if (HRESULT hr = t->Init(); FAILED(hr)) {
    // The destructor is protected, so a failed table is given up through Release; that drops the
    // single reference and unregisters the evaluator.
    t->Release();
    return hr;
  }
  *out = t;
  return S_OK;
}

}  // namespace qv::mapi
