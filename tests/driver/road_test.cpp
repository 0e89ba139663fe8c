// The whole driver road over the demo mailbox: every field of every message of its Inbox, read
// through the driver in the flat and in the recurring form, against what the store holds when
// read directly through MAPI.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver_test_store.h"
#include "test_engine.h"

namespace qv::testing {
namespace {

// A text as a record holds it: cut to `capacity` − 1 bytes without splitting a UTF-8 sequence.
std::string Cut(const std::string& text, size_t capacity) {
  if (text.size() <= capacity - 1) return text;
  size_t cut = capacity - 1;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) joined += (i ? "\n" : "") + texts[i];
  return joined;
}

bool IsMemo(const FieldInfo& field) { return field.fieldType == 13; }
bool ThroughMessage(const FieldInfo& field) {
  return IsMemo(field) && (field.mapiType & MV_FLAG) == 0;
}

// What the flat record must hold for a stored value.
Value ExpectedFlat(const FieldInfo& field, const DriverTestStore::Cell& cell,
                   const std::string& streamText) {
  if (ThroughMessage(field)) return streamText;
  const ULONG type = PROP_TYPE(cell.tag);
  if (type == PT_ERROR || type == PT_NULL) return {};
  switch (type) {
    case PT_I2:
    case PT_BOOLEAN:
    case PT_LONG:
      return cell.integer;
    case PT_R4:
    case PT_DOUBLE:
    case PT_APPTIME:
      return cell.real * 100.0;
    case PT_CURRENCY:
      return static_cast<double>(cell.integer) * 0.01;
    case PT_I8:
      return static_cast<double>(cell.integer) * 100.0;
    case PT_STRING8:
      return Cut(cell.text, field.length);
    case PT_SYSTIME:
      if (field.fieldType == 11) return Cut(LocalDateText(cell.time), field.length);
      return int64_t{LocalDayNumber(cell.time)};
    case PT_MV_STRING8:
      return Joined(cell.texts);
    default:
      ADD_FAILURE() << field.name << ": no expectation for type " << type;
      return {};
  }
}

// What the recurring record must hold.
Value ExpectedRecurring(const FieldInfo& field, const DriverTestStore::Cell& cell) {
  const ULONG type = PROP_TYPE(cell.tag);
  if (type == PT_ERROR || type == PT_NULL) return {};
  switch (type) {
    case PT_I2:
    case PT_BOOLEAN:
    case PT_LONG:
    case PT_CURRENCY:
    case PT_I8:
    case PT_SYSTIME:
      return cell.integer;
    case PT_R4:
    case PT_DOUBLE:
    case PT_APPTIME:
      return cell.real;
    case PT_STRING8:
      return Cut(cell.text, field.width);
    default:
      ADD_FAILURE() << field.name << ": no expectation for type " << type;
      return {};
  }
}

void ExpectSame(const Value& actual, const Value& expected, const std::string& what) {
  if (std::holds_alternative<double>(expected) && std::holds_alternative<double>(actual)) {
    EXPECT_NEAR(std::get<double>(actual), std::get<double>(expected),
                1e-9 * (1 + std::fabs(std::get<double>(expected))))
        << what;
    return;
  }
  EXPECT_EQ(actual, expected) << what;
}

class RoadTest : public ::testing::TestWithParam<bool> {};

TEST_P(RoadTest, EveryFieldOfEveryInboxMessageIsWhatTheStoreHolds) {
  const bool datesAsText = GetParam();
  // The test reads the demo mailbox directly as well.
  DriverTestStore store = DriverTestStore::Demo();
  LPSPropValue name = nullptr;
  ASSERT_EQ(HrGetOneProp(store.Store(), PR_DISPLAY_NAME_A, &name), S_OK);
  const std::string path = std::string(name->Value.lpszA) + "@Inbox";
  MAPIFreeBuffer(name);

  auto engine = TestEngine::Load();
  ASSERT_TRUE(engine);
  ASSERT_EQ(engine->Start(), resultOk);
  engine->options().datesAsText = datesAsText;
  ASSERT_EQ(engine->LogOn(kDemoProfile, path), resultOk) << engine->errorText();
  ASSERT_EQ(engine->Open(), resultOk) << engine->errorText();
  const DataFileInfo* info = engine->Description();
  ASSERT_NE(info, nullptr);
  ASSERT_GE(info->fieldCount, 23);

  // Every field that has a value form, flat; those with a MAPI form also recurring.
  Selection selection;
  std::vector<const FieldInfo*> fields;
  std::vector<ULONG> tags;
  for (uint16_t i = 0; i < info->fieldCount; ++i) {
    const FieldInfo& field = info->fields[i];
    if (field.fieldType == 255) continue;
    fields.push_back(&field);
    selection.flat.push_back(field.name);
    if (!IsMemo(field)) selection.recurring.push_back(field.name);
    tags.push_back(ThroughMessage(field) ? PR_ENTRYID : PROP_TAG(field.mapiType, field.mapiId));
  }
  ASSERT_EQ(engine->Query(selection), resultOk) << engine->errorText();
  DriverResult result = resultBadValue;
  const std::vector<Record> records = engine->ReadAll(&result);
  ASSERT_EQ(result, resultOk);

  MapiPtr<IMAPIFolder> inbox = store.Folder("Inbox");
  const auto rows = store.Rows(inbox.get(), tags);
  ASSERT_EQ(records.size(), rows.size());
  ASSERT_GT(rows.size(), 0u);
  EXPECT_EQ(engine->RowCount(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t f = 0; f < fields.size(); ++f) {
      const FieldInfo& field = *fields[f];
      const DriverTestStore::Cell& cell = rows[r][f];
      const std::string what = "row " + std::to_string(r) + ", " + field.name;
      const std::string text =
          ThroughMessage(field)
              ? store.StreamText(inbox.get(), cell.binary, PROP_TAG(field.mapiType, field.mapiId))
              : "";
      ExpectSame(records[r].flat.at(field.name), ExpectedFlat(field, cell, text), what + " (flat)");
      if (!IsMemo(field)) {
        ExpectSame(records[r].recurring.at(field.name), ExpectedRecurring(field, cell),
                   what + " (recurring)");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DatesAsDayNumbersAndAsText, RoadTest, ::testing::Bool());

}  // namespace
}  // namespace qv::testing
