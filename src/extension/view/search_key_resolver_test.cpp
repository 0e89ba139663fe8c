/*
 * Runs the resolver against a described address book with two containers: lookups in path order,
 * the references it holds, and calls made to fail during Attach and Resolve. The last test goes
 * through BuildSelectionFormula, which uses the process's resolver instead of the fixture's own.
 * Search keys have the form TYPE:ADDRESS in upper case with a closing zero byte.
 */
#include "extension/view/search_key_resolver.h"

#include <gtest/gtest.h>
#include <mapi/qv_fault.h>

#include <string>

#include "extension/view/selection_formula.h"
#include "extension/view/testing/restriction_tree.h"
#include "mapi/testing/store_fixture.h"

namespace {

using testing_formula::RestrictionTree;

// Two containers on the search path; Ann is only in the second, Cy in both under two names.
constexpr char kDescription[] = R"json({
  "version": 1,
  "profile": {"name": "Fixture"},
  "stores": [{"name": "Personal Folders", "default": true}],
  "addressBook": {
    "containers": [
      {"name": "Global Address List", "entries": [
        {"type": "user", "id": "bob", "properties": {"PR_DISPLAY_NAME_A": "Bob Baker",
          "PR_ADDRTYPE_A": "SMTP", "PR_EMAIL_ADDRESS_A": "bob@beta.example"}},
        {"type": "user", "id": "cy1", "properties": {"PR_DISPLAY_NAME_A": "Cy (head office)",
          "PR_ADDRTYPE_A": "SMTP", "PR_EMAIL_ADDRESS_A": "cy@gamma.example"}}]},
      {"name": "Partners", "entries": [
        {"type": "user", "id": "ann", "properties": {"PR_DISPLAY_NAME_A": "Ann \"A\" Archer",
          "PR_ADDRTYPE_A": "SMTP", "PR_EMAIL_ADDRESS_A": "ann@alpha.example"}},
        {"type": "user", "id": "cy2", "properties": {"PR_DISPLAY_NAME_A": "Cy (partner)",
          "PR_ADDRTYPE_A": "SMTP", "PR_EMAIL_ADDRESS_A": "cy@gamma.example"}}]}
    ],
    "searchPath": ["Global Address List", "Partners"]
  }
})json";

// A search key as the address book makes it: upper case, terminated.
std::string Key(const std::string& text) { return text + std::string(1, '\0'); }

// Adds a resolver of its own to the described store, with helpers that turn a lookup into a
// comparable text and read the address book's reference count.
class SearchKeyResolverTest : public testing_store::DescribedStoreFixture {
 protected:
  const char* Description() const override { return kDescription; }
  // Both resolvers let go before the base class tears down the store, since they may still hold
  // the address book, its containers and their tables.
  void TearDown() override {
    resolver.Detach();
    ProcessSearchKeyResolver().Detach();
    DescribedStoreFixture::TearDown();
  }

  // The name for `key`, or "(none)".
  std::string Resolve(const std::string& key) {
    // Resolve leaves the name alone when it finds nothing, so this marker survives a failed
    // lookup.
    std::string name = "(none)";
    resolver.Resolve(static_cast<ULONG>(key.size()), reinterpret_cast<const BYTE*>(key.data()),
                     name);
    return name;
  }

  // Release returns the count left after it, so the pair reads the current count and changes
  // nothing.
  ULONG AddressBookReferences() {
    addressBook->AddRef();
    return addressBook->Release();
  }

  SearchKeyResolver resolver;
};

TEST_F(SearchKeyResolverTest, SearchesThePathInOrder) {
  ASSERT_TRUE(resolver.Attach(addressBook.get()));
  struct Case {
    const char* what;
    std::string key;
    std::string name;
  } cases[] = {
      {"in the first container", Key("SMTP:BOB@BETA.EXAMPLE"), "Bob Baker"},
      {"in the second, after the first gives no row", Key("SMTP:ANN@ALPHA.EXAMPLE"),
       "Ann \"A\" Archer"},
      {"in both: the first container's", Key("SMTP:CY@GAMMA.EXAMPLE"), "Cy (head office)"},
      {"in none", Key("SMTP:NOBODY@NOWHERE.EXAMPLE"), "(none)"},
      {"the key must be whole", "SMTP:BOB@BETA.EXAMPLE", "(none)"},
  };
  // Cy's key is in both containers, so his case shows the order of the search; Bob's key without
  // its zero byte shows that the size takes part in the comparison.
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.key), c.name) << c.what;
}

TEST_F(SearchKeyResolverTest, HoldsTheAddressBookOnlyWhileAttached) {
  // The fixture holds references too, so the test compares with this starting count and not with a
  // fixed number.
  ULONG before = AddressBookReferences();
  ASSERT_TRUE(resolver.Attach(addressBook.get()));
  EXPECT_EQ(AddressBookReferences(), before + 1);
  // Attaching again replaces what was held.
  ASSERT_TRUE(resolver.Attach(addressBook.get()));
  // Still one more, not two: Attach detaches before it adds its new reference.
  EXPECT_EQ(AddressBookReferences(), before + 1);
  resolver.Detach();
  EXPECT_EQ(AddressBookReferences(), before);
  EXPECT_EQ(Resolve(Key("SMTP:BOB@BETA.EXAMPLE")), "(none)");
  EXPECT_FALSE(resolver.Attach(nullptr));
}

