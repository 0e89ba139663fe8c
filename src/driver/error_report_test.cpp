/*
 * Checks the mapping from MAPI codes to driver results and texts, and the string loading beneath
 * it. The fixture registers the driver's strings under the test program's own module, because the
 * general error text comes from there. A table of cases then drives the mapping code by code, and
 * two further tests cover a missing string and a buffer too small for its text.
 */
#include "driver/error_report.h"

#include <gtest/gtest.h>
#include <qv/ui_script.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "driver/driver_strings.h"

namespace {

// One code with what ReportMapiResult must make of it.
struct Case {
  // Unsigned, so that codes with the top bit set can be written in the braces below without a
  // narrowing error; the test casts them back to HRESULT.
  uint32_t code;
  DriverResult result;
  const char* text;  // null: the buffer is left untouched
};

// Must match the text of kStringUnknownMapiError in the driver's string table, which is where the
// mapping loads it from.
const char kUnknown[] = "Unknown MAPI error!";

// The texts are written out here and not taken from the mapping's own table, so a changed text
// there fails the test. A newly named code is not covered until it gets a row here.
const Case kCases[] = {
    // Success and the informational warnings.
    {0x00000000, resultOk, nullptr},
    {0x00040203, resultOk, nullptr},
    {0x00040380, resultOk, nullptr},
    {0x00040481, resultOk, nullptr},
    {0x00040482, resultOk, nullptr},
    {0x00040580, resultOk, nullptr},
    {0x00040680, resultOk, nullptr},
    // Codes with a result of their own and no text.
    {0x80040102, resultNotSupported, nullptr},
    {0x80040113, resultCancelled, nullptr},
    {0x80040501, resultCancelled, nullptr},
    {0x8007000E, resultNoMemory, nullptr},
    // The driver's own texts.
    {0x8004010F, resultErrorText, "MAPI_E_NOT_FOUND::The requested MAPI object does not exist."},
    {0x80040111, resultErrorText, "Exchange profile logon failed."},
    {0x80040112, resultErrorText, "Exchange profile logon failed."},
    // Codes shown by name.
    {0x80004001, resultErrorText, "E_NOTIMPL"},
    {0x80004002, resultErrorText, "MAPI_E_INTERFACE_NOT_SUPPORTED"},
    {0x80004003, resultErrorText, "E_POINTER"},
    {0x80004004, resultErrorText, "E_ABORT"},
    {0x80004005, resultErrorText, "MAPI_E_CALL_FAILED"},
    {0x8000FFFF, resultErrorText, "E_UNEXPECTED"},
    {0x80040103, resultErrorText, "MAPI_E_BAD_CHARWIDTH"},
    {0x80040105, resultErrorText, "MAPI_E_STRING_TOO_LONG"},
    {0x80040106, resultErrorText, "MAPI_E_UNKNOWN_FLAGS"},
    {0x80040107, resultErrorText, "MAPI_E_INVALID_ENTRYID"},
    {0x80040108, resultErrorText, "MAPI_E_INVALID_OBJECT"},
    {0x80040109, resultErrorText, "MAPI_E_OBJECT_CHANGED"},
    {0x8004010A, resultErrorText, "MAPI_E_OBJECT_DELETED"},
    {0x8004010B, resultErrorText, "MAPI_E_BUSY"},
    {0x8004010D, resultErrorText, "MAPI_E_NOT_ENOUGH_DISK"},
    {0x8004010E, resultErrorText, "MAPI_E_NOT_ENOUGH_RESOURCES"},
    {0x80040110, resultErrorText, "MAPI_E_VERSION"},
    {0x80040114, resultErrorText, "MAPI_E_UNABLE_TO_ABORT"},
    {0x80040115, resultErrorText, "MAPI_E_NETWORK_ERROR"},
    {0x80040116, resultErrorText, "MAPI_E_DISK_ERROR"},
    {0x80040117, resultErrorText, "MAPI_E_TOO_COMPLEX"},
    {0x80040118, resultErrorText, "MAPI_E_BAD_COLUMN"},
    {0x80040119, resultErrorText, "MAPI_E_EXTENDED_ERROR"},
    {0x8004011A, resultErrorText, "MAPI_E_COMPUTED"},
    {0x8004011B, resultErrorText, "MAPI_E_CORRUPT_DATA"},
    {0x8004011C, resultErrorText, "MAPI_E_UNCONFIGURED"},
    {0x8004011D, resultErrorText, "MAPI_E_FAILONEPROVIDER"},
    {0x80040200, resultErrorText, "MAPI_E_END_OF_SESSION"},
    {0x80040201, resultErrorText, "MAPI_E_UNKNOWN_ENTRYID"},
    {0x80040202, resultErrorText, "MAPI_E_MISSING_REQUIRED_COLUMN"},
    {0x80040301, resultErrorText, "MAPI_E_BAD_VALUE"},
    {0x80040302, resultErrorText, "MAPI_E_INVALID_TYPE"},
    {0x80040303, resultErrorText, "MAPI_E_TYPE_NO_SUPPORT"},
    {0x80040304, resultErrorText, "MAPI_E_UNEXPECTED_TYPE"},
    {0x80040305, resultErrorText, "MAPI_E_TOO_BIG"},
    {0x80040306, resultErrorText, "MAPI_E_DECLINE_COPY"},
    {0x80040307, resultErrorText, "MAPI_E_UNEXPECTED_ID"},
    {0x80040400, resultErrorText, "MAPI_E_UNABLE_TO_COMPLETE"},
    {0x80040401, resultErrorText, "MAPI_E_TIMEOUT"},
    {0x80040402, resultErrorText, "MAPI_E_TABLE_EMPTY"},
    {0x80040403, resultErrorText, "MAPI_E_TABLE_TOO_BIG"},
    {0x80040405, resultErrorText, "MAPI_E_INVALID_BOOKMARK"},
    {0x80040500, resultErrorText, "MAPI_E_WAIT"},
    {0x80040502, resultErrorText, "MAPI_E_NOT_ME"},
    {0x80040600, resultErrorText, "MAPI_E_CORRUPT_STORE"},
    {0x80040601, resultErrorText, "MAPI_E_NOT_IN_QUEUE"},
    {0x80040602, resultErrorText, "MAPI_E_NO_SUPPRESS"},
    {0x80040604, resultErrorText, "MAPI_E_COLLISION"},
    {0x80040605, resultErrorText, "MAPI_E_NOT_INITIALIZED"},
    {0x80040606, resultErrorText, "MAPI_E_NON_STANDARD"},
    {0x80040607, resultErrorText, "MAPI_E_NO_RECIPIENTS"},
    {0x80040608, resultErrorText, "MAPI_E_SUBMITTED"},
    {0x80040609, resultErrorText, "MAPI_E_HAS_FOLDERS"},
    {0x8004060A, resultErrorText, "MAPI_E_HAS_MESSAGES"},
    {0x8004060B, resultErrorText, "MAPI_E_FOLDER_CYCLE"},
    {0x80040700, resultErrorText, "MAPI_E_AMBIGUOUS_RECIP"},
    {0x80070005, resultErrorText, "MAPI_E_NO_ACCESS"},
    {0x80070006, resultErrorText, "E_HANDLE"},
    {0x80070057, resultErrorText, "MAPI_E_INVALID_PARAMETER"},
    // Codes between named codes, unnamed failures and positive codes that are not warnings.
    {0x80040104, resultErrorText, kUnknown},
    {0x8004010C, resultErrorText, kUnknown},
    {0x80040101, resultErrorText, kUnknown},
    {0x80040404, resultErrorText, kUnknown},
    {0x80004000, resultErrorText, kUnknown},
    {0xFFFFFFFF, resultErrorText, kUnknown},
    {0x00000001, resultErrorText, kUnknown},
    {0x00040204, resultErrorText, kUnknown},
};

class MapiErrorTest : public testing::Test {
 protected:
  void SetUp() override {
    // A null name gives the module of the running program. Registration and SetDriverInstance must
    // use the same handle, or the driver's loads would look under an instance that has no strings.
    HINSTANCE self = GetModuleHandleA(nullptr);
    ASSERT_TRUE(RegisterDriverStrings(self));
    SetDriverInstance(self);
    // Starts each test with an empty transcript, so that the check at the end of the first test
    // sees only what that test caused.
    qv::ui::ClearTranscript();
  }
};

TEST_F(MapiErrorTest, EveryCodeGivesItsResultAndText) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    char buffer[255];
    // Fills the buffer with 254 '#' characters and a NUL, a content that no expected text equals.
    // After 0x80040102 it must still be there in full; after 0x80004003 the buffer must read
    // "E_POINTER".
    std::memset(buffer, '#', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    const std::string untouched = buffer;

    EXPECT_EQ(ReportMapiResult(static_cast<HRESULT>(c.code), buffer), c.result);
    // A null text in the case means that the fill pattern has to survive. The comparison reads up
    // to the first NUL, so it says nothing about the bytes behind a shorter text.
    EXPECT_EQ(std::string(buffer), c.text ? std::string(c.text) : untouched);
  }
  // The mapping only fills the engine's buffer: it shows nothing itself.
  EXPECT_EQ(qv::ui::Transcript(), std::vector<std::string>{});
}

