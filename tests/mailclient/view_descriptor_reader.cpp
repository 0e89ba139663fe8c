/*
 * Turns the two streams of a stored view, descriptor and strings, back into a header, column
 * records and a filter tree. ReadViewStreams drives a Reader over both streams in step: fixed
 * records come from the descriptor, while headings and string values are the next unread lines of
 * the strings stream. Since neither stream says which line belongs to which record, items must be
 * read in exactly the order they were written. The filter's nodes and values share one MAPI
 * allocation with the root node, so freeing the root frees the tree. StreamBytes fetches the raw
 * streams from a message.
 */
#include "view_descriptor_reader.h"

#include <cstring>

namespace qv::mailclient::testing {

// Little-endian: the bytes 29 03 02 00 give 0x00020329. The cast to an unsigned byte stops values
// from 0x80 up from being sign-extended over the higher bytes. There is no length check, so the
// caller must ensure that four bytes exist at the offset.
uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

namespace {

// Holds a separate position for each stream. Take moves only at_ and Line moves only
// strings_line_, so reading a string never disturbs the place in the descriptor.
class Reader {
 public:
  Reader(const std::string& descriptor, const std::string& strings, void* root)
      : descriptor_(descriptor), strings_(strings), root_(root) {}

  // Either delivers exactly count bytes and moves on, or returns false with the position and *out
  // unchanged.
  bool Take(size_t count, std::string* out) {
    if (at_ + count > descriptor_.size()) return false;
    *out = descriptor_.substr(at_, count);
    at_ += count;
    return true;
  }

  // A line ends at a line feed, a zero byte or the end of the stream, and the position then steps
  // over that end mark. Past the end it returns an empty string rather than an error, so missing
  // lines read like empty ones.
  std::string Line() {
    size_t end = strings_line_;
    while (end < strings_.size() && strings_[end] != '\n' && strings_[end] != '\0') ++end;
    // After an unterminated last line the position is one beyond the size, where substr would
    // throw. The min pulls it back to the end.
    std::string line = strings_.substr(std::min(strings_line_, strings_.size()),
                                       end - std::min(strings_line_, strings_.size()));
    strings_line_ = end + 1;
    return line;
  }

  // The block is chained to the root allocation and must not be freed by itself. It is zeroed, so
  // fields that the stream does not set stay 0 or null.
  void* More(size_t size) {
    void* block = nullptr;
    if (FAILED(MAPIAllocateMore(static_cast<ULONG>(size), root_, &block))) return nullptr;
    std::memset(block, 0, size);
    return block;
  }

  // 1 when no whole node is left.
  HRESULT Node(SRestriction* node) {
    std::string raw;
    if (!Take(16, &raw)) return 1;
    node->rt = Get32(raw, 0);
    // The three words after the type change meaning with it: a is a child count for AND and OR, a
    // relation for a property test and a fuzzy level for a content test.
    uint32_t a = Get32(raw, 4), b = Get32(raw, 8), c = Get32(raw, 12);
    switch (node->rt) {
      case RES_AND:
      case RES_OR: {
        // SAndRestriction and SOrRestriction have the same layout.
        ULONG& count = node->rt == RES_AND ? node->res.resAnd.cRes : node->res.resOr.cRes;
        LPSRestriction& children =
            node->rt == RES_AND ? node->res.resAnd.lpRes : node->res.resOr.lpRes;
        count = a;
        if (a == 0) return S_OK;
        children = static_cast<LPSRestriction>(More(sizeof(SRestriction) * a));
        HRESULT hr = S_OK;
        // Nodes are stored parent first, each child followed by its own subtree before the next
        // sibling, so the recursion alone leaves the position where the next child starts.
        for (uint32_t i = 0; i < a && hr >= 0; ++i) hr = Node(&children[i]);
        return hr;
      }
      case RES_NOT:
        node->res.resNot.lpRes = static_cast<LPSRestriction>(More(sizeof(SRestriction)));
        return Node(node->res.resNot.lpRes);
      case RES_SUBRESTRICTION:
        node->res.resSub.ulSubObject = a;
        node->res.resSub.lpRes = static_cast<LPSRestriction>(More(sizeof(SRestriction)));
        return Node(node->res.resSub.lpRes);
      case RES_CONTENT:
        node->res.resContent.ulFuzzyLevel = a;
        node->res.resContent.ulPropTag = b;
        // The value is stored as a list with its own count in front. No count is passed back
        // because this restriction type has no field for one.
        return Values(&node->res.resContent.lpProp, nullptr);
      case RES_PROPERTY:
        node->res.resProperty.relop = a;
        node->res.resProperty.ulPropTag = b;
        return Values(&node->res.resProperty.lpProp, nullptr);
      case RES_COMPAREPROPS:
        node->res.resCompareProps = {a, b, c};
        return S_OK;
      case RES_BITMASK:
        node->res.resBitMask = {a, b, c};
        return S_OK;
      case RES_SIZE:
        node->res.resSize = {a, b, c};
        return S_OK;
      case RES_EXIST:
        node->res.resExist = {a, b, c};
        return S_OK;
      case RES_COMMENT: {
        if (HRESULT hr = Values(&node->res.resComment.lpProp, &node->res.resComment.cValues);
            FAILED(hr)) {
          return hr;
        }
        node->res.resComment.lpRes = static_cast<LPSRestriction>(More(sizeof(SRestriction)));
        return Node(node->res.resComment.lpRes);
      }
      default:
        return S_OK;
    }
  }

