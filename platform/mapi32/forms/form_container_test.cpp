/*
 * Checks the personal registry container against a real file in a temporary directory, and the
 * form reader and writer on JSON values alone. The fixture writes the same two forms before each
 * test, so a test may change or delete the file without affecting the next. Changes are verified
 * by reading the file back, because the container's own answers come from its list in memory.
 */
#include "forms/form_container.h"

#include <fstream>

#include <gtest/gtest.h>

#include "forms/form_registry.h"
#include "src/com_object.h"
#include "src/wide_string.h"
#include "temp_home.h"

namespace qv::forms {
namespace {

// A second property set, so that the name "Amount" can stand for two different properties.
constexpr GUID kOtherSet = {
    0x11112222, 0x3333, 0x4444, {0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}};

// Leaves id at 0, the value the expectations use for a property identified by name.
FormField Named(const GUID& set, const std::string& name, ULONG type, const std::string& display) {
  FormField f;
  f.propertySet = set;
  f.kind = MNID_STRING;
  f.name = name;
  f.type = type;
  f.displayName = display;
  return f;
}

// Leaves the name empty; only the number identifies the property.
FormField Numbered(const GUID& set, LONG id, ULONG type, const std::string& display) {
  FormField f;
  f.propertySet = set;
  f.kind = MNID_ID;
  f.id = id;
  f.type = type;
  f.displayName = display;
  return f;
}

// Two forms that share "Amount"; "Amount" of the other set is another property of the same
// display name.
std::vector<FormDefinition> TwoForms() {
  // The two forms hold five fields but four distinct properties, since PS_PUBLIC_STRINGS "Amount"
  // is in both. "Project" is the one field identified by a number, so both kinds of name pass
  // through each test that uses these forms.
  FormDefinition expense{"IPM.Note.Expense",
                         "Expense Report",
                         {Named(PS_PUBLIC_STRINGS, "Amount", PT_DOUBLE, "Amount"),
                          Numbered(kOtherSet, 0x8101, PT_STRING8, "Project")}};
  FormDefinition travel{"IPM.Note.Travel",
                        "Travel Request",
                        {Named(PS_PUBLIC_STRINGS, "Amount", PT_DOUBLE, "Amount"),
                         Named(PS_PUBLIC_STRINGS, "Approver", PT_STRING8, "Approved By"),
                         Named(kOtherSet, "Amount", PT_LONG, "Amount")}};
  return {expense, travel};
}

class FormContainerTest : public ::testing::Test {
 protected:
  // The assertion stops a test at once when the file could not be written, as a container opened
  // on a missing file would simply be empty.
  void SetUp() override {
    path_ = dir_.path() / "forms.json";
    ASSERT_EQ(WritePersonalRegistry(path_, TwoForms()), S_OK);
  }

  MapiPtr<IMAPIFormContainer> Open() {
    MapiPtr<IMAPIFormContainer> container;
    // EXPECT is needed here because ASSERT returns without a value, which a function that returns
    // a container cannot do.
    EXPECT_EQ(OpenPersonalContainer(path_, container.put()), S_OK);
    return container;
  }

