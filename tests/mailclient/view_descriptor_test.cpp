// Views written by the client read back by the reader of the layout: the same columns, headings,
// sort, groups and filter, for filters of every restriction type, texts with quotes, binary
// values and named-property columns; and the views the layout cannot carry are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "view_descriptor_reader.h"
#include "views/view_descriptor_writer.h"

namespace qv::mailclient {
namespace {

using testing::Get32;
using testing::ReadView;
using testing::ReadViewStreams;

// A restriction tree built in MAPI memory, one block, as a view holds it.
class Tree {
 public:
  // The zeroed root is already a valid node, since RES_AND is 0: an AND without children. A case
  // that sets only the type therefore leaves null pointers and zero counts behind it.
  Tree() {
    void* root = nullptr;
    EXPECT_EQ(MAPIAllocateBuffer(sizeof(SRestriction), &root), S_OK);
    std::memset(root, 0, sizeof(SRestriction));
    root_.reset(static_cast<LPSRestriction>(root));
  }
  LPSRestriction root() { return root_.get(); }
  // Hands over the root together with everything chained to it. Nodes and values must be allocated
  // before this call, because More needs the root that the tree then no longer has.
  MapiBuffer<SRestriction> take() { return std::move(root_); }

  LPSRestriction Nodes(size_t count) {
    return static_cast<LPSRestriction>(More(sizeof(SRestriction) * count));
  }
  LPSPropValue Value(ULONG tag) {
    auto* value = static_cast<LPSPropValue>(More(sizeof(SPropValue)));
    value->ulPropTag = tag;
    return value;
  }
  // The text is copied with its terminator into the tree's memory, so the argument may be a
  // temporary.
  LPSPropValue Text(ULONG tag, const char* text) {
    LPSPropValue value = Value(tag);
    value->Value.lpszA = static_cast<LPSTR>(More(std::strlen(text) + 1));
    std::strcpy(value->Value.lpszA, text);
    return value;
  }
  // The length comes from the string object, so zero bytes inside the data are kept. The spare
  // byte avoids asking for an empty block when there is no data.
  LPSPropValue Bytes(ULONG tag, const std::string& bytes) {
    LPSPropValue value = Value(tag);
    value->Value.bin.cb = static_cast<ULONG>(bytes.size());
    value->Value.bin.lpb = static_cast<LPBYTE>(More(bytes.size() + 1));
    std::memcpy(value->Value.bin.lpb, bytes.data(), bytes.size());
    return value;
  }

  // Chained to the root block and zeroed; the tree is freed as a whole through the root.
  void* More(size_t size) {
    void* block = nullptr;
    EXPECT_EQ(MAPIAllocateMore(static_cast<ULONG>(size), root_.get(), &block), S_OK);
    std::memset(block, 0, size);
    return block;
  }

