#include "driver/lookup_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields/engine_field_type.h"
#include "mapi/testing/store_fixture.h"

namespace {

constexpr uint16_t kSubjectId = 0x0037;

// A folder's messages as a table source reading their subjects.
class LookupIndexTest : public testing_store::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    folder = MakeFolder(root.get(), "Contacts");
    ASSERT_TRUE(folder);
    for (const char* subject : {"Alpha", "beta", "Gamma", "BETA "})
      MakeMessage(folder.get(), subject);
  }

  // Attaches the table source and prepares it to read the subject into the recurring record.
  void Open() {
    MapiPtr<IMAPIContainer> container(folder.Share().release());
    ASSERT_TRUE(source.Attach(store.Share(), std::move(container), kTableFolder, nullptr));
    auto field = std::make_unique<FieldDescriptor>();
    field->name = "Subject";
    field->fieldType = kFieldString;
    field->width = field->length = 254;
    field->mapiType = PT_STRING8;
    field->mapiId = kSubjectId;
    source.fields.push_back(std::move(field));
    ASSERT_EQ(DescribeFields(source, infos), resultOk);
    infos[0].inRecurring = 1;
    DataFileInfo description = {};
    description.fieldCount = 1;
    description.fields = infos;
    ASSERT_TRUE(source.PrepareReading(description, memo));
  }
  void TearDown() override {
    FreeFieldInfos(infos, source.FieldCount());
    StoreFixture::TearDown();
  }

  // The subjects of the rows the index has for `key`, in the order it hands them out.
  static std::vector<std::string> Subjects(LookupIndex& index, const char* key) {
    std::vector<std::string> subjects;
    EXPECT_TRUE(index.Seek(key)) << key;
    while (const SRow* row = index.Next()) subjects.emplace_back(row->lpProps[0].Value.lpszA);
    EXPECT_EQ(index.MatchCount(), subjects.size()) << key;
    return subjects;
  }

  MapiPtr<IMAPIFolder> folder;
  MapiTableSource source;
  FieldInfo* infos = nullptr;
  std::unique_ptr<MemoStore> memo;
};

TEST_F(LookupIndexTest, TextKeysMatchWithoutRegardToCaseOrTrailingBlanks) {
  Open();
  std::unique_ptr<LookupIndex> index = LookupIndex::Build(source, kSubjectId, PT_STRING8);
  ASSERT_TRUE(index);
  EXPECT_EQ(Subjects(*index, "Beta"), (std::vector<std::string>{"beta", "BETA "}));
  EXPECT_EQ(Subjects(*index, "gamma  "), (std::vector<std::string>{"Gamma"}));
  EXPECT_EQ(Subjects(*index, "Alph"), (std::vector<std::string>{}));
  // Outside ASCII only the store knows which texts are equal: the index does not answer.
  EXPECT_FALSE(index->Seek("B\xC3\xA9ta"));
  EXPECT_EQ(index->Next(), nullptr);
}

TEST_F(LookupIndexTest, ATableTheIndexCannotHoldForCertainIsNotIndexed) {
  Open();
  EXPECT_FALSE(
      LookupIndex::Build(source, kSubjectId, PT_DOUBLE));  // a key type it does not compare
  EXPECT_FALSE(
      LookupIndex::Build(source, kSubjectId, PT_STRING8, 64));  // more rows than the budget
  EXPECT_TRUE(LookupIndex::Build(source, kSubjectId, PT_STRING8));
  MakeMessage(folder.get(), "\xC3\x89mile");  // a text outside ASCII among the keys
  EXPECT_FALSE(LookupIndex::Build(source, kSubjectId, PT_STRING8));
}

TEST_F(LookupIndexTest, ATableThatCannotBeReadIsNotIndexed) {
  Open();
  ASSERT_EQ(QvFaultFailCall("IMAPITable::QueryRows", 1, MAPI_E_NOT_ENOUGH_RESOURCES, QV_FAULT_FROM),
            S_OK);
  EXPECT_FALSE(LookupIndex::Build(source, kSubjectId, PT_STRING8));
}

}  // namespace
