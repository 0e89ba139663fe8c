// The named-view reader over messages of a real store: views written by the mail client's own
// writer read back whole, and hand-made descriptors show the layout's edge cases and the damage
// the reader must refuse without a crash or a large allocation.
#include "extension/view/view_descriptor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "extension/view/testing/view_message.h"
#include "mapi/testing/store_fixture.h"
#include "qv/ui_script.h"

namespace {

namespace mc = qv::mailclient;
using namespace view_layout;

// ---- Hand-made descriptor bytes ---------------------------------------------------------------

struct Bytes {
  std::string s;
  // The low byte goes first, so 0x1234 is stored as 34 12. The descriptor is little-endian
  // throughout, and U32 and U64 follow the same order.
  Bytes& U16(uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
    return *this;
  }
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    return *this;
  }
  // The low half goes first, which keeps all eight bytes in little-endian order.
  Bytes& U64(uint64_t v) {
    return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32));
  }
  Bytes& Raw(const std::string& bytes) {
    s += bytes;
    return *this;
  }
};

// Stands in the slots where a record written from memory would hold an address. A reader that
// followed or kept it would crash or fail the comparisons below.
constexpr uint32_t kJunkPointer = 0xDEADBEEF;

// The four counters sit next to each other at kHeaderColumnCountAt. The bytes before and after
// them are filler, so a reader that takes a counter from the wrong offset gets 0x5A5A5A5A instead
// of a plausible small number.
std::string Header(uint32_t columns, uint32_t sort = 0, uint32_t groups = 0, uint32_t dirs = 0) {
  Bytes b;
  b.s.assign(kHeaderColumnCountAt, '\x5A');  // bytes the reader does not interpret
  b.U32(columns).U32(sort).U32(groups).U32(dirs);
  b.s.resize(kHeaderSize, '\x5A');
  return b.s;
}

// A column record whose stored-pointer slots hold junk.
std::string Column(int16_t width, uint32_t flags, uint32_t kind = 0, uint32_t id = 0) {
  // The record is 36 bytes long. A negative width is stored as its 16-bit pattern, so -3 becomes
  // 0xFFFD. For a string-named column the last slot is a stored pointer instead of an id. The
  // property set and the name of a kColumnNamed column follow the record and have to be appended
  // by the caller.
  Bytes b;
  b.U32(0x0037001E).U16(static_cast<uint16_t>(width)).U16(0).U32(0).U32(flags).U32(0).U32(0);
  b.U32(kJunkPointer).U32(kind).U32(kind == kNameKindString ? kJunkPointer : id);
  return b.s;
}

// Sixteen bytes: the type and three fields whose meaning depends on it. RES_AND and RES_OR take a
// child count in a, RES_PROPERTY takes the operator in a and the tag in b, and RES_EXIST takes its
// tag in b. Children and value lists are not included; the caller appends them.
std::string Node(uint32_t type, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
  return Bytes().U32(type).U32(a).U32(b).U32(c).s;
}

// Sixteen bytes: the tag, four bytes of padding and eight bytes of data. For a binary value the
// low half of the data is the length, and the bytes themselves follow the record.
std::string Value(uint32_t tag, uint64_t data) { return Bytes().U32(tag).U32(0).U64(data).s; }

// ---- Filters made in test-owned memory, for the writer --------------------------------------

class Tree {
 public:
  // Copies the nodes into a vector of their own and returns its storage. The copy is shallow, so
  // children of the copied nodes must already be in this Tree or otherwise outlive it.
  SRestriction* Nodes(std::initializer_list<SRestriction> nodes) {
    return nodes_.emplace_back(nodes).data();
  }
  SPropValue* Values(std::initializer_list<SPropValue> values) {
    return values_.emplace_back(values).data();
  }
  SRestriction And(std::initializer_list<SRestriction> children) {
    SRestriction r{};
    r.rt = RES_AND;
    r.res.resAnd = {static_cast<ULONG>(children.size()), Nodes(children)};
    return r;
  }
  // Works because resAnd and resOr have the same layout, a count and a pointer, so changing the
  // type is enough.
  SRestriction Or(std::initializer_list<SRestriction> children) {
    SRestriction r = And(children);
    r.rt = RES_OR;
    return r;
  }
  SRestriction Not(SRestriction child) {
    SRestriction r{};
    r.rt = RES_NOT;
    r.res.resNot.lpRes = Nodes({child});
    return r;
  }
  SRestriction Sub(ULONG object, SRestriction child) {
    SRestriction r{};
    r.rt = RES_SUBRESTRICTION;
    r.res.resSub = {object, Nodes({child})};
    return r;
  }
  // The node takes its tag from the value, so the two agree.
  SRestriction Property(ULONG relop, SPropValue value) {
    SRestriction r{};
    r.rt = RES_PROPERTY;
    r.res.resProperty = {relop, value.ulPropTag, Values({value})};
    return r;
  }
  SRestriction Content(ULONG fuzzy, SPropValue value) {
    SRestriction r{};
    r.rt = RES_CONTENT;
    r.res.resContent = {fuzzy, value.ulPropTag, Values({value})};
    return r;
  }
  // The node lists its child before its values, which is why the pointers stand in the opposite
  // order to the arguments.
  SRestriction Comment(std::initializer_list<SPropValue> values, SRestriction child) {
    SRestriction r{};
    r.rt = RES_COMMENT;
    r.res.resComment = {static_cast<ULONG>(values.size()), Nodes({child}), Values(values)};
    return r;
  }
  // The compare, bitmask, size and exist nodes all consist of three ULONGs, so one union member
  // can fill any of them. For RES_EXIST only b matters, as the property tag; a and c are reserved.
  // No memory is needed, hence static.
  static SRestriction Three(ULONG type, ULONG a, ULONG b, ULONG c) {
    SRestriction r{};
    r.rt = type;
    r.res.resCompareProps = {a, b, c};
    return r;
  }