// Failing the second OpenEntry or the second GetContentsTable leaves the first container already
// opened or already given a reader. Bob is in that first container, so a reader left behind by the
// failed Attach would find him and the test would notice.
TEST_F(SearchKeyResolverTest, FailedAttachFindsNoNames) {
  struct Case {
    const char* method;
    ULONG call;
  } cases[] = {
      {"IAddrBook::GetSearchPath", 1},
      {"IAddrBook::OpenEntry", 2},
      {"IABContainer::GetContentsTable", 2},
  };
  for (const Case& c : cases) {
    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall(c.method, c.call, MAPI_E_CALL_FAILED, QV_FAULT_ONCE), S_OK);
    // The resolver is not detached between the cases; each Attach begins by dropping what the one
    // before left.
    EXPECT_FALSE(resolver.Attach(addressBook.get())) << c.method;
    EXPECT_EQ(Resolve(Key("SMTP:BOB@BETA.EXAMPLE")), "(none)") << c.method;
  }
}

TEST_F(SearchKeyResolverTest, AContainerThatCannotBeSearchedIsPassedOver) {
  ASSERT_TRUE(resolver.Attach(addressBook.get()));
  QvFaultReset();
  // Set after Attach, so the failure hits the restriction that the lookup itself puts on the first
  // container's table.
  ASSERT_EQ(QvFaultFailCall("IMAPITable::Restrict", 1, MAPI_E_CALL_FAILED, QV_FAULT_ONCE), S_OK);
  // The first container refuses the lookup, so the second one's entry of the same key answers;
  // the next lookup finds the first container's again.
  EXPECT_EQ(Resolve(Key("SMTP:CY@GAMMA.EXAMPLE")), "Cy (partner)");
  EXPECT_EQ(Resolve(Key("SMTP:CY@GAMMA.EXAMPLE")), "Cy (head office)");
}

// The recipient conditions of a selection formula, with the process's resolver attached.
TEST_F(SearchKeyResolverTest, RecipientConditions) {
  // BuildSelectionFormula takes its resolver from ProcessSearchKeyResolver(), so attaching the
  // fixture's own would have no effect here.
  ASSERT_TRUE(ProcessSearchKeyResolver().Attach(addressBook.get()));
  MapiTableSource table;
  // The table has just the two recipient lists; the upper half of each tag is the property's
  // identifier, as 0x0E04 in 0x0E04001E.
  for (auto [tag, name] : {std::pair<ULONG, const char*>{0x0E04001E, "To"}, {0x0E03001E, "Cc"}}) {
    auto field = std::make_unique<FieldDescriptor>();
    field->name = name;
    field->mapiId = static_cast<uint16_t>(tag >> 16);
    field->mapiType = PT_STRING8;
    table.fields.push_back(std::move(field));
  }
  constexpr ULONG kRecipientKey = 0x300B0102;
  // Quotes in the name cannot stand inside a quoted literal, so Ann "A" Archer is written as five
  // pieces joined by plus signs, the quotes as '"'.
  const std::string ann =
      "( LowerCase( \"Ann \" + '\"' + \"A\" + '\"' + \" Archer\" ) in LowerCase( {A.To} ) )\r\n"
      "or ( ( not IsNull( {A.Cc} ) )\r\n"
      "and ( LowerCase( \"Ann \" + '\"' + \"A\" + '\"' + \" Archer\" ) in LowerCase( {A.Cc} ) ) )";
  RestrictionTree t;
  auto is = [&](ULONG relop, const std::string& key) {
    return t.Property(relop, kRecipientKey, t.Binary(kRecipientKey, key));
  };
  // The restriction is not const, because building the formula prunes it in place. Two negations
  // cancel out, so "not of is not" may keep the loose name search that a single one may not. An
  // unknown recipient is left out of an "and", whose other condition stays, and alone it leaves no
  // formula at all.
  struct Case {
    const char* what;
    SRestriction restriction;
    std::string text;
    bool selectsMore;
  } cases[] = {
      {"is, found in the second container", is(RELOP_EQ, Key("SMTP:ANN@ALPHA.EXAMPLE")), ann,
       false},
      {"as the client keeps it, over the recipients",
       t.Sub(PR_MESSAGE_RECIPIENTS, is(RELOP_EQ, Key("SMTP:ANN@ALPHA.EXAMPLE"))), ann, false},
      // The name is looked for as a piece of the lists: negated, that would lose rows.
      {"is not", is(RELOP_NE, Key("SMTP:ANN@ALPHA.EXAMPLE")), "", true},
      {"not of is not", t.Not(is(RELOP_NE, Key("SMTP:ANN@ALPHA.EXAMPLE"))),
       "\r\nnot ( \r\nnot ( " + ann + " ) )", false},
      {"unknown recipient", is(RELOP_EQ, Key("SMTP:NOBODY@NOWHERE.EXAMPLE")), "", true},
      {"unknown recipient in an and",
       t.And({is(RELOP_EQ, Key("SMTP:NOBODY@NOWHERE.EXAMPLE")), t.Exist(0x0E04001E)}),
       "( not IsNull( {A.To} ) )", true},
  };
  for (Case& c : cases) {
    // Starts as the opposite of the expected value, so the check fails if the function does not
    // write the flag.
    bool selectsMore = !c.selectsMore;
    EXPECT_EQ(BuildSelectionFormula(&c.restriction, table, "A", selectsMore), c.text) << c.what;
    EXPECT_EQ(selectsMore, c.selectsMore) << c.what;
  }
}

}  // namespace