 private:
  MapiBuffer<SRestriction> root_;
};

std::string Hex(ULONG value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
  return text;
}

// Prints the tag and then only the union member that its type uses, so unused bytes of the union
// cannot make equal values look different. A text "Re:" under 0x0037001E becomes 0037001E='Re:'.
std::string DescribeValue(const SPropValue& value) {
  std::string text = Hex(value.ulPropTag) + "=";
  switch (PROP_TYPE(value.ulPropTag)) {
    case PT_STRING8:
      return text + "'" + value.Value.lpszA + "'";
    case PT_BINARY:
      return text + "bin:" +
             std::string(reinterpret_cast<const char*>(value.Value.bin.lpb), value.Value.bin.cb);
    case PT_I2:
      return text + std::to_string(value.Value.i);
    case PT_BOOLEAN:
      return text + std::to_string(value.Value.b);
    case PT_LONG:
    case PT_ERROR:
      return text + std::to_string(value.Value.l);
    case PT_R4:
      return text + std::to_string(value.Value.flt);
    default: {
      // Doubles, times and other types that reach this case are shown as their raw 64 bits. That
      // makes the comparison exact, where printing a double as decimal text would round it.
      uint64_t bits;
      std::memcpy(&bits, &value.Value, 8);
      return text + std::to_string(bits);
    }
  }
}

std::string DescribeValues(const SPropValue* values, ULONG count) {
  std::string text = "[";
  for (ULONG i = 0; i < count; ++i) text += (i ? "," : "") + DescribeValue(values[i]);
  return text + "]";
}

// The tree as text, every field the layout carries.
std::string Describe(const SRestriction& node) {
  // Joins the children with commas by calling Describe on each, so nesting shows as nested
  // brackets. With a count of 0 the list pointer is not touched, and an empty AND prints as
  // "AND()".
  const auto children = [](const SRestriction* list, ULONG count) {
    std::string text;
    for (ULONG i = 0; i < count; ++i) text += (i ? "," : "") + Describe(list[i]);
    return text;
  };
  const auto& r = node.res;
  switch (node.rt) {
    case RES_AND:
      return "AND(" + children(r.resAnd.lpRes, r.resAnd.cRes) + ")";
    case RES_OR:
      return "OR(" + children(r.resOr.lpRes, r.resOr.cRes) + ")";
    case RES_NOT:
      return "NOT(" + Describe(*r.resNot.lpRes) + ")";
    case RES_CONTENT:
      // One value is described without asking for a count, so lpProp must point to a value here
      // and in the property case below.
      return "CONTENT(" + Hex(r.resContent.ulFuzzyLevel) + "," + Hex(r.resContent.ulPropTag) + "," +
             DescribeValues(r.resContent.lpProp, 1) + ")";
    case RES_PROPERTY:
      return "PROPERTY(" + std::to_string(r.resProperty.relop) + "," +
             Hex(r.resProperty.ulPropTag) + "," + DescribeValues(r.resProperty.lpProp, 1) + ")";
    case RES_COMPAREPROPS:
      return "COMPARE(" + std::to_string(r.resCompareProps.relop) + "," +
             Hex(r.resCompareProps.ulPropTag1) + "," + Hex(r.resCompareProps.ulPropTag2) + ")";
    case RES_BITMASK:
      return "BITMASK(" + std::to_string(r.resBitMask.relBMR) + "," + Hex(r.resBitMask.ulPropTag) +
             "," + Hex(r.resBitMask.ulMask) + ")";
    case RES_SIZE:
      return "SIZE(" + std::to_string(r.resSize.relop) + "," + Hex(r.resSize.ulPropTag) + "," +
             std::to_string(r.resSize.cb) + ")";
    case RES_EXIST:
      return "EXIST(" + Hex(r.resExist.ulPropTag) + ")";
    case RES_SUBRESTRICTION:
      return "SUB(" + Hex(r.resSub.ulSubObject) + "," + Describe(*r.resSub.lpRes) + ")";
    case RES_COMMENT:
      return "COMMENT(" + DescribeValues(r.resComment.lpProp, r.resComment.cValues) + "," +
             Describe(*r.resComment.lpRes) + ")";
    default:
      return "?" + std::to_string(node.rt);
  }
}

// Writes the view, reads it back and checks the header and columns against it; the filter is
// left to the caller.
ReadView RoundTrip(const FolderView& view) {
  ViewStreams streams;
  EXPECT_EQ(WriteViewStreams(view, &streams), S_OK);
  // The strings stream is either empty or ends with a line feed, because each text is closed by
  // one; a carriage return would become part of the text when it is read back.
  EXPECT_TRUE(streams.strings.empty() || streams.strings.back() == '\n');
  EXPECT_EQ(streams.strings.find('\r'), std::string::npos);
  ReadView read;
  HRESULT hr = ReadViewStreams(streams.descriptor, streams.strings, &read);
  // Without a filter the descriptor ends after the columns and the reader answers 1, which is a
  // success code but not S_OK.
  EXPECT_EQ(hr, view.filter ? S_OK : 1);
  EXPECT_EQ(Get32(read.header, 20), view.columns.size());
  EXPECT_EQ(Get32(read.header, 24), view.sort_column);
  EXPECT_EQ(Get32(read.header, 28), view.group_descending.size());
  // A set bit means ascending, the reverse of the flag in the view. For {false, true, true} only
  // level 0 runs ascending, so the word is 1.
  uint32_t directions = 0;
  for (size_t k = 0; k < view.group_descending.size(); ++k) {
    if (!view.group_descending[k]) directions |= 1u << k;
  }
  EXPECT_EQ(Get32(read.header, 32), directions);
  EXPECT_EQ(read.columns.size(), view.columns.size());
  // Bounded by both sizes because the EXPECT above records a wrong count without stopping, and
  // indexing the shorter list would then run past its end.
  for (size_t i = 0; i < read.columns.size() && i < view.columns.size(); ++i) {
    const ViewColumn& want = view.columns[i];
    const testing::ReadColumn& got = read.columns[i];
    EXPECT_EQ(Get32(got.fixed, 0), want.tag) << i;
    // The width is a signed 16-bit number in the low half of the word. A width of -30 is stored as
    // 0xFFE2, and the cast to SHORT brings the sign back.
    EXPECT_EQ(static_cast<SHORT>(Get32(got.fixed, 4) & 0xFFFF), want.width) << i;
    // The flag word at offset 12 holds 0x0008 for a width in characters, 0x0040 for a descending
    // column and 0x1000 for a named property.
    uint32_t flags = Get32(got.fixed, 12);
    EXPECT_EQ((flags & 0x0008) != 0, want.width_in_characters) << i;
    EXPECT_EQ((flags & 0x0040) != 0, want.descending) << i;
    EXPECT_EQ((flags & 0x1000) != 0, want.named) << i;
    EXPECT_EQ(got.heading, want.heading) << i;
    // A named column has its set compared as 16 raw bytes. Offset 28 tells the kind of name: 1
    // means the text after the record, otherwise the number at offset 32 is the name.
    if (want.named) {
      EXPECT_EQ(got.property_set,
                std::string(reinterpret_cast<const char*>(&want.name.property_set), 16));
      EXPECT_EQ(Get32(got.fixed, 28) == 1, want.name.is_string) << i;
      if (want.name.is_string) {
        EXPECT_EQ(got.name, want.name.name) << i;
      } else {
        EXPECT_EQ(Get32(got.fixed, 32), want.name.id) << i;
      }
    }
  }
  return read;
}

// PS_PUBLIC_STRINGS-like and a made-up set, written in their little-endian form.
constexpr GUID kSetA = {
    0x00020329, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// No two bytes are alike, so a field written in the wrong byte order cannot pass by chance.
constexpr GUID kSetB = {
    0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// Covers the three shapes a column record can take: without a name, named by text and named by
// number. It first makes the round trip and then checks byte offsets directly, since a writer and
// a reader that shared the same mistake would still agree with each other.
TEST(ViewDescriptor, ColumnsSortAndGroupsWithNamedPropertyColumns) {
  FolderView view;
  view.columns.push_back({0x00170003, 2, true, false, false, {}, "!"});
  view.columns.push_back({0x0C1A001E, 160, false, false, false, {}, "From \"the\" sender"});
  view.columns.push_back(
      {0x8001001E, -30, true, true, true, {kSetA, true, 0, "ProjectCode"}, "Project Code"});
  // Named by the number 0x8233 and given no heading, so it has neither name bytes in the
  // descriptor nor text in the strings.
  view.columns.push_back({0x80020005, 80, false, false, true, {kSetB, false, 0x8233, ""}, ""});
  view.columns.push_back({0x0E060040, 120, false, true, false, {}, "Received"});
  view.sort_column = 4;
  // Three group levels with mixed directions, of which only the first runs ascending, so an
  // inverted or shifted direction word shows up in RoundTrip.
  view.group_descending = {false, true, true};
  ReadView read = RoundTrip(view);
  EXPECT_EQ(read.filter, nullptr);  // the stream ends after the columns: no filter

  // The name's bytes and identifier sit exactly where the layout has them.
  ViewStreams streams;
  ASSERT_EQ(WriteViewStreams(view, &streams), S_OK);
  // The empty line belongs to the fourth column. A column without a heading must still use up a
  // line, or "Received" would be read as the heading of the column before it.
  EXPECT_EQ(streams.strings, "!\nFrom \"the\" sender\nProject Code\n\nReceived\n");
  // The header takes 60 bytes and the two plain columns 36 each, so the third record starts at
  // 132.
  size_t third = 60 + 36 + 36;
  // The property set follows the 36-byte record, and its first field 0x00020329 is stored low byte
  // first.
  EXPECT_EQ(streams.descriptor.substr(third + 36, 4), std::string("\x29\x03\x02\x00", 4));
  // The length after the set counts the 11 letters of "ProjectCode" without a terminator.
  EXPECT_EQ(Get32(streams.descriptor, third + 36 + 16), 11u);
  EXPECT_EQ(streams.descriptor.substr(third + 36 + 20, 11), "ProjectCode");
  // The third column takes 36 bytes for its record, 16 for the set, 4 for the length and 11 for
  // the name, so the fourth starts at 132 + 67 = 199, with no padding to an even boundary.
  size_t fourth = third + 36 + 16 + 4 + 11;
  EXPECT_EQ(Get32(streams.descriptor, fourth + 32), 0x8233u);
  EXPECT_EQ(streams.descriptor.substr(fourth + 36, 16),
            std::string("\x78\x56\x34\x12\xBC\x9A\xF0\xDE\x01\x23\x45\x67\x89\xAB\xCD\xEF", 16));
  // The fourth column adds only its record and set, the fifth only its record: 199 + 36 + 16 + 36
  // = 287 bytes. Nothing follows them when there is no filter.
  EXPECT_EQ(streams.descriptor.size(), fourth + 36 + 16 + 36);
}

// Each case builds a tree, and its text form before writing is compared with the text form of what
// was read back, so the two trees may lie in different memory and still match.
TEST(ViewDescriptor, EveryRestrictionTypeReadsBackTheSame) {
  struct Case {
    const char* name;
    std::function<void(Tree&, LPSRestriction)> build;
  };
  const Case cases[] = {
      {"property with quotes",
       [](Tree& t, LPSRestriction r) {
         r->rt = RES_PROPERTY;
         r->res.resProperty = {RELOP_EQ, 0x0037001E, t.Text(0x0037001E, "say \"hi\" 'there'")};
       }},
      {"content with binary",
       [](Tree& t, LPSRestriction r) {
         r->rt = RES_CONTENT;
         // The binary contains a zero and a line feed. Both must come through, because binary
         // values are stored by length in the descriptor and not as lines of the strings stream.
         // The explicit length 4 keeps the literal from ending at its first byte.
         r->res.resContent = {FL_SUBSTRING | FL_IGNORECASE, 0x00710102,
                              t.Bytes(0x00710102, std::string("\x00\x0A\xFF\x01", 4))};
       }},
      {"compare props",
       [](Tree&, LPSRestriction r) {
         r->rt = RES_COMPAREPROPS;
         r->res.resCompareProps = {RELOP_GE, 0x0E060040, 0x00390040};
       }},
      {"bitmask",
       [](Tree&, LPSRestriction r) {
         r->rt = RES_BITMASK;
         r->res.resBitMask = {BMR_NEZ, 0x0E070003, 0x00000001};
       }},
      {"size",
       [](Tree&, LPSRestriction r) {
         r->rt = RES_SIZE;
         r->res.resSize = {RELOP_GT, 0x1000001E, 4096};
       }},
      {"exist",
       [](Tree&, LPSRestriction r) {
         r->rt = RES_EXIST;
         // Only the tag in the middle counts; the fields around it are reserved, and Describe
         // leaves them out.
         r->res.resExist = {0, 0x0E1B000B, 0};
       }},
      {"and, or and not of scalars",
       [](Tree& t, LPSRestriction r) {
         r->rt = RES_AND;
         // Two levels below the root hold values of different types, which shows that the reader
         // finds its place again after each child and after each value.
         LPSRestriction two = t.Nodes(2);
         r->res.resAnd = {2, two};
         two[0].rt = RES_OR;
         LPSRestriction three = t.Nodes(3);
         two[0].res.resOr = {3, three};
         LPSPropValue value = t.Value(0x00170003);
         // A negative number, to show that the sign survives the raw copy of the value.
         value->Value.l = -2;
         three[0].rt = RES_PROPERTY;
         three[0].res.resProperty = {RELOP_NE, 0x00170003, value};
         value = t.Value(0x0E060040);
         // The low half comes first, so as one number the time is 0x01D3F00D89ABCDEF. Different
         // halves reveal a swap.
         value->Value.ft = {0x89ABCDEF, 0x01D3F00D};
         three[1].rt = RES_PROPERTY;
         three[1].res.resProperty = {RELOP_LT, 0x0E060040, value};
         value = t.Value(0x0057000B);
         value->Value.b = 1;
         three[2].rt = RES_PROPERTY;
         three[2].res.resProperty = {RELOP_EQ, 0x0057000B, value};
         two[1].rt = RES_NOT;
         LPSRestriction inner = t.Nodes(1);
         // The first member is reserved and the second is the child.
         two[1].res.resNot = {0, inner};
         value = t.Value(0x00060005);
         // Describe shows this as raw bits, so the double must come back bit for bit.
         value->Value.dbl = 2.5;
         inner->rt = RES_PROPERTY;
         inner->res.resProperty = {RELOP_LE, 0x00060005, value};
       }},
      {"empty and",
       [](Tree&, LPSRestriction r) {
         r->rt = RES_AND;
         // No children and a null list: the node must be written with a count of 0 and read back
         // without touching a child.
         r->res.resAnd = {0, nullptr};
       }},
      {"sub-restriction on recipients",
       [](Tree& t, LPSRestriction r) {
         r->rt = RES_SUBRESTRICTION;
         LPSRestriction inner = t.Nodes(1);
         r->res.resSub = {0x0E12000D, inner};
         inner->rt = RES_CONTENT;
         inner->res.resContent = {FL_SUBSTRING, 0x3001001E, t.Text(0x3001001E, "Smith")};
       }},
      {"comment with its values and a restriction",
       [](Tree& t, LPSRestriction r) {
         r->rt = RES_COMMENT;
         auto* two = static_cast<LPSPropValue>(t.More(2 * sizeof(SPropValue)));
         // Copies the value structures but not the text and bytes they point to. Those blocks
         // belong to the tree's root, so the copied pointers stay valid as long as the tree does.
         two[0] = *t.Text(0x6000001E, "note \"quoted\"");
         // This literal has no zero byte inside, so the string made from it holds both bytes
         // without an explicit length.
         two[1] = *t.Bytes(0x60010102, "\x01\x02");
         LPSRestriction inner = t.Nodes(1);
         inner->rt = RES_PROPERTY;
         inner->res.resProperty = {RELOP_EQ, 0x0037001E, t.Text(0x0037001E, "after comment")};
         r->res.resComment = {2, inner, two};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    c.build(tree, tree.root());
    FolderView view;
    view.columns.push_back({0x0037001E, 200, false, false, false, {}, "Subject"});
    view.sort_column = 0;
    // Taken before the filter is moved out, because root() is null after take().
    std::string expected = Describe(*tree.root());
    view.filter = tree.take();
    ReadView read = RoundTrip(view);
    // Stops this test if the filter is missing, since the next line dereferences it.
    ASSERT_NE(read.filter, nullptr);
    EXPECT_EQ(Describe(*read.filter), expected);
  }
}

// Each case spoils one thing in an otherwise plain view with one column, so the expected code can
// be tied to that one thing. Texts with a line feed are refused because a reader would take them
// for two lines and give each later text to the wrong owner.
TEST(ViewDescriptor, ViewsTheLayoutCannotCarryAreRefused) {
  struct Case {
    const char* name;
    HRESULT expected;
    std::function<void(FolderView&, Tree&, LPSRestriction)> build;
  };
  const Case cases[] = {
      {"heading with a line feed", MAPI_E_INVALID_PARAMETER,
       [](FolderView& v, Tree&, LPSRestriction) { v.columns[0].heading = "two\nlines"; }},
      {"string value with a line feed", MAPI_E_INVALID_PARAMETER,
       [](FolderView&, Tree& t, LPSRestriction r) {
         r->rt = RES_PROPERTY;
         r->res.resProperty = {RELOP_EQ, 0x0037001E, t.Text(0x0037001E, "a\nb")};
       }},
      {"unicode value", MAPI_E_BAD_VALUE,
       [](FolderView&, Tree& t, LPSRestriction r) {
         r->rt = RES_PROPERTY;
         // The type in the low half of the tag, 0x001F, is Unicode text. The value itself stays
         // zeroed, so the refusal has to come without reading any text.
         r->res.resProperty = {RELOP_EQ, 0x0037001F, t.Value(0x0037001F)};
       }},
      {"unknown restriction type", MAPI_E_BAD_VALUE,
       [](FolderView&, Tree&, LPSRestriction r) { r->rt = 11; }},
      {"comment without values", MAPI_E_INVALID_PARAMETER,
       [](FolderView&, Tree& t, LPSRestriction r) {
         r->rt = RES_COMMENT;
         LPSRestriction inner = t.Nodes(1);
         inner->rt = RES_EXIST;
         // The child is present, so the missing values are what this case is about.
         r->res.resComment = {0, inner, nullptr};
       }},
      {"not without its restriction", MAPI_E_INVALID_PARAMETER,
       [](FolderView&, Tree&, LPSRestriction r) { r->rt = RES_NOT; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderView view;
    view.columns.push_back({0x0037001E, 200, false, false, false, {}, "Subject"});
    Tree tree;
    // The starting filter is a plain EXIST, which cases that only change the view keep. A case
    // that changes just the type to NOT leaves the child pointer null, because the tree's memory
    // was zeroed.
    tree.root()->rt = RES_EXIST;
    c.build(view, tree, tree.root());
    view.filter = tree.take();
    // Filled beforehand, so the checks below prove that a refusal empties both streams rather than
    // leaving old or half-written content in them.
    ViewStreams streams{"old", "old"};
    EXPECT_EQ(WriteViewStreams(view, &streams), c.expected);
    EXPECT_TRUE(streams.descriptor.empty());
    EXPECT_TRUE(streams.strings.empty());
  }
}

// A chain of 5000 NOT nodes around one EXIST must give MAPI_E_TOO_COMPLEX. The chain is built with
// a loop and is not passed to Describe, which calls itself once for each level.
TEST(ViewDescriptor, DeeplyNestedFiltersAreRefusedNotOverflowed) {
  Tree tree;
  LPSRestriction node = tree.root();
  for (int depth = 0; depth < 5000; ++depth) {
    node->rt = RES_NOT;
    node->res.resNot.lpRes = tree.Nodes(1);
    // Moves down to the new child, so each round wraps the rest of the chain in one more NOT and
    // the last node is left for the EXIST.
    node = node->res.resNot.lpRes;
  }
  node->rt = RES_EXIST;
  FolderView view;
  view.filter = tree.take();
  ViewStreams streams;
  EXPECT_EQ(WriteViewStreams(view, &streams), MAPI_E_TOO_COMPLEX);
}

}  // namespace
}  // namespace qv::mailclient