 private:
  // A deque does not move its elements when it grows at the end, so pointers handed out earlier
  // stay good. They end with the Tree, which must therefore outlive each filter built from it.
  std::deque<std::vector<SRestriction>> nodes_;
  std::deque<std::vector<SPropValue>> values_;
};

// Only the pointer is stored; the text must outlive the value. The cast is needed because the MAPI
// member is not const.
SPropValue Text(ULONG tag, const char* text) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.lpszA = const_cast<LPSTR>(text);
  return v;
}

// The size is passed separately so that the bytes may contain NULs.
SPropValue Binary(ULONG tag, const char* bytes, ULONG size) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.bin = {size, reinterpret_cast<LPBYTE>(const_cast<char*>(bytes))};
  return v;
}

// Set receives the value union and writes the one member that belongs to the tag's type. The rest
// stays zero.
template <class Set>
SPropValue Scalar(ULONG tag, Set set) {
  SPropValue v{};
  v.ulPropTag = tag;
  set(v.Value);
  return v;
}

// A filter in one line of text: every field of every node and value, so that two trees compare
// as texts and a difference shows where it is.
std::string DescribeValue(const SPropValue& v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%08X:", v.ulPropTag);
  std::string out = buffer;
  switch (PROP_TYPE(v.ulPropTag)) {
    case PT_I2:
      return out + std::to_string(v.Value.i);
    case PT_BOOLEAN:
      return out + std::to_string(v.Value.b);
    case PT_LONG:
      return out + std::to_string(v.Value.l);
    case PT_ERROR:
      return out + std::to_string(v.Value.err);
    case PT_R4:
      // std::to_string prints six decimals, so 1.5 becomes 1.500000 and smaller differences do not
      // show. The test values are chosen to be exact in binary.
      return out + std::to_string(v.Value.flt);
    case PT_DOUBLE:
      return out + std::to_string(v.Value.dbl);
    case PT_APPTIME:
      return out + std::to_string(v.Value.at);
    case PT_CURRENCY:
      return out + std::to_string(v.Value.cur.int64);
    case PT_I8:
      return out + std::to_string(v.Value.li.QuadPart);
    case PT_SYSTIME:
      return out + std::to_string(v.Value.ft.dwHighDateTime) + "/" +
             std::to_string(v.Value.ft.dwLowDateTime);
    case PT_STRING8:
      // A null string gets a text of its own, because building a std::string from a null pointer
      // is undefined and an empty string has to look different.
      return out + "'" + (v.Value.lpszA ? v.Value.lpszA : "(null)") + "'";
    case PT_BINARY:
      // With a length of zero the pointer is not touched, since it may be null.
      return out + "[" +
             (v.Value.bin.cb ? std::string(reinterpret_cast<char*>(v.Value.bin.lpb), v.Value.bin.cb)
                             : std::string()) +
             "]";
    default:
      // Types without a case show only their tag, so two such values with the same tag compare
      // equal. A test that relies on another type needs a case here first.
      return out + "?";
  }
}

// Declared ahead because Describe and DescribeList call each other to walk the tree.
std::string Describe(const SRestriction* r);

std::string DescribeList(const SRestriction* children, ULONG count) {
  std::string out;
  for (ULONG i = 0; i < count; ++i) out += (i ? " " : "") + Describe(&children[i]);
  return out;
}

