/*
 * Copies a table's rows once and answers key lookups from a hash map of row numbers. Build turns
 * the key column of each row into a normalised byte string and files the row's number under it;
 * Seek brings the sought key into the same form, and Next walks the numbers found. Both sides
 * share the key helpers, so a change to the form applies to stored and sought keys together. A
 * false answer from these helpers means that equality is uncertain, which makes Build return null
 * and Seek return false.
 */
#include "driver/lookup_index.h"

#include <cstring>
#include <new>

namespace {

// The key of a text: trailing blanks removed, ASCII letters in lower case.  False for a text with
// a byte outside ASCII, whose equality without regard to case only the provider knows.
bool TextKey(const char* text, std::string& out) {
  // "BETA " and "beta" both become "beta". Only blanks at the end are dropped; leading ones still
  // count.
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') --length;
  out.assign(text, length);
  for (char& c : out) {
    // The cast matters where char is signed: there the byte 0xC3 is negative and would pass for
    // ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return true;
}

// The key of an integer: its value as eight bytes.
std::string IntegerKey(int64_t value) {
  // Widening first gives integer types one key length: a 16-bit -1 becomes eight bytes of 0xFF.
  // Zero bytes inside the key do no harm, because std::string compares by length.
  std::string out(sizeof value, '\0');
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

// The key of a lookup key in the MAPI form of `type`.
bool KeyOf(uint16_t type, const void* key, std::string& out) {
  switch (type) {
    case PT_I2: {
      int16_t v;
      std::memcpy(&v, key, sizeof v);
      out = IntegerKey(v);
      return true;
    }
    case PT_BOOLEAN: {
      uint16_t v;
      std::memcpy(&v, key, sizeof v);
      out = IntegerKey(v);
      return true;
    }
    case PT_LONG: {
      int32_t v;
      std::memcpy(&v, key, sizeof v);
      out = IntegerKey(v);
      return true;
    }
    // These three types hold eight bytes that are only compared for equality, so one reading as an
    // integer serves them, whatever the bytes mean.
    case PT_I8:
    case PT_CURRENCY:
    case PT_SYSTIME: {
      int64_t v;
      std::memcpy(&v, key, sizeof v);
      out = IntegerKey(v);
      return true;
    }
    case PT_STRING8:
      return TextKey(static_cast<const char*>(key), out);
    default:
      return false;
  }
}

// The key of a row's value; `has` is false for a value without one (another type, an error).
bool KeyOfValue(uint16_t type, const SPropValue& value, std::string& out, bool& has) {
  has = PROP_TYPE(value.ulPropTag) == type && (type != PT_STRING8 || value.Value.lpszA != nullptr);
  // True with `has` false means that the row is kept but no key finds it. False is stronger and
  // makes Build give up the whole table.
  if (!has) return true;
  if (type == PT_STRING8) return TextKey(value.Value.lpszA, out);
  // The members of the value union start at the same address, so KeyOf can read the one that
  // belongs to the type.
  return KeyOf(type, &value.Value, out);
}

}  // namespace

// Must accept the same types as KeyOf. A type accepted here but unknown there would make Build
// fail at the first row with such a value.
bool LookupIndex::Indexes(uint16_t type) {
  switch (type) {
    case PT_I2:
    case PT_BOOLEAN:
    case PT_LONG:
    case PT_I8:
    case PT_CURRENCY:
    case PT_SYSTIME:
    case PT_STRING8:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<LookupIndex> LookupIndex::Build(MapiTableSource& source, uint16_t propertyId,
                                                uint16_t type, size_t budgetBytes) {
  if (!Indexes(type)) return nullptr;
  source.SetLocalFilter(0, 0, nullptr, false);
  if (!source.PrepareContents(nullptr)) return nullptr;
  const SPropTagArray* columns = source.Columns();
  // Starts one past the last column. If no column has the identifier, the test against
  // row->cValues fails and the rows are kept without a key.
  ULONG keyColumn = columns != nullptr ? columns->cValues : 0;
  for (ULONG c = 0; columns != nullptr && c < columns->cValues; ++c) {
    if (PROP_ID(columns->aulPropTag[c]) == propertyId) {
      keyColumn = c;
      break;
    }
  }
  try {
    std::unique_ptr<LookupIndex> index(new LookupIndex(type));
    std::string key;
    while (const SRow* row = source.NextRow()) {
      bool has = false;
      if (keyColumn < row->cValues && !KeyOfValue(type, row->lpProps[keyColumn], key, has))
        return nullptr;
      if (!index->Keep(*row, budgetBytes)) return nullptr;
      // Keep has just appended the row, so its number is the last one; rows without a key take a
      // number as well. Subjects "Alpha", "beta", "Gamma", "BETA " file the numbers 1 and 3 under
      // "beta".
      if (has) index->byKey_[key].push_back(static_cast<uint32_t>(index->rows_.size() - 1));
    }
    // NextRow returns null at the end and on an error alike. Without this check a half-read table
    // would pass for complete and lookups would miss rows.
    if (FAILED(source.LastResult())) return nullptr;
    return index;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool LookupIndex::Keep(const SRow& row, size_t budgetBytes) {
  // Counts only the data outside the SPropValue array, which is also the exact size of the buffer
  // allocated below.
  size_t bytes = 0;
  for (ULONG i = 0; i < row.cValues; ++i) {
    const SPropValue& v = row.lpProps[i];
    switch (PROP_TYPE(v.ulPropTag)) {
      case PT_NULL:
      case PT_ERROR:
      case PT_I2:
      case PT_BOOLEAN:
      case PT_LONG:
      case PT_R4:
      case PT_DOUBLE:
      case PT_APPTIME:
      case PT_CURRENCY:
      case PT_I8:
      case PT_SYSTIME:
        break;
      case PT_STRING8:
        bytes += v.Value.lpszA != nullptr ? std::strlen(v.Value.lpszA) + 1 : 0;
        break;
      case PT_BINARY:
        bytes += v.Value.bin.cb;
        break;
      default:
        // Other types may point to data that is not copied here, and such a pointer would dangle
        // once the source moves on.
        return false;
    }
  }
  bytesKept_ += bytes + sizeof(StoredRow) + row.cValues * sizeof(SPropValue);
  if (bytesKept_ > budgetBytes) return false;

  auto stored = std::make_unique<StoredRow>();
  // This copies the pointers as well, which still lead into the source's row. The loop below moves
  // each text and binary into the row's own buffer; "beta" and a binary of 3 bytes take 5 + 3 = 8.
  stored->values.assign(row.lpProps, row.lpProps + row.cValues);
  stored->bytes.reset(new char[bytes > 0 ? bytes : 1]);
  char* at = stored->bytes.get();
  for (SPropValue& v : stored->values) {
    if (PROP_TYPE(v.ulPropTag) == PT_STRING8 && v.Value.lpszA != nullptr) {
      const size_t n = std::strlen(v.Value.lpszA) + 1;
      std::memcpy(at, v.Value.lpszA, n);
      v.Value.lpszA = at;
      at += n;
    } else if (PROP_TYPE(v.ulPropTag) == PT_BINARY && v.Value.bin.cb > 0) {
      std::memcpy(at, v.Value.bin.lpb, v.Value.bin.cb);
      v.Value.bin.lpb = reinterpret_cast<LPBYTE>(at);
      at += v.Value.bin.cb;
    }
  }
  stored->row.cValues = row.cValues;
  // Points into the vector's storage, so the values must not be resized afterwards. Each stored
  // row has its own allocation, so its address holds while rows_ grows.
  stored->row.lpProps = stored->values.data();
  rows_.push_back(std::move(stored));
  return true;
}

bool LookupIndex::Seek(const void* key) {
  // Cleared first, so after a key that cannot be answered Next returns null and MatchCount 0.
  matches_ = nullptr;
  next_ = 0;
  std::string normal;
  if (!KeyOf(type_, key, normal)) return false;
  const auto found = byKey_.find(normal);
  // The map does not change after Build, so the pointer stays good. An unknown key still returns
  // true: the answer is that there are no rows.
  if (found != byKey_.end()) matches_ = &found->second;
  return true;
}

const SRow* LookupIndex::Next() {
  if (matches_ == nullptr || next_ >= matches_->size()) return nullptr;
  return &rows_[(*matches_)[next_++]]->row;
}