  // Reads a count, then that many 16-byte records, and only then the variable parts. The two loops
  // cannot be merged, because the bytes of the binary values follow the whole group of records
  // rather than their own record.
  HRESULT Values(LPSPropValue* out, ULONG* count_out) {
    std::string raw;
    if (!Take(4, &raw)) return MAPI_E_CORRUPT_DATA;
    uint32_t count = Get32(raw, 0);
    if (count_out != nullptr) *count_out = count;
    if (count == 0) return S_OK;
    auto* values = static_cast<LPSPropValue>(More(sizeof(SPropValue) * count));
    for (uint32_t i = 0; i < count; ++i) {
      if (!Take(16, &raw)) return MAPI_E_CORRUPT_DATA;
      values[i].ulPropTag = Get32(raw, 0);
      // The value takes the last eight bytes of the record, low word first, and is copied in raw
      // form, so numbers, times and doubles need no case of their own.
      uint64_t bits = Get32(raw, 8) | static_cast<uint64_t>(Get32(raw, 12)) << 32;
      std::memcpy(&values[i].Value, &bits, 8);
    }
    for (uint32_t i = 0; i < count; ++i) {
      if (PROP_TYPE(values[i].ulPropTag) == PT_BINARY) {
        // For a binary value the first four stored bytes are its size. They are fetched before cb
        // and lpb overwrite the same union.
        ULONG size = Get32(std::string(reinterpret_cast<char*>(&values[i].Value), 4), 0);
        values[i].Value.bin.cb = size;
        // The extra byte gives an empty binary a block of its own too, and leaves a zero after the
        // data.
        values[i].Value.bin.lpb = static_cast<LPBYTE>(More(size + 1));
        if (!Take(size, &raw)) return MAPI_E_CORRUPT_DATA;
        std::memcpy(values[i].Value.bin.lpb, raw.data(), size);
      } else if (PROP_TYPE(values[i].ulPropTag) == PT_STRING8) {
        std::string line = Line();
        values[i].Value.lpszA = static_cast<LPSTR>(More(line.size() + 1));
        std::memcpy(values[i].Value.lpszA, line.c_str(), line.size() + 1);
      }
    }
    *out = values;
    return S_OK;
  }

 private:
  // The streams are held by reference, so the strings passed in must outlive the reader.
  const std::string& descriptor_;
  const std::string& strings_;
  void* root_;
  size_t at_ = 0;
  size_t strings_line_ = 0;
};

}  // namespace

// The result is cleared first. If a column is cut short, the header and the columns read up to
// then remain in it, and the filter is set only when the whole tree was read.
HRESULT ReadViewStreams(const std::string& descriptor, const std::string& strings, ReadView* out) {
  *out = {};
  void* root = nullptr;
  if (FAILED(MAPIAllocateBuffer(sizeof(SRestriction), &root))) return MAPI_E_NOT_ENOUGH_MEMORY;
  std::memset(root, 0, sizeof(SRestriction));
  // Owns the root from here on, so each early return below frees the tree with whatever was
  // chained to it.
  MapiBuffer<SRestriction> filter(static_cast<LPSRestriction>(root));
  Reader reader(descriptor, strings, root);
  if (!reader.Take(60, &out->header)) return MAPI_E_CORRUPT_DATA;
  uint32_t count = Get32(out->header, 20);
  for (uint32_t i = 0; i < count; ++i) {
    ReadColumn column;
    if (!reader.Take(36, &column.fixed)) return MAPI_E_CORRUPT_DATA;
    // 0x1000 marks a named property, whose 16-byte set follows the record. If the word at 28 is 1,
    // a length and the name's bytes come next; otherwise the name is a number inside the record
    // and nothing more is stored.
    if (Get32(column.fixed, 12) & 0x1000) {
      if (!reader.Take(16, &column.property_set)) return MAPI_E_CORRUPT_DATA;
      if (Get32(column.fixed, 28) == 1) {
        std::string size;
        if (!reader.Take(4, &size) || !reader.Take(Get32(size, 0), &column.name)) {
          return MAPI_E_CORRUPT_DATA;
        }
      }
    }
    column.heading = reader.Line();
    out->columns.push_back(std::move(column));
  }
  HRESULT hr = reader.Node(filter.get());
  if (hr == S_OK) out->filter = std::move(filter);
  return hr;
}

// A read that fails ends the loop like the end of the stream does, and the bytes gathered so far
// are returned.
std::string StreamBytes(LPMESSAGE message, ULONG tag) {
  MapiPtr<IStream> stream;
  if (FAILED(message->OpenProperty(tag, &IID_IStream, 0, 0,
                                   reinterpret_cast<LPUNKNOWN*>(stream.put())))) {
    return "(missing)";
  }
  std::string bytes;
  char chunk[256];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &read)) && read > 0) bytes.append(chunk, read);
  return bytes;
}

}  // namespace qv::mailclient::testing