// A null node is legal at the top and as a child, and reads as (none). Property and content nodes
// are different: their value is dereferenced, so tests with empty value lists look at the nodes
// directly.
std::string Describe(const SRestriction* r) {
  if (r == nullptr) return "(none)";
  // The middle field is printed in hex because it is a property tag, giving texts such as
  // exist(0,0037001E,0). The longest result is under 40 characters, well within the buffer.
  auto three = [&](const char* name, ULONG a, ULONG b, ULONG c) {
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%s(%u,%08X,%u)", name, a, b, c);
    return std::string(buffer);
  };
  switch (r->rt) {
    case RES_AND:
      return "and(" + DescribeList(r->res.resAnd.lpRes, r->res.resAnd.cRes) + ")";
    case RES_OR:
      return "or(" + DescribeList(r->res.resOr.lpRes, r->res.resOr.cRes) + ")";
    case RES_NOT:
      return "not(" + Describe(r->res.resNot.lpRes) + ")";
    case RES_SUBRESTRICTION:
      return "sub(" + std::to_string(r->res.resSub.ulSubObject) + "," +
             Describe(r->res.resSub.lpRes) + ")";
    case RES_PROPERTY:
      return "prop(" + std::to_string(r->res.resProperty.relop) + "," +
             DescribeValue(*r->res.resProperty.lpProp) + ")";
    case RES_CONTENT:
      return "content(" + std::to_string(r->res.resContent.ulFuzzyLevel) + "," +
             DescribeValue(*r->res.resContent.lpProp) + ")";
    case RES_COMMENT: {
      std::string out = "comment(";
      // Values come first and the child last, the same order in which the descriptor stores them.
      for (ULONG i = 0; i < r->res.resComment.cValues; ++i)
        out += DescribeValue(r->res.resComment.lpProp[i]) + ",";
      return out + Describe(r->res.resComment.lpRes) + ")";
    }
    case RES_COMPAREPROPS: {
      const auto& c = r->res.resCompareProps;
      return three("compare", c.relop, c.ulPropTag1, c.ulPropTag2);
    }
    case RES_BITMASK: {
      const auto& c = r->res.resBitMask;
      return three("bitmask", c.relBMR, c.ulPropTag, c.ulMask);
    }
    case RES_SIZE: {
      const auto& c = r->res.resSize;
      return three("size", c.relop, c.ulPropTag, c.cb);
    }
    case RES_EXIST:
      // The two reserved fields are printed as zeros and not compared.
      return three("exist", 0, r->res.resExist.ulPropTag, 0);
    default:
      return "type" + std::to_string(r->rt);
  }
}

// ---- The fixture: named-view messages in a real store ---------------------------------------

class ViewDescriptorTest : public testing_store::StoreFixture {
 protected:
  // The transcript is cleared so that EmptyListMessages counts only the boxes shown by the running
  // test.
  void SetUp() override {
    StoreFixture::SetUp();
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    qv::ui::ClearTranscript();
  }

  MapiPtr<IMessage> ViewMessage(const std::string& descriptor, const std::string& strings) {
    return view_testing::ViewMessage(root.get(), descriptor, strings);
  }

  // The message is released on return, while the tests examine the view afterwards. Whatever the
  // reader keeps must therefore not depend on the message staying open.
  HRESULT ReadRaw(const std::string& descriptor, const std::string& strings) {
    MapiPtr<IMessage> message = ViewMessage(descriptor, strings);
    return view.ReadViewDescriptor(message.get());
  }

  // The view as the mail client writes it, read back.
  HRESULT ReadWritten(const mc::FolderView& folderView) {
    MapiPtr<IMessage> message = view_testing::ViewMessage(root.get(), folderView);
    return view.ReadViewDescriptor(message.get());
  }

  // Gives a filter built in test memory to a view: the root is copied into a MAPI block of its
  // own, its children stay where the test keeps them.
  static void SetFilter(mc::FolderView& folderView, const SRestriction& filter) {
    void* root = nullptr;
    // A failed assertion leaves only this function; the test that called it goes on, with no
    // filter set.
    ASSERT_EQ(MAPIAllocateBuffer(sizeof(SRestriction), &root), S_OK);
    *static_cast<SRestriction*>(root) = filter;
    // The view now owns the root block. The children still belong to the test's Tree, which has to
    // live until the view has been written.
    folderView.filter.reset(static_cast<SRestriction*>(root));
  }

  // A transcript line holds a whole message box, with the line breaks of its text written as a
  // backslash and an n. That is why the expected text escapes them twice. Text and icon must both
  // match.
  static int EmptyListMessages() {
    int count = 0;
    for (const std::string& line : qv::ui::Transcript()) {
      if (line.find("messagebox caption=\"Quorvel Reports Extensions\" "
                    "text=\"Invalid View Descriptor\\nNumber of Properties is 0\\n\"") !=
              std::string::npos &&
          line.find("icon=HAND") != std::string::npos)
        ++count;
    }
    return count;
  }

  // One reader serves all reads of a test, so loops over cases also check that each read starts
  // from a clean state.
  ViewDescriptor view;
};

// ---- Columns --------------------------------------------------------------------------------