  qv::testing::TempDir dir_;
  std::filesystem::path path_;
};

TEST_F(FormContainerTest, UnionHasEachNamedPropertyOnceInFirstOrder) {
  struct Expected {
    GUID set;
    ULONG kind;
    std::string name;
    LONG id;
    ULONG type;
    std::string display;
  };
  // Expense gives "Amount" and "Project". Travel then adds "Approver" and the other set's
  // "Amount", while its first "Amount" is already known and is skipped: four properties from five
  // fields.
  const std::vector<Expected> unionExpected = {
      {PS_PUBLIC_STRINGS, MNID_STRING, "Amount", 0, PT_DOUBLE, "Amount"},
      {kOtherSet, MNID_ID, "", 0x8101, PT_STRING8, "Project"},
      {PS_PUBLIC_STRINGS, MNID_STRING, "Approver", 0, PT_STRING8, "Approved By"},
      {kOtherSet, MNID_STRING, "Amount", 0, PT_LONG, "Amount"},
  };
  // Only the PS_PUBLIC_STRINGS "Amount" is in both forms; the other set's "Amount" is in Travel
  // alone.
  const std::vector<Expected> intersectionExpected = {unionExpected[0]};
  for (const auto& [flags, expected] :
       {std::pair{FORMPROPSET_UNION, unionExpected},
        std::pair{FORMPROPSET_INTERSECTION, intersectionExpected}}) {
    auto container = Open();
    LPMAPIFORMPROPARRAY props = nullptr;
    ASSERT_EQ(container->CalcFormPropSet(flags, &props), S_OK);
    // Must stop the test on a mismatch, because the loop below indexes `expected` by the count the
    // container gave.
    ASSERT_EQ(props->cProps, expected.size());
    for (ULONG i = 0; i < props->cProps; ++i) {
      SCOPED_TRACE(i);
      const SMAPIFormProp& p = props->aFormProp[i];
      EXPECT_EQ(p.nPropType, expected[i].type);
      EXPECT_EQ(p.nSpecialType, FPST_VANILLA);
      EXPECT_TRUE(*p.nmid.lpguid == expected[i].set);
      ASSERT_EQ(p.nmid.ulKind, expected[i].kind);
      // The kind tells which member of the union is valid; reading the name of a numbered property
      // would treat its number as a pointer.
      if (p.nmid.ulKind == MNID_STRING) {
        EXPECT_EQ(mapi::WideToUtf8(p.nmid.Kind.lpwstrName), expected[i].name);
      } else {
        EXPECT_EQ(p.nmid.Kind.lID, expected[i].id);
      }
      EXPECT_STREQ(p.pszDisplayName, expected[i].display.c_str());
    }
    // Everything hangs off the one block.
    EXPECT_EQ(MAPIFreeBuffer(props), 0u);
  }
}

TEST_F(FormContainerTest, EmptyOrMissingRegistryGivesNoProperties) {
  std::filesystem::remove(path_);
  // The first path names the file just deleted, the second names no file at all; both must open as
  // an empty registry.
  for (const auto& path : {path_, std::filesystem::path()}) {
    MapiPtr<IMAPIFormContainer> container;
    ASSERT_EQ(OpenPersonalContainer(path, container.put()), S_OK);
    LPMAPIFORMPROPARRAY props = nullptr;
    ASSERT_EQ(container->CalcFormPropSet(FORMPROPSET_UNION, &props), S_OK);
    EXPECT_EQ(props->cProps, 0u);
    MAPIFreeBuffer(props);
  }
}

TEST_F(FormContainerTest, UnknownFlagsAreRefused) {
  // Starts as a non-null pointer, so that the null found afterwards proves the call cleared it
  // even though it failed.
  LPMAPIFORMPROPARRAY props = reinterpret_cast<LPMAPIFORMPROPARRAY>(this);
  EXPECT_EQ(Open()->CalcFormPropSet(7, &props), MAPI_E_UNKNOWN_FLAGS);
  EXPECT_EQ(props, nullptr);
}

TEST_F(FormContainerTest, InstallReplacesOnlyWhenAskedAndRemoveTakesTheFormOut) {
  const auto definition = dir_.path() / "travel.json";
  {
    // The inner block closes the stream, so the text is in the file before InstallForm opens it.
    std::ofstream out(definition);
    out << R"({"messageClass": "ipm.note.travel", "displayName": "Travel v2", "fields": [
             {"set": "PS_PUBLIC_STRINGS", "name": "Distance", "type": "PT_LONG",
              "displayName": "Distance"}]})";
  }
  auto container = Open();
  // The class in the file differs from the stored one only in case, and that must still count as a
  // conflict.
  EXPECT_EQ(container->InstallForm(0, 0, definition.c_str()), MAPI_E_COLLISION);
  ASSERT_EQ(container->InstallForm(0, MAPIFORM_INSTALL_OVERWRITEONCONFLICT, definition.c_str()),
            S_OK);
  std::vector<FormDefinition> stored;
  std::string error;
  ASSERT_EQ(ReadPersonalRegistry(path_, &stored, &error), S_OK);
  ASSERT_EQ(stored.size(), 2u);
  // Expense moves up to index 0 when the old Travel form is removed, and the new one is appended
  // at index 1.
  EXPECT_EQ(stored[0].messageClass, "IPM.Note.Expense");
  EXPECT_EQ(stored[1].displayName, "Travel v2");

  EXPECT_EQ(container->RemoveForm("IPM.NOTE.EXPENSE"), S_OK);
  // The second removal shows that the first also changed the container's own list, not just the
  // file.
  EXPECT_EQ(container->RemoveForm("IPM.Note.Expense"), MAPI_E_NOT_FOUND);
  ASSERT_EQ(ReadPersonalRegistry(path_, &stored, &error), S_OK);
  ASSERT_EQ(stored.size(), 1u);
  // "Distance" is defined by the installed form alone, so this shows that the replacement survived
  // the removal of the other form.
  EXPECT_EQ(stored[0].fields.front().name, "Distance");
}

TEST(FormDefinitionTest, MalformedFormsAreRefusedWithTheirPlace) {
  struct Case {
    const char* json;
    const char* error;
  };
  // A missing member is reported at the object that lacks it, a bad value at the member itself.
  // Each case has a single fault, so the expected text does not depend on the order of the checks.
  const Case cases[] = {
      {R"({"displayName": "x"})", "/forms/0: missing \"messageClass\""},
      {R"({"messageClass": "", "displayName": "x"})", "/forms/0/messageClass: empty message class"},
      {R"({"messageClass": "A", "displayName": "x", "extra": 1})",
       "/forms/0/extra: unknown member of a form"},
      {R"({"messageClass": "A", "displayName": "x", "fields": [{"set": "PS_NOWHERE", "name": "n",
           "type": "PT_LONG", "displayName": "d"}]})",
       "/forms/0/fields/0/set: not a property set: \"PS_NOWHERE\""},
      {R"({"messageClass": "A", "displayName": "x", "fields": [{"set": "PS_MAPI", "name": "n",
           "id": 3, "type": "PT_LONG", "displayName": "d"}]})",
       "/forms/0/fields/0: a form field has either \"name\" or \"id\""},
      {R"({"messageClass": "A", "displayName": "x", "fields": [{"set": "PS_MAPI", "name": "n",
           "type": "PT_TEXT", "displayName": "d"}]})",
       "/forms/0/fields/0/type: unknown property type \"PT_TEXT\""},
  };
  for (const auto& c : cases) {
    FormDefinition form;
    std::string error;
    EXPECT_FALSE(ReadFormDefinition(nlohmann::json::parse(c.json), "/forms/0", &form, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(FormDefinitionTest, WrittenFormReadsBackEqual) {
  for (const auto& form : TwoForms()) {
    FormDefinition back;
    std::string error;
    // The comparison below covers all members, so a value lost or changed in either direction
    // fails the test.
    ASSERT_TRUE(ReadFormDefinition(WriteFormDefinition(form), "", &back, &error)) << error;
    EXPECT_EQ(back, form);
  }
}

}  // namespace
}  // namespace qv::forms
