// A view's filter made into a selection formula selects the rows the view selects: for every
// restriction the conversion translates exactly, the formula run by qvreport (the report engine
// over the driver) on a real folder selects exactly the messages that the MAPI stand-in selects
// with the restriction itself; for the shapes the formula can only widen (loose text matching,
// recipients, left-out conditions) the engine's rows contain the view's.
//
// The folder is tests/extension/fixtures/view_filters.json: seven messages with senders and
// their search keys, recipients on two containers of the address book's search path, a form
// with currency, double and 64-bit fields, flags and times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "extension/view/search_key_resolver.h"
#include "extension/view/selection_formula.h"
#include "extension/view/testing/restriction_tree.h"
#include "mapi/table_cursor.h"
#include "mapi/testing/store_fixture.h"
#include "report_cli_harness.h"
#include "temp_home.h"

namespace {

using testing_formula::RestrictionTree;
using Subjects = std::set<std::string>;

// The zone both this process and qvreport run in: times are written in it and read back in it.
constexpr char kZone[] = "EST5";

// MAPI property tags: the high word is the property's id and the low word the type of its value.
// The type decides which member of SPropValue's union a condition has to fill, such as lpszA for
// 001E or ft for 0040.
constexpr ULONG kSubject = 0x0037001E;
constexpr ULONG kImportance = 0x00170003;
constexpr ULONG kFlags = 0x0E070003;
constexpr ULONG kAttachment = 0x0E1B000B;
constexpr ULONG kReceived = 0x0E060040;
constexpr ULONG kBody = 0x1000001E;
constexpr ULONG kSenderAddress = 0x0065001E;
constexpr ULONG kSenderKey = 0x003B0102;
constexpr ULONG kRecipientKey = 0x300B0102;
// Stands for a property that the conversion cannot translate; the combination cases use it to see
// what happens to the conditions around it.
constexpr ULONG kUnknown = 0x6666001E;

// The file is read from the source tree, so the test does not depend on the directory it is
// started in. A file that cannot be opened gives an empty text, not an error at this point.
std::string ReadFixture() {
  std::ifstream in(qv::testing::SourceDir() / "tests/extension/fixtures/view_filters.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A search key as the client keeps it: upper case, terminated.
std::string Key(const std::string& text) { return text + std::string(1, '\0'); }

// Runs one restriction along two paths. ViewRows gives it to the store's own table, while Check
// turns it into a formula and EngineRows hands that to qvreport in a separate process. Both return
// the subjects found, so messages are told apart by subject alone and two with the same subject
// would count as one.
class FormulaEquivalenceTest : public testing_store::DescribedStoreFixture {
 protected:
  // The pointer stays good as long as the fixture object, because description_ is filled at
  // construction and not changed afterwards.
  const char* Description() const override { return description_.c_str(); }

  void SetUp() override {
    // Set before anything converts a time. EngineRows gives the child the same zone; with two
    // different zones a formula's local times would name other instants than the restriction's.
    setenv("TZ", kZone, 1);
    DescribedStoreFixture::SetUp();
    // A failed ASSERT in the base class's SetUp only leaves that function, so it is checked here
    // before the store and the root folder are used.
    ASSERT_FALSE(HasFatalFailure());
    // The holder starts as the root folder; the next call looks for "Inbox" below it and leaves
    // the folder found in the same holder.
    inbox_ = root.Share();
    ASSERT_EQ(OpenSubfolderByName(store.get(), inbox_, "Inbox"), S_OK);
    // The report table's fields, as the extension builds them for the folder it holds.
    table_.AttachFolder(inbox_.get(), "Inbox");
    // The forms come before BuildFields, so that the fields Amount, Score and Units exist when
    // TagOf looks for them.
    ASSERT_EQ(table_.CollectForms(formManager.get()), S_OK);
    table_.BuildFields();
    // The resolver belongs to the process and not to this fixture. It needs the address book to
    // find the person behind a search key in the sender and recipient cases.
    ProcessSearchKeyResolver().Attach(addressBook.get());
  }

  void TearDown() override {
    // Detached first, so that the process-wide resolver does not keep an address book whose
    // fixture is being taken down.
    ProcessSearchKeyResolver().Detach();
    DescribedStoreFixture::TearDown();
  }

  // The tag of a report field, as the table source carries it.
  ULONG TagOf(const std::string& name) {
    // A field that is missing fails the test and gives tag 0, but the caller carries on, so the
    // failure message here is the one to read first.
    for (const auto& field : table_.fields)
      if (field->name == name) return field->PropertyTag();
    ADD_FAILURE() << "no field " << name;
    return 0;
  }

  // The subjects of the messages the store selects with `restriction`.
  Subjects ViewRows(const SRestriction& restriction) {
    MapiTableCursor cursor;
    // The subject is the only column, which is why lpProps[0] is read below without a search.
    // Every message of the fixture therefore needs a subject.
    SPropTagArray columns{1, {kSubject}};
    EXPECT_TRUE(cursor.OpenContentsTable(inbox_.get()));
    EXPECT_TRUE(cursor.Prepare(&columns, &restriction, nullptr)) << std::hex << cursor.LastResult();
    Subjects subjects;
    while (const SRow* row = cursor.NextRow()) subjects.insert(row->lpProps[0].Value.lpszA);
    return subjects;
  }

  // The subjects of the rows qvreport selects with `formula` (every row for an empty one).
  Subjects EngineRows(const std::string& formula) {
    std::vector<std::string> arguments = {
        "query",    "--profile", "Fixture",  "--table", "Personal Folders@Inbox",
        "--fields", "Subject",   "--format", "json"};
    // An empty formula means no condition at all, so the option is left out and qvreport returns
    // every row.
    if (!formula.empty()) {
      arguments.push_back("--where");
      arguments.push_back(formula);
    }
    qv::testing::ProgramRun run =
        qv::testing::RunProgram("qvreport", arguments, {std::string("TZ=") + kZone});
    EXPECT_EQ(run.exitCode, 0) << run.err << "\n" << formula;
    Subjects subjects;
    // With exceptions switched off, output that is not JSON comes back as a discarded value. That,
    // or a document without rows, gives an empty set.
    nlohmann::json document = nlohmann::json::parse(run.out, nullptr, false);
    if (document.is_discarded() || !document.contains("rows")) return subjects;
    for (const auto& row : document["rows"]) subjects.insert(row["Subject"].get<std::string>());
    return subjects;
  }

  // kExact: the same rows; kWider: a formula whose rows contain the view's; kLeftOut: no
  // formula at all (every row), and the caller is told.
  enum Expect { kExact, kWider, kLeftOut };
  struct Case {
    const char* what;
    // Builds the restriction in the tree it is given. Check calls it twice, so it must describe
    // the same condition each time.
    std::function<SRestriction(RestrictionTree&)> make;
    Expect expect;
  };

  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      // The store and the conversion each get a restriction from a tree of their own, so neither
      // can be affected by what the other does with it. Both trees live until the case is
      // finished.
      RestrictionTree viewTree, formulaTree;
      Subjects view = ViewRows(c.make(viewTree));
      SRestriction filter = c.make(formulaTree);
      bool selectsMore = false;
      std::optional<std::string> formula =
          BuildSelectionFormula(&filter, table_, "Inbox", selectsMore);
      // No value would mean that the conversion gave up; an empty text is a valid answer that
      // selects every row. A failure here leaves Check and skips the remaining cases.
      ASSERT_TRUE(formula.has_value()) << c.what;
      Subjects engine = EngineRows(*formula);
      if (c.expect == kExact) {
        EXPECT_EQ(engine, view) << c.what << "\n" << *formula;
        EXPECT_FALSE(selectsMore) << c.what;
        continue;
      }
      // std::includes needs both ranges sorted, which std::set guarantees. Extra rows of the
      // engine are allowed, but a row of the view that the engine lacks is a failure.
      EXPECT_TRUE(std::includes(engine.begin(), engine.end(), view.begin(), view.end()))
          << c.what << "\n"
          << *formula;
      if (c.expect == kWider) {
        // A formula must exist, but selectsMore is not checked: a looser formula can leave it
        // false, as the last test shows for a recipient.
        EXPECT_NE(*formula, "") << c.what;
      } else {
        EXPECT_EQ(*formula, "") << c.what;
        EXPECT_TRUE(selectsMore) << c.what;
      }
    }
  }

  std::string description_ = ReadFixture();
  MapiPtr<IMAPIFolder> inbox_;
  MapiTableSource table_;
};

// The value carries the same tag as the condition, so its type fits the property it is compared
// with.
SRestriction Text(RestrictionTree& t, ULONG relop, ULONG tag, const char* text) {
  return t.Property(relop, tag, t.Text(tag, text));
}
SRestriction Long(RestrictionTree& t, ULONG relop, ULONG tag, LONG value) {
  return t.Property(relop, tag, t.Long(tag, value));
}
// The fuzzy level joins a kind of match (whole, piece or start) with flags such as FL_IGNORECASE.
SRestriction Content(RestrictionTree& t, ULONG fuzzy, ULONG tag, const char* text) {
  return t.Content(fuzzy, tag, t.Text(tag, text));
}

TEST_F(FormulaEquivalenceTest, ContentConditions) {
  // Case has to count where FL_IGNORECASE is absent: the piece "report" must not find "Re:
  // Quarterly REPORT" or "Report card", while "REPORT" in any case finds both. The text with
  // quotes checks that quotes inside a value do not end the formula's own text early.
  Check({
      {"whole subject", [](auto& t) { return Content(t, FL_FULLSTRING, kSubject, "Budget"); },
       kExact},
      {"whole subject, any case",
       [](auto& t) { return Content(t, FL_FULLSTRING | FL_IGNORECASE, kSubject, "BUDGET"); },
       kExact},
      {"piece of the subject", [](auto& t) { return Content(t, FL_SUBSTRING, kSubject, "report"); },
       kExact},
      {"piece, any case",
       [](auto& t) { return Content(t, FL_SUBSTRING | FL_IGNORECASE, kSubject, "REPORT"); },
       kExact},
      {"start", [](auto& t) { return Content(t, FL_PREFIX, kSubject, "Re"); }, kExact},
      {"start, any case",
       [](auto& t) { return Content(t, FL_PREFIX | FL_IGNORECASE, kSubject, "bud"); }, kExact},
      {"whole, 0x00040000", [](auto& t) { return Content(t, 0x00040000, kSubject, "budget"); },
       kWider},
      {"loose piece", [](auto& t) { return Content(t, FL_SUBSTRING | FL_LOOSE, kSubject, "RT"); },
       kWider},
      {"ignoring diacritics",
       [](auto& t) { return Content(t, FL_SUBSTRING | FL_IGNORENONSPACE, kSubject, "rt"); },
       kWider},
      {"exactly 0x00020000", [](auto& t) { return Content(t, 0x00020000, kSubject, "Budget"); },
       kLeftOut},
      {"text with quotes", [](auto& t) { return Content(t, FL_SUBSTRING, kSubject, "\"Alpha\""); },
       kExact},
      {"memo text", [](auto& t) { return Content(t, FL_SUBSTRING | FL_IGNORECASE, kBody, "noon"); },
       kExact},
  });
}

TEST_F(FormulaEquivalenceTest, PropertyConditions) {
  // A MAPI currency counts ten-thousandths, so 5 means 0.0005 and -12344 means -1.2344. A formula
  // that kept only two decimals would compare with another amount.
  auto currency = [this](RestrictionTree& t, ULONG relop, LONGLONG value) {
    SPropValue v{};
    v.ulPropTag = TagOf("Amount");
    v.Value.cur.int64 = value;
    return t.Property(relop, v.ulPropTag, t.Value(v));
  };
  // 0.1 has no exact binary form, so a formula that wrote it with too few or rounded digits could
  // name a different double.
  auto real = [this](RestrictionTree& t, ULONG relop, double value) {
    SPropValue v{};
    v.ulPropTag = TagOf("Score");
    v.Value.dbl = value;
    return t.Property(relop, v.ulPropTag, t.Value(v));
  };
  // 5000000000 does not fit in 32 bits, so a value cut to that size on the way would show up as
  // other rows.
  auto units = [this](RestrictionTree& t, ULONG relop, LONGLONG value) {
    SPropValue v{};
    v.ulPropTag = TagOf("Units");
    v.Value.li.QuadPart = value;
    return t.Property(relop, v.ulPropTag, t.Value(v));
  };
  // A FILETIME counts steps of 100 nanoseconds in two 32-bit halves: the first cast keeps the low
  // half, the shift gives the high one. One second is 10000000 steps, so the 5000000 used below is
  // half a second.
  auto received = [](RestrictionTree& t, ULONG relop, unsigned long long ticks) {
    SPropValue v{};
    v.ulPropTag = kReceived;
    v.Value.ft = FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    return t.Property(relop, kReceived, t.Value(v));
  };
  // Local midnight, and the very second one message arrived.
  const unsigned long long march5 = qv::testing::TicksOfUtc(2024, 3, 5, 5, 0, 0);
  // EST5 is five hours behind UTC and has no summer time: 05:00 UTC on 5 March is local midnight,
  // and 10:00 UTC on 2 March is 05:00 local.
  const unsigned long long march2 = qv::testing::TicksOfUtc(2024, 3, 2, 10, 0, 0);
  std::vector<Case> cases;
  // Seven kinds of value with six comparisons each, 42 exact cases. The lambdas run later, inside
  // Check, so they copy relop and the helpers instead of referring to the loop's variable.
  for (ULONG relop : {RELOP_LT, RELOP_LE, RELOP_GT, RELOP_GE, RELOP_EQ, RELOP_NE}) {
    cases.push_back(
        {"importance", [relop](auto& t) { return Long(t, relop, kImportance, 1); }, kExact});
    cases.push_back({"subject, any case",
                     [relop](auto& t) { return Text(t, relop, kSubject, "BUDGET"); }, kExact});
    cases.push_back({"received, local midnight",
                     [relop, received, march5](auto& t) { return received(t, relop, march5); },
                     kExact});
    cases.push_back({"received, to the second",
                     [relop, received, march2](auto& t) { return received(t, relop, march2); },
                     kExact});
    cases.push_back(
        {"currency", [relop, currency](auto& t) { return currency(t, relop, 5); }, kExact});
    cases.push_back({"double", [relop, real](auto& t) { return real(t, relop, 0.1); }, kExact});
    cases.push_back(
        {"64-bit", [relop, units](auto& t) { return units(t, relop, 5000000000LL); }, kExact});
  }
  // Half a second after a message arrived: the formula names whole seconds.
  cases.push_back({"received before a fraction of a second",
                   [received, march2](auto& t) { return received(t, RELOP_LT, march2 + 5000000); },
                   kWider});
  // The bound is 09:59:59.5 UTC, and the message of 10:00:00 lies after it. A strict comparison
  // with 10:00:00 would lose that message, so rounding may only add rows.
  cases.push_back({"received after a fraction of a second",
                   [received, march2](auto& t) { return received(t, RELOP_GT, march2 - 5000000); },
                   kWider});
  // No whole second equals this time, and naming a neighbouring one would select by a different
  // condition, so nothing is written and the caller is told.
  cases.push_back({"received at a fraction of a second",
                   [received, march2](auto& t) { return received(t, RELOP_EQ, march2 + 5000000); },
                   kLeftOut});
  cases.push_back({"currency below zero",
                   [currency](auto& t) { return currency(t, RELOP_LT, -12344); }, kExact});
  cases.push_back({"double, large", [real](auto& t) { return real(t, RELOP_GE, 1e20); }, kExact});
  cases.push_back(
      {"64-bit, negative", [units](auto& t) { return units(t, RELOP_EQ, -5000000000LL); }, kExact});
  cases.push_back({"attachment",
                   [](auto& t) {
                     SPropValue v{};
                     v.ulPropTag = kAttachment;
                     v.Value.b = 1;
                     return t.Property(RELOP_EQ, kAttachment, t.Value(v));
                   },
                   kExact});
  // A regular expression has no counterpart in the formula, so the condition is left out entirely.
  cases.push_back({"regular expression",
                   [](auto& t) { return Text(t, RELOP_RE, kSubject, "^B.d"); }, kLeftOut});
  Check(cases);
}

TEST_F(FormulaEquivalenceTest, BitMasksAndExistence) {
  std::vector<Case> cases;
  for (ULONG relation : {BMR_EQZ, BMR_NEZ}) {
    // BMR_EQZ selects when no bit of the mask is set and BMR_NEZ when at least one is: flags 0x2
    // with mask 0x3 give 0x2, so only BMR_NEZ selects. The masks cover one bit, several bits, and
    // the top bit, which makes a signed 32-bit value negative.
    for (ULONG mask : {0x1u, 0x3u, 0x6u, 0x80000000u, 0x80000001u}) {
      cases.push_back({"flags",
                       [relation, mask](auto& t) { return t.BitMask(relation, kFlags, mask); },
                       kExact});
    }
  }
  cases.push_back({"importance given", [](auto& t) { return t.Exist(kImportance); }, kExact});
  // Selects the messages without the property, so the engine must tell a missing importance from
  // the value 0.
  cases.push_back({"no importance", [](auto& t) { return t.Not(t.Exist(kImportance)); }, kExact});
  Check(cases);
}

TEST_F(FormulaEquivalenceTest, Combinations) {
  Check({
      {"and",
       [](auto& t) {
         return t.And({Long(t, RELOP_GE, kImportance, 1),
                       Content(t, FL_SUBSTRING | FL_IGNORECASE, kSubject, "report")});
       },
       kExact},
      {"or",
       [](auto& t) {
         return t.Or({Long(t, RELOP_EQ, kImportance, 0), t.BitMask(BMR_NEZ, kFlags, 0x4)});
       },
       kExact},
      {"not of or",
       [](auto& t) {
         // Equals "importance is not 2 and there is no sender address". The negation has to cover
         // the whole group and not just its first condition.
         return t.Not(t.Or({Long(t, RELOP_EQ, kImportance, 2), t.Exist(kSenderAddress)}));
       },
       kExact},
      {"not first in and",
       [](auto& t) {
         // Here the negation must cover the first condition only. For importance 2 and no address,
         // (not true) and false is false, but not (true and false) would be true and select the
         // message.
         return t.And({t.Not(Long(t, RELOP_EQ, kImportance, 2)), t.Exist(kSenderAddress)});
       },
       kExact},
      // The engine reads a memo without a value as an empty text, never null.
      {"memo given", [](auto& t) { return t.Exist(kBody); }, kWider},
      {"no memo", [](auto& t) { return t.Not(t.Exist(kBody)); }, kLeftOut},
      {"comment",
       [](auto& t) {
         // The attached note does not take part in the selection; only the condition inside
         // counts.
         return t.Comment(Long(t, RELOP_NE, kImportance, 2), t.Text(kSubject, "note"), 1);
       },
       kExact},
      {"and of nothing", [](auto& t) { return t.And({}); }, kExact},
      {"unknown property under and",
       [](auto& t) {
         // Leaving a condition out of an "and" can only add rows, so the importance condition
         // remains as the formula.
         return t.And({Content(t, FL_SUBSTRING, kUnknown, "x"), Long(t, RELOP_GT, kImportance, 0)});
       },
       kWider},
      {"size under and",
       [](auto& t) {
         return t.And({t.Size(RELOP_GT, kSubject, 4), Long(t, RELOP_GT, kImportance, 0)});
       },
       kWider},
      {"unknown property under or",
       [](auto& t) {
         // Leaving a condition out of an "or" would lose the rows that only it selects, so the
         // whole "or" has to go.
         return t.Or({Content(t, FL_SUBSTRING, kUnknown, "x"), Long(t, RELOP_GT, kImportance, 1)});
       },
       kLeftOut},
      {"unknown property under not",
       [](auto& t) {
         // Under "not" a wider condition becomes a narrower one. Keeping only "importance above 0"
         // and negating it would drop important messages that fail the unknown condition, although
         // the view selects them.
         return t.Not(
             t.And({Content(t, FL_SUBSTRING, kUnknown, "x"), Long(t, RELOP_GT, kImportance, 0)}));
       },
       kLeftOut},
      {"loose text under not",
       [](auto& t) { return t.Not(Content(t, FL_SUBSTRING | FL_LOOSE, kSubject, "budget")); },
       kLeftOut},
  });
}

TEST_F(FormulaEquivalenceTest, SendersAndRecipients) {
  auto sender = [](RestrictionTree& t, ULONG relop, const std::string& key) {
    return t.Property(relop, kSenderKey, t.Binary(kSenderKey, key));
  };
  // The subrestriction selects a message when at least one of its recipients fits. With RELOP_NE
  // it therefore means "someone other than Ann is a recipient", which also holds for a message
  // sent to Ann and Bob; "not to Ann" needs the negation outside.
  auto sentTo = [](RestrictionTree& t, ULONG relop, const std::string& key) {
    return t.Sub(PR_MESSAGE_RECIPIENTS,
                 t.Property(relop, kRecipientKey, t.Binary(kRecipientKey, key)));
  };
  const std::string ann = Key("SMTP:ANN@ALPHA.EXAMPLE");
  const std::string bob = Key("SMTP:BOB@BETA.EXAMPLE");
  const std::string cy = Key("EX:/O=GAMMA/CN=CY");
  // Sender equality is exact even for a mixed case address or another address type. A recipient
  // can only be matched loosely, so the negated recipient cases get no formula: turning a loose
  // match round would lose rows.
  Check({
      {"from Ann", [=](auto& t) { return sender(t, RELOP_EQ, ann); }, kExact},
      {"from Bob, mixed case address", [=](auto& t) { return sender(t, RELOP_EQ, bob); }, kExact},
      {"from Cy, another address type", [=](auto& t) { return sender(t, RELOP_EQ, cy); }, kExact},
      {"not from Bob", [=](auto& t) { return sender(t, RELOP_NE, bob); }, kWider},
      {"from Bob and important",
       [=](auto& t) {
         return t.And({sender(t, RELOP_EQ, bob), Long(t, RELOP_GE, kImportance, 1)});
       },
       kExact},
      // Ann is in the second container of the search path; "Ann" is also a piece of "Joanne".
      {"to Ann", [=](auto& t) { return sentTo(t, RELOP_EQ, ann); }, kWider},
      {"to Cy", [=](auto& t) { return sentTo(t, RELOP_EQ, cy); }, kWider},
      {"to someone other than Ann", [=](auto& t) { return sentTo(t, RELOP_NE, ann); }, kLeftOut},
      {"not to Ann", [=](auto& t) { return t.Not(sentTo(t, RELOP_EQ, ann)); }, kLeftOut},
  });
}

// The widening shapes really widen here, so that the containment checks above are not
// equalities by accident of the fixture.
TEST_F(FormulaEquivalenceTest, WideningShapesKeepMoreRowsHere) {
  RestrictionTree viewTree, formulaTree;
  auto toAnn = [](RestrictionTree& t) {
    const std::string ann = Key("SMTP:ANN@ALPHA.EXAMPLE");
    return t.Sub(PR_MESSAGE_RECIPIENTS,
                 t.Property(RELOP_EQ, kRecipientKey, t.Binary(kRecipientKey, ann)));
  };
  Subjects view = ViewRows(toAnn(viewTree));
  SRestriction filter = toAnn(formulaTree);
  // Starts as true to show that the conversion clears the flag itself and does not rely on the
  // caller's value.
  bool selectsMore = true;
  std::optional<std::string> formula = BuildSelectionFormula(&filter, table_, "Inbox", selectsMore);
  ASSERT_TRUE(formula.has_value());
  // The flag stays false although the engine returns two more rows than the view: nothing was left
  // out, the text match is merely looser.
  EXPECT_FALSE(selectsMore);
  Subjects engine = EngineRows(*formula);
  // Three messages for the view against five for the engine, so the containment checked for "to
  // Ann" is a real one here.
  EXPECT_EQ(view, (Subjects{"Re: Quarterly REPORT", "Budget", "Trip \"Alpha\""}));
  // "lunch?" went to Joanne Ray and "Report card" to Joanne as a copy.
  EXPECT_EQ(engine, (Subjects{"Re: Quarterly REPORT", "Budget", "Trip \"Alpha\"", "lunch?",
                              "Report card"}));
}

}  // namespace
