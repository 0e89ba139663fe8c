/*
 * Checks ReadChooserRow on hand-built rows, without a MAPI session. Small lambdas make one
 * property value each, a table of cases combines them into three-column rows, and a loop compares
 * the result with what each case expects. A row with too few columns is tried separately at the
 * end.
 */
#include "driver/chooser_node.h"

#include <gtest/gtest.h>

namespace {

// Rows whose entry identifier or display name is missing or of another type are skipped.
TEST(ReadChooserRow, TakesOnlyRowsWithAnIdentifierAndAName) {
  BYTE id[] = {1, 2, 3};
  char name[] = "Inbox";
  // The pointer is set whatever the size, so Binary(0) is refused for its zero length and not for
  // a null pointer.
  auto Binary = [&](ULONG size) {
    SPropValue v{};
    v.ulPropTag = PR_ENTRYID;
    v.Value.bin.cb = size;
    v.Value.bin.lpb = id;
    return v;
  };
  auto Text = [&]() {
    SPropValue v{};
    v.ulPropTag = PR_DISPLAY_NAME_A;
    v.Value.lpszA = name;
    return v;
  };
  // MAPI marks a column that a row cannot supply by keeping the property's id and changing its
  // type to PT_ERROR.
  auto Error = [](ULONG tag) {
    SPropValue v{};
    v.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
    v.Value.err = MAPI_E_NOT_FOUND;
    return v;
  };
  // Forces the type to PT_LONG under the given id, which makes a mistyped value out of any tag
  // that is not itself PT_LONG.
  auto Long = [](ULONG tag, LONG value) {
    SPropValue v{};
    v.ulPropTag = PROP_TAG(PT_LONG, PROP_ID(tag));
    v.Value.l = value;
    return v;
  };
  SPropValue subfolders{};
  subfolders.ulPropTag = PR_SUBFOLDERS;
  subfolders.Value.b = 1;
  struct Case {
    const char* what;
    SPropValue values[3];
    ULONG thirdType;
    bool taken;
    bool flagKnown;
    ULONG flag;
  };
  const Case kCases[] = {
      {"a folder row", {Binary(3), Text(), subfolders}, PT_BOOLEAN, true, true, 1},
      {"a container row", {Binary(3), Text(), Long(PR_DISPLAY_TYPE, 5)}, PT_LONG, true, true, 5},
      {"a flag of another type",
       {Binary(3), Text(), Long(PR_SUBFOLDERS, 1)},
       PT_BOOLEAN,
       true,
       false,
       0},
      {"a missing flag", {Binary(3), Text(), Error(PR_SUBFOLDERS)}, PT_BOOLEAN, true, false, 0},
      {"an empty identifier", {Binary(0), Text(), subfolders}, PT_BOOLEAN, false, false, 0},
      {"a missing identifier",
       {Error(PR_ENTRYID), Text(), subfolders},
       PT_BOOLEAN,
       false,
       false,
       0},
      {"an identifier of another type",
       {Long(PR_ENTRYID, 7), Text(), subfolders},
       PT_BOOLEAN,
       false,
       false,
       0},
      {"a missing name",
       {Binary(3), Error(PR_DISPLAY_NAME_A), subfolders},
       PT_BOOLEAN,
       false,
       false,
       0},
      {"a name of another type",
       {Binary(3), Long(PR_DISPLAY_NAME_A, 7), subfolders},
       PT_BOOLEAN,
       false,
       false,
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SRow row{};
    row.cValues = 3;
    row.lpProps = const_cast<LPSPropValue>(c.values);
    ChooserRow out;
    // An assertion and not an expectation, because the checks after it dereference out.entryId,
    // which is null for a refused row.
    ASSERT_EQ(ReadChooserRow(row, c.thirdType, out), c.taken);
    if (!c.taken) {
      EXPECT_EQ(out.entryId, nullptr);
      EXPECT_EQ(out.displayName, nullptr);
      continue;
    }
    EXPECT_EQ(out.entryId->cb, 3u);
    EXPECT_STREQ(out.displayName, "Inbox");
    EXPECT_EQ(out.flagKnown, c.flagKnown);
    EXPECT_EQ(out.flag, c.flag);
  }
  // Identifier and name are both valid here, so the column count alone causes the refusal.
  SRow shortRow{};
  shortRow.cValues = 2;
  SPropValue two[2] = {Binary(3), Text()};
  shortRow.lpProps = two;
  ChooserRow out;
  EXPECT_FALSE(ReadChooserRow(shortRow, PT_BOOLEAN, out));
}

}  // namespace