TEST_F(MapiErrorTest, FallbackComesFromTheStringTable) {
  // With the string table withdrawn the fallback is an empty text, never stale bytes.
  ASSERT_TRUE(QvWithdrawResource(nullptr, QV_RESOURCE_STRING, kStringUnknownMapiError));
  // The old content makes the difference visible: if the mapping ignored the failed load, "stale"
  // would remain.
  char buffer[255] = "stale";
  // The result stays the same without the string; only the text becomes empty.
  EXPECT_EQ(ReportMapiResult(static_cast<HRESULT>(0x80040104), buffer), resultErrorText);
  EXPECT_STREQ(buffer, "");
  // Brings the string back, so the same code must now give the general text again. This shows that
  // the empty text came from the withdrawal and not from the code.
  QvRestoreResources();
  EXPECT_EQ(ReportMapiResult(static_cast<HRESULT>(0x80040104), buffer), resultErrorText);
  EXPECT_STREQ(buffer, kUnknown);
}

TEST_F(MapiErrorTest, DriverStringsLoadWithTheirCapacity) {
  // DriverString returns the same buffer on each call, so each text is compared before the next
  // one is loaded.
  EXPECT_STREQ(DriverString(kStringCannotLogonStore), "Cannot Logon to the message store.");
  // The text comes back with its %u still in place: loading does no formatting.
  EXPECT_STREQ(DriverString(kStringLargeResultWarning),
               "Warning: %u records will be returned.\nProceed?");
  char small[8];
  // The capacity counts the NUL, so 8 bytes take 7 characters, and the text is cut right after
  // "Unknown".
  EXPECT_EQ(LoadDriverString(kStringUnknownMapiError, small, sizeof small), 7);
  EXPECT_STREQ(small, "Unknown");
  // No string has the number 99. The shared buffer still holds the warning text from the call
  // above, so an empty result shows that DriverString clears it.
  EXPECT_STREQ(DriverString(99), "");
}

}  // namespace