TEST_F(ViewDescriptorTest, HeaderAndColumnsOnlyGiveColumnsAndNoFilter) {
  mc::FolderView folderView;
  folderView.columns = {view_testing::ClientColumn("Importance", 4),
                        view_testing::ClientColumn("From", 20, true),
                        view_testing::ClientColumn("Received", -3, false, true)};
  // Zero-based, so this is the Received column.
  folderView.sort_column = 2;
  folderView.group_descending = {false, true};

  // The result 1 is a success code: the stream ended where the filter's first node would start, so
  // there are columns but no filter.
  EXPECT_EQ(ReadWritten(folderView), 1);
  ASSERT_EQ(view.ColumnCount(), 3u);
  EXPECT_EQ(view.SortColumn(), 2u);
  EXPECT_EQ(view.GroupCount(), 2u);
  // A set bit means ascending, the reverse of group_descending, and level 1 is the lowest bit.
  // {false, true} therefore gives 0b01.
  EXPECT_EQ(view.GroupDirections(), 0b01u) << "level 1 ascending, level 2 descending";
  const struct {
    const char* heading;
    SHORT width;
    ULONG flags;
  } expected[] = {{"Importance", 4, 0},
                  {"From", 20, kColumnWidthInCharacters},
                  {"Received", -3, kColumnDescending}};
  for (ULONG i = 0; i < 3; ++i) {
    const ViewColumn& column = view.Column(i);
    EXPECT_EQ(column.heading, expected[i].heading) << i;
    EXPECT_EQ(column.width, expected[i].width) << i;
    EXPECT_EQ(column.flags, expected[i].flags) << i;
    EXPECT_FALSE(column.propertySet.has_value()) << i;
    EXPECT_FALSE(column.name.has_value()) << i;
  }
  EXPECT_EQ(view.Restriction(), nullptr);
}

TEST_F(ViewDescriptorTest, NamedPropertyColumnsOfBothKinds) {
  const GUID set = {0x00020329, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  mc::FolderView folderView;
  mc::ViewColumn numeric = view_testing::ClientColumn("Mileage", 10);
  numeric.named = true;
  // The fields are the property set, whether the name is a string, the numeric id and the string.
  // Only one of the last two counts, depending on the second.
  numeric.name = {set, false, 0x8501, ""};
  mc::ViewColumn text = view_testing::ClientColumn("Keywords", 12);
  text.named = true;
  text.name = {set, true, 0, "Keywords"};
  folderView.columns = {numeric, text, view_testing::ClientColumn("Subject", 30)};

  EXPECT_EQ(ReadWritten(folderView), 1);
  ASSERT_EQ(view.ColumnCount(), 3u);
  const ViewColumn& first = view.Column(0);
  // The flag must stand alone: the column was made without the width or sort options, so any other
  // bit would be a reading error.
  EXPECT_EQ(first.flags, kColumnNamed);
  ASSERT_TRUE(first.propertySet.has_value());
  EXPECT_TRUE(*first.propertySet == set);
  EXPECT_NE(first.nameKind, kNameKindString);
  EXPECT_EQ(first.nameId, 0x8501u);
  EXPECT_FALSE(first.name.has_value());
  const ViewColumn& second = view.Column(1);
  ASSERT_TRUE(second.propertySet.has_value());
  EXPECT_TRUE(*second.propertySet == set);
  EXPECT_EQ(second.nameKind, kNameKindString);
  ASSERT_TRUE(second.name.has_value());
  // The comparison covers the length as well, so a terminator kept in the name would fail here.
  EXPECT_EQ(std::string(second.name->begin(), second.name->end()), "Keywords");
  // Whatever follows a named column is read from the right place.
  EXPECT_EQ(view.Column(1).heading, "Keywords");
  EXPECT_EQ(view.Column(2).heading, "Subject");
  EXPECT_EQ(view.Column(2).width, 30);
}

TEST_F(ViewDescriptorTest, StoredPointersAreNotKept) {
  // Both stored-pointer slots of a string-named column hold junk, and so do the 8 bytes of
  // values whose data would be behind a pointer.
  Bytes descriptor;
  // After the record come the 16 bytes of the property set, then the name as a length of 3 and its
  // characters.
  descriptor.Raw(Header(1)).Raw(Column(7, kColumnNamed, kNameKindString)).Raw(std::string(16, 'g'));
  descriptor.U32(3).Raw("abc");
  // A comment node is followed by its value count, the value records and then its child.
  descriptor.Raw(Node(RES_COMMENT, 3, kJunkPointer, kJunkPointer)).U32(3);
  descriptor.Raw(Value(PROP_TAG(PT_UNICODE, 0x6001), 0xDEADBEEFDEADBEEF));
  descriptor.Raw(Value(PROP_TAG(PT_CLSID, 0x6002), 0xDEADBEEFDEADBEEF));
  descriptor.Raw(Value(PROP_TAG(PT_MV_LONG, 0x6003), 0xDEADBEEFDEADBEEF));
  // The child comes after three values whose data cannot be recovered. It is found only if each of
  // them takes up exactly its 16-byte record.
  descriptor.Raw(Node(RES_NOT, 0, kJunkPointer)).Raw(Node(RES_EXIST, 0, PR_SUBJECT_A));

  ASSERT_EQ(ReadRaw(descriptor.s, "Heading\n"), S_OK);
  ASSERT_EQ(view.ColumnCount(), 1u);
  const ViewColumn& column = view.Column(0);
  EXPECT_EQ(column.nameId, 0u);
  // The raw record is kept as well, so the slots must be zeroed there and not just in the decoded
  // fields.
  for (ULONG at : {kColumnSetPlaceholderAt, kColumnNameIdAt}) {
    ULONG slot = 0;
    // Copied out instead of read through a cast pointer, since the record is plain bytes with no
    // promised alignment.
    std::memcpy(&slot, column.record.data() + at, 4);
    EXPECT_EQ(slot, 0u) << at;
  }
  EXPECT_EQ(column.heading, "Heading");

  const SRestriction* filter = view.Restriction();
  ASSERT_NE(filter, nullptr);
  ASSERT_EQ(filter->rt, RES_COMMENT);
  ASSERT_EQ(filter->res.resComment.cValues, 3u);
  const SPropValue* values = filter->res.resComment.lpProp;
  // A wide string becomes empty, not null, so code that reads the filter can use the pointer. The
  // GUID likewise points to a zero value, while the multi-value list has count 0 and a null
  // pointer.
  ASSERT_NE(values[0].Value.lpszW, nullptr);
  EXPECT_EQ(values[0].Value.lpszW[0], 0);
  ASSERT_NE(values[1].Value.lpguid, nullptr);
  EXPECT_TRUE(*values[1].Value.lpguid == GUID{});
  EXPECT_EQ(values[2].Value.MVl.cValues, 0u);
  EXPECT_EQ(values[2].Value.MVl.lpl, nullptr);
  EXPECT_EQ(Describe(filter->res.resComment.lpRes), "not(exist(0,0037001E,0))");
}

TEST_F(ViewDescriptorTest, ColumnCountZeroStillReadsTheFilter) {
  mc::FolderView folderView;
  SetFilter(folderView, Tree::Three(RES_EXIST, 0, PR_SUBJECT_A, 0));
  // S_OK, not 1, because a filter was found.
  EXPECT_EQ(ReadWritten(folderView), S_OK);
  EXPECT_EQ(view.ColumnCount(), 0u);
  EXPECT_EQ(Describe(view.Restriction()), "exist(0,0037001E,0)");
}

// ---- The strings stream ---------------------------------------------------------------------

TEST_F(ViewDescriptorTest, StringLines) {
  const std::string longLine(600, 'x');  // runs over several chunks
  const struct {
    std::string stream;
    std::vector<std::string> lines;  // then the reads past the end give empty texts
  } cases[] = {
      {"one\ntwo\n", {"one", "two"}},
      {"one\n\ntwo", {"one", "", "two"}},  // an empty line, a last line without terminator
      {std::string("a\0b\n", 4), {"a", "b"}},
      {"\n\n", {"", ""}},
      {longLine + "\n" + longLine, {longLine, longLine}},
      {"", {}},
  };
  for (const auto& c : cases) {
    // A binary stream, which keeps NUL bytes as they are.
    MapiPtr<IMessage> message = ViewMessage(c.stream, "");
    MapiPtr<IStream> strings;
    ASSERT_EQ(message->OpenProperty(kDescriptorTag, &IID_IStream, 0, 0, strings.put_as<IUnknown>()),
              S_OK);
    std::vector<std::string> lines;
    // Two reads more than there are lines: reading past the end must go on succeeding with an
    // empty text instead of failing.
    for (size_t i = 0; i < c.lines.size() + 2; ++i) {
      MapiBuffer<char> text;
      ASSERT_EQ(ReadStringLine(strings.get(), text), S_OK);
      ASSERT_NE(text, nullptr);
      lines.emplace_back(text.get());
    }
    std::vector<std::string> expected = c.lines;
    // The two empty texts are the reads past the end.
    expected.insert(expected.end(), {"", ""});
    EXPECT_EQ(lines, expected) << c.stream.substr(0, 20);
  }
}

// ---- The filter -----------------------------------------------------------------------------

TEST_F(ViewDescriptorTest, EveryRestrictionTypeAndValueTypeReadsBack) {
  Tree tree;
  // The NUL in the second place catches code that copies binary values as strings: it would stop
  // after one byte.
  const char bytes[] = {'\x01', '\0', '\xFF', 'z'};
  // The texts share one strings stream and are taken in order, so a value that read one line too
  // many or too few would shift those after it.
  SRestriction filter = tree.And({
      tree.Or({tree.Property(RELOP_EQ, Text(PR_SUBJECT_A, "first")),
               tree.Content(FL_SUBSTRING | FL_IGNORECASE, Text(PR_BODY_A, "second"))}),
      tree.Not(Tree::Three(RES_EXIST, 0, PR_IMPORTANCE, 0)),
      Tree::Three(RES_BITMASK, BMR_NEZ, PR_MESSAGE_FLAGS, 0x80000001),
      Tree::Three(RES_SIZE, RELOP_GT, PR_BODY_A, 1024),
      Tree::Three(RES_COMPAREPROPS, RELOP_NE, PR_SUBJECT_A, PR_BODY_A),
      tree.Sub(PR_MESSAGE_RECIPIENTS, tree.Property(RELOP_EQ, Binary(PR_SEARCH_KEY, bytes, 4))),
      // The comment's values are not used, but its string still takes a line.
      tree.Comment(
          {Scalar(PROP_TAG(PT_I2, 0x6001), [](auto& v) { v.i = -2; }),
           Scalar(PROP_TAG(PT_LONG, 0x6002), [](auto& v) { v.l = -70000; }),
           Scalar(PROP_TAG(PT_R4, 0x6003), [](auto& v) { v.flt = 1.5f; }),
           Scalar(PROP_TAG(PT_DOUBLE, 0x6004), [](auto& v) { v.dbl = -2.25; }),
           Scalar(PROP_TAG(PT_CURRENCY, 0x6005), [](auto& v) { v.cur.int64 = -123456789012; }),
           Scalar(PROP_TAG(PT_APPTIME, 0x6006), [](auto& v) { v.at = 36526.5; }),
           Scalar(PROP_TAG(PT_ERROR, 0x6007), [](auto& v) { v.err = MAPI_E_NOT_FOUND; }),
           Scalar(PROP_TAG(PT_BOOLEAN, 0x6008), [](auto& v) { v.b = 1; }),
           Scalar(PROP_TAG(PT_I8, 0x6009), [](auto& v) { v.li.QuadPart = -(1LL << 40); }),
           Scalar(PROP_TAG(PT_SYSTIME, 0x600A),
                  [](auto& v) {
                    // FILETIME has its low half first, so the high half is the second number here.
                    v.ft = {0x89ABCDEF, 0x01D00000};
                  }),
           Text(PROP_TAG(PT_STRING8, 0x600B), "comment text"),
           Binary(PROP_TAG(PT_BINARY, 0x600C), bytes, 3)},
          tree.Property(RELOP_NE, Text(PR_SENDER_NAME_A, "after the comment"))),
      tree.And({}),
  });
  mc::FolderView folderView;
  folderView.columns = {view_testing::ClientColumn("Subject", 30)};
  SetFilter(folderView, filter);

  EXPECT_EQ(ReadWritten(folderView), S_OK);
  EXPECT_EQ(view.Column(0).heading, "Subject");
  // Compares the tree built in memory with the one that went through the writer and the reader.
  // Pointers differ, so the comparison is by text.
  EXPECT_EQ(Describe(view.Restriction()), Describe(&filter));
  // Each value list in this filter has content, so no box may appear.
  EXPECT_EQ(EmptyListMessages(), 0);
}

TEST_F(ViewDescriptorTest, AndWithoutChildrenReadsNothingMore) {
  // The stream ends right after the node. If the reader looked for a child it would meet the end
  // of the stream and return 1 instead of S_OK.
  std::string descriptor = Header(0) + Node(RES_AND, 0, kJunkPointer);
  ASSERT_EQ(ReadRaw(descriptor, ""), S_OK);
  ASSERT_NE(view.Restriction(), nullptr);
  EXPECT_EQ(view.Restriction()->res.resAnd.cRes, 0u);
  // The junk in the pointer slot must be replaced, even though a count of zero makes it unused.
  EXPECT_EQ(view.Restriction()->res.resAnd.lpRes, nullptr);
}

TEST_F(ViewDescriptorTest, EmptyValueListsAreToldOncePerNode) {
  Bytes descriptor;
  descriptor.Raw(Header(0)).Raw(Node(RES_OR, 3, kJunkPointer));
  // The count after the node is 0, so no value record follows and the next node starts at once.
  descriptor.Raw(Node(RES_PROPERTY, RELOP_EQ, PR_SUBJECT_A, kJunkPointer)).U32(0);
  descriptor.Raw(Node(RES_CONTENT, FL_SUBSTRING, PR_BODY_A, kJunkPointer)).U32(0);
  descriptor.Raw(Node(RES_PROPERTY, RELOP_EQ, PR_SUBJECT_A, kJunkPointer)).U32(1);
  // A string value carries no text of its own; that comes from the next line of the strings
  // stream.
  descriptor.Raw(Value(PR_SUBJECT_A, 0));

  ASSERT_EQ(ReadRaw(descriptor.s, "kept\n"), S_OK);
  // One box for each of the two nodes with an empty list. The read itself still succeeds.
  EXPECT_EQ(EmptyListMessages(), 2);
  const SRestriction* children = view.Restriction()->res.resOr.lpRes;
  EXPECT_EQ(children[0].res.resProperty.lpProp, nullptr);
  EXPECT_EQ(children[1].res.resContent.lpProp, nullptr);
  // The nodes with empty lists took no line, so the first line is still there for this one.
  EXPECT_EQ(DescribeValue(*children[2].res.resProperty.lpProp), "0037001E:'kept'");
}

// Where the stream ends decides: before a node there is no filter (1); inside a record or a
// value list the descriptor is damaged.
TEST_F(ViewDescriptorTest, EndOfStream) {
  const std::string columns = Header(1) + Column(5, 0);
  const struct {
    const char* name;
    std::string descriptor;
    HRESULT result;
    // Damage among the columns drops all of them, while damage in the filter leaves the columns
    // already read in place.
    ULONG columns;
  } cases[] = {
      {"inside the header", Header(1).substr(0, 30), MAPI_E_CORRUPT_DATA, 0},
      {"inside a column", Header(1) + Column(5, 0).substr(0, 20), MAPI_E_CORRUPT_DATA, 0},
      {"inside a property set", Header(1) + Column(5, kColumnNamed) + "12345", MAPI_E_CORRUPT_DATA,
       0},
      {"inside a node", columns + Node(RES_EXIST).substr(0, 9), 1, 1},
      {"where a child was expected", columns + Node(RES_NOT), 1, 1},
      {"inside a value list",
       columns + Node(RES_PROPERTY, 4, PR_SUBJECT_A) + Bytes().U32(1).s +
           Value(PR_SUBJECT_A, 0).substr(0, 10),
       MAPI_E_CORRUPT_DATA, 1},
      {"inside a binary value",
       columns + Node(RES_PROPERTY, 4, PR_ENTRYID) + Bytes().U32(1).s + Value(PR_ENTRYID, 10) +
           "12345",
       MAPI_E_CORRUPT_DATA, 1},
  };
  // A node cut off after 9 of its 16 bytes counts as no node at all, hence 1 in that case. Once a
  // node is complete, a value list cut short is an error.
  for (const auto& c : cases) {
    EXPECT_EQ(ReadRaw(c.descriptor, "Heading\n"), c.result) << c.name;
    EXPECT_EQ(view.ColumnCount(), c.columns) << c.name;
    // A filter that was partly built must not be visible, not even when the result is a success
    // code.
    EXPECT_EQ(view.Restriction(), nullptr) << c.name;
  }
}

// Counts that the bytes left could not hold, and counts whose allocation size would overflow in
// 32 bits, are refused before anything is allocated for them.
TEST_F(ViewDescriptorTest, CountsAreBoundedByTheBytesLeft) {
  // The value count shows the overflow: 0x10000001 records of 16 bytes are 0x100000010 bytes,
  // which is 0x10 in 32 bits, exactly the one record present. The child count 0x10000000 wraps to
  // 0 in the same way. The second column of two would need 36 bytes, but 30 are left.
  const std::string columns = Header(1) + Column(5, 0);
  const struct {
    const char* name;
    std::string descriptor;
    ULONG columns;
  } cases[] = {
      {"column count", Header(0xFFFFFFFF) + Column(5, 0), 0},
      {"one column too many", Header(2) + Column(5, 0) + std::string(30, '\0'), 0},
      {"name length",
       Header(1) + Column(5, kColumnNamed, kNameKindString) + std::string(16, 'g') +
           Bytes().U32(0xFFFFFFF0).s + "abc",
       0},
      {"child count", columns + Node(RES_AND, 0x10000000) + Node(RES_EXIST), 1},
      {"value count wrapping in 32 bits",
       columns + Node(RES_PROPERTY, 4, PR_SUBJECT_A) + Bytes().U32(0x10000001).s +
           Value(PR_SUBJECT_A, 0),
       1},
      {"binary length",
       columns + Node(RES_PROPERTY, 4, PR_ENTRYID) + Bytes().U32(1).s +
           Value(PR_ENTRYID, 0xFFFFFFFF) + "12",
       1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadRaw(c.descriptor, "Heading\n"), MAPI_E_CORRUPT_DATA) << c.name;
    EXPECT_EQ(view.ColumnCount(), c.columns) << c.name;
    EXPECT_EQ(view.Restriction(), nullptr) << c.name;
  }
}

TEST_F(ViewDescriptorTest, NestingIsReadToTheDepthLimit) {
  // Each NOT has one child, which directly follows it, so a chain of any depth is just nodes in a
  // row.
  auto nested = [](int nots) {
    std::string descriptor = Header(0);
    for (int i = 0; i < nots; ++i) descriptor += Node(RES_NOT);
    return descriptor + Node(RES_EXIST, 0, PR_SUBJECT_A);
  };
  ASSERT_EQ(ReadRaw(nested(kMaxRestrictionDepth), ""), S_OK);
  int depth = 0;
  // The innermost node is a RES_EXIST, which ends the loop before a null child can be reached.
  for (const SRestriction* r = view.Restriction(); r->rt == RES_NOT; r = r->res.resNot.lpRes)
    ++depth;
  EXPECT_EQ(depth, kMaxRestrictionDepth);

  // One level more gives an error code of its own, so depth is not mistaken for damage, and
  // nothing of the filter is kept.
  EXPECT_EQ(ReadRaw(nested(kMaxRestrictionDepth + 1), ""), MAPI_E_TOO_COMPLEX);
  EXPECT_EQ(view.Restriction(), nullptr);
}

TEST_F(ViewDescriptorTest, ReadingAgainDropsThePreviousContent) {
  mc::FolderView folderView;
  folderView.columns = {view_testing::ClientColumn("Subject", 30),
                        view_testing::ClientColumn("From", 20)};
  SetFilter(folderView, Tree::Three(RES_EXIST, 0, PR_SUBJECT_A, 0));
  ASSERT_EQ(ReadWritten(folderView), S_OK);
  ASSERT_EQ(view.ColumnCount(), 2u);

  // A header with no columns and nothing behind it is a valid, empty view. Anything still found
  // afterwards would come from the first read.
  EXPECT_EQ(ReadRaw(Header(0), ""), 1);
  EXPECT_EQ(view.ColumnCount(), 0u);
  EXPECT_EQ(view.Restriction(), nullptr);
}

// Every MAPI call of a read failing in turn, and every allocation: each run ends in success or
// the injected code (the line buffer's failure is E_FAIL), with nothing held after a failure
// before the filter.
TEST_F(ViewDescriptorTest, FaultSweep) {
  Tree tree;
  mc::FolderView folderView;
  folderView.columns = {view_testing::ClientColumn("Subject", 30),
                        view_testing::ClientColumn("From", 20)};
  SetFilter(folderView, tree.Or({tree.Property(RELOP_EQ, Text(PR_SUBJECT_A, "x")),
                                 tree.Not(Tree::Three(RES_EXIST, 0, PR_IMPORTANCE, 0))}));
  mc::ViewStreams streams;
  // The streams and the message are made before any fault is armed, so that the sweep hits only
  // calls of the read.
  ASSERT_EQ(mc::WriteViewStreams(folderView, &streams), S_OK);
  MapiPtr<IMessage> message = ViewMessage(streams.descriptor, streams.strings);

  // The text of an undisturbed read, against which the last run of each sweep is compared.
  const std::string whole = [&] {
    EXPECT_EQ(view.ReadViewDescriptor(message.get()), S_OK);
    return Describe(view.Restriction());
  }();
  for (bool allocations : {false, true}) {
    // Open-ended, since the number of calls is not known here. The loop stops at the first n that
    // the read does not reach.
    for (ULONG n = 1;; ++n) {
      // Sets the call counts back so that they can be compared with n for this run alone.
      QvFaultReset();
      if (allocations) {
        ASSERT_EQ(QvFaultFailAllocations(n, QV_FAULT_ONCE), S_OK);
      } else {
        ASSERT_EQ(QvFaultFailCall("*", n, MAPI_E_DISK_ERROR, QV_FAULT_ONCE), S_OK);
      }
      const HRESULT hr = view.ReadViewDescriptor(message.get());
      // Must be worked out before the reset below, which clears the counts it uses.
      const bool fired =
          allocations
              ? QvFaultCallCount("MAPIAllocateBuffer") + QvFaultCallCount("MAPIAllocateMore") >= n
              : QvFaultCallCount("*") >= n;
      QvFaultReset();
      if (!fired) {
        // The sweep reached past the last call or allocation of a read.
        EXPECT_GT(n, allocations ? 5u : 10u);
        // With no fault fired, the read must succeed in full. This also shows that the failed runs
        // before it left nothing behind in the reader.
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(Describe(view.Restriction()), whole);
        break;
      }
      const HRESULT injected = allocations ? MAPI_E_NOT_ENOUGH_MEMORY : MAPI_E_DISK_ERROR;
      EXPECT_TRUE(hr == injected || (allocations && hr == E_FAIL)) << n << " " << std::hex << hr;
      // The columns are there all together or not at all. They remain when the failure came later,
      // while the filter was being read.
      if (view.ColumnCount() != 0) {
        EXPECT_EQ(view.ColumnCount(), 2u) << n;
        EXPECT_EQ(view.Column(1).heading, "From") << n;
      }
      EXPECT_EQ(view.Restriction(), nullptr) << n;
    }
  }
}

TEST_F(ViewDescriptorTest, MissingStreamIsTheOpenError) {
  MapiPtr<IMessage> message;
  ASSERT_EQ(root->CreateMessage(nullptr, MAPI_ASSOCIATED, message.put()), S_OK);
  // Only the strings stream is written, so opening the descriptor is what fails, and its error
  // must come back unchanged instead of as damaged data.
  view_testing::WriteViewStream(message.get(), kStringsTag, "Subject\n");
  // Saved but kept open, because the same object is read next.
  ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  EXPECT_EQ(view.ReadViewDescriptor(message.get()), MAPI_E_NOT_FOUND);
  EXPECT_EQ(view.ColumnCount(), 0u);
}

}  // namespace
