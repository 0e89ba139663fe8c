/*
 * Checks resource lookup, and the bitmaps and icons made from resources, against one small table
 * registered under the program's handle. Registrations, withdrawals and the environment are shared
 * by the whole process, so the fixture registers before each test and undoes all three afterwards.
 * Strings and dialogs are read through the find and load calls, images through LoadBitmapA or
 * LoadIconA and then GetObjectA. The last test does without the fixture and puts objects of its
 * own behind GDI handles.
 */
#include "win/resources.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "win/kernel.h"

namespace {

// The program's own resources, registered as a module registers its own at attach.
const QvStringResource kStrings[] = {
    {1, "IPM.QUORVEL.REPORT.TEMPLATE"},
    {3, "Quorvel Reports Client Extension"},
    {5, "abc"},
    {6,
     "Gr\xC3\xBC\xC3\x9F"
     "e"},  // "Grüße": ü and ß are two bytes each
    {7,
     "\xE2\x82\xAC"
     "1"},                    // "€1": a three-byte sequence
    {8, "\xF0\x9F\x93\x8A"},  // one four-byte sequence
    {9, ""},
};
// Shared by the templates below: the first uses both controls, the others only the button.
const QvDialogControl kControls[] = {
    {"BUTTON", 1, "OK", 0x50010001, 0, 188, 12, 50, 14},
    {"STATIC", 1008, "", 0x50000000, 0, 9, 12, 165, 8},
};
// One template has only an id, one only a name, with 0 for its id, and one has both, so each way
// of lookup can be tried alone.
const QvDialogTemplate kDialogs[] = {
    {101, "Select a folder/address book", 0x80C80080, 0, 0, 0, 245, 235, "MS Sans Serif", 8, 2,
     kControls, nullptr},
    {0, "Define Reports", 0x80C80080, 0, 0, 0, 300, 200, nullptr, 0, 1, kControls,
     "IDD_DEFINE_REPORTS"},
    {102, "Options", 0x80C80080, 0, 0, 0, 100, 50, nullptr, 0, 1, kControls, "IDD_OPTIONS"},
};
// Six pixels serve both a 3 by 2 bitmap and a 2 by 3 icon. The last differs from the rest, so
// finding it at index 5 shows that the whole image arrived.
const DWORD kPixels[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF, 0x00000000, 0x00808080};
const QvBitmapResource kBitmaps[] = {{116, 3, 2, kPixels}};
const QvBitmapResource kIcons[] = {{1, 2, 3, kPixels}};
// The counts are written by hand and must follow the arrays above when an entry is added or
// removed.
const QvResourceTable kTable = {kStrings, 7, kDialogs, 3, kBitmaps, 1, kIcons, 1};

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = GetModuleHandleA(nullptr);
    ASSERT_TRUE(QvRegisterResources(program_, &kTable));
  }
  // Unregistering does not undo withdrawals, so they are restored separately, and the variable is
  // cleared for those that come from it.
  void TearDown() override {
    QvUnregisterResources(program_);
    QvRestoreResources();
    unsetenv("QV_WITHDRAW_RESOURCES");
  }
  HINSTANCE program_ = nullptr;
};

struct LoadStringCase {
  UINT id;
  // Counts the NUL as well: 28 holds the 27 letters of string 1, and 27 loses the last one.
  int capacity;
  const char* expected;
};

// At most capacity - 1 bytes, never part of a UTF-8 sequence.
const LoadStringCase kLoadStringCases[] = {
    {1, 256, "IPM.QUORVEL.REPORT.TEMPLATE"},
    {1, 28, "IPM.QUORVEL.REPORT.TEMPLATE"},  // exactly fits with its NUL
    {1, 27, "IPM.QUORVEL.REPORT.TEMPLAT"},
    {5, 1, ""},
    {5, 2, "a"},
    {6, 3, "Gr"},
    {6, 4, "Gr"},  // "Gr" and half a ü would be 3 bytes: the ü stays out
    {6, 5, "Gr\xC3\xBC"},
    {6, 6, "Gr\xC3\xBC"},
    {6, 7, "Gr\xC3\xBC\xC3\x9F"},
    {7, 3, ""},
    {7, 4, "\xE2\x82\xAC"},
    {8, 4, ""},
    {8, 5, "\xF0\x9F\x93\x8A"},
    {9, 16, ""},  // an empty string
    {2, 16, ""},  // a missing one
};

// For "Grüße", a capacity of 5 leaves room for "Gr" and the two bytes of ü. A capacity of 6 gives
// the same text, because the fifth byte would be half of ß, which first fits at 7.
TEST_F(Resources, LoadStringCutsAtTheBufferWithoutSplittingUtf8) {
  for (const LoadStringCase& c : kLoadStringCases) {
    SCOPED_TRACE("id " + std::to_string(c.id) + " capacity " + std::to_string(c.capacity));
    char buffer[300];
    // The filler makes an overrun visible at buffer[capacity], so capacities in the table must
    // stay below 300.
    std::memset(buffer, '#', sizeof buffer);
    int length = LoadStringA(program_, c.id, buffer, c.capacity);
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.expected)));
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[c.capacity], '#');  // nothing written past the buffer
  }
  char buffer[4] = "xyz";
  // With no room even for a NUL the buffer must be left as it was.
  EXPECT_EQ(LoadStringA(program_, 1, buffer, 0), 0);
  EXPECT_STREQ(buffer, "xyz");
  // No tables are registered under this handle, which gives the error for a missing module rather
  // than for a missing name.
  EXPECT_EQ(LoadStringA(reinterpret_cast<HINSTANCE>(0x1000), 1, buffer, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
}

TEST_F(Resources, FindsDialogTemplatesAndBitmapsById) {
  const QvDialogTemplate* dialog = QvFindDialogTemplate(program_, MAKEINTRESOURCEA(101));
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(dialog->caption, "Select a folder/address book");
  EXPECT_EQ(dialog->cx, 245);
  EXPECT_STREQ(dialog->fontName, "MS Sans Serif");
  ASSERT_EQ(dialog->controlCount, 2u);
  EXPECT_STREQ(dialog->controls[0].className, "BUTTON");
  EXPECT_EQ(QvFindDialogTemplate(program_, MAKEINTRESOURCEA(103)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // A text name that no template carries fails with the same error as an unknown id.
  EXPECT_EQ(QvFindDialogTemplate(program_, "NAMED"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

  HBITMAP bitmap = LoadBitmapA(program_, MAKEINTRESOURCEA(116));
  ASSERT_NE(bitmap, nullptr);
  BITMAP info{};
  // Without a buffer the call answers the size needed, and the next line then fills the structure.
  EXPECT_EQ(GetObjectA(bitmap, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(GetObjectA(bitmap, sizeof info, &info), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(info.bmWidth, 3);
  EXPECT_EQ(info.bmHeight, 2);
  EXPECT_EQ(info.bmBitsPixel, 32);
  ASSERT_NE(info.bmBits, nullptr);
  EXPECT_EQ(static_cast<DWORD*>(info.bmBits)[5], 0x00808080u);
  EXPECT_NE(info.bmBits, static_cast<const void*>(kPixels));  // the object has its own copy
  EXPECT_TRUE(DeleteObject(bitmap));
  // The first delete ended the handle, so a second one must fail instead of freeing twice.
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(LoadBitmapA(program_, MAKEINTRESOURCEA(117)), nullptr);
}

// A template with a name is found by it without regard to case; one with a name and an id by
// either.
TEST_F(Resources, FindsDialogTemplatesByName) {
  struct Case {
    // Holds either a text or an id made by MAKEINTRESOURCEA.
    LPCSTR name;
    const char* caption;  // null: not found
  };
  const Case cases[] = {
      {"IDD_DEFINE_REPORTS", "Define Reports"},
      {"idd_define_reports", "Define Reports"},
      {"IDD_OPTIONS", "Options"},
      {MAKEINTRESOURCEA(102), "Options"},
      {"IDD_DEFINE", nullptr},
      {"", nullptr},
      {"Select a folder/address book", nullptr},  // a caption is not a name
  };
  for (const Case& c : cases) {
    // An id is not a readable address, so making a std::string from it would read memory at 102;
    // it is printed as a number instead.
    SCOPED_TRACE(IS_INTRESOURCE(c.name) ? std::to_string(LOWORD(c.name)) : std::string(c.name));
    const QvDialogTemplate* dialog = QvFindDialogTemplate(program_, c.name);
    if (c.caption == nullptr) {
      EXPECT_EQ(dialog, nullptr);
      // The empty name is a real pointer and not an id, and it must not match the template whose
      // name is null.
      EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    } else {
      ASSERT_NE(dialog, nullptr);
      EXPECT_STREQ(dialog->caption, c.caption);
    }
  }
  // A withdrawal by id also hides the template from its name.
  ASSERT_TRUE(QvWithdrawResource(nullptr, QV_RESOURCE_DIALOG, 102));
  EXPECT_EQ(QvFindDialogTemplate(program_, "IDD_OPTIONS"), nullptr);
}

// LoadIconA answers one shared icon per resource, which the frees leave alone.
TEST_F(Resources, IconsAreSharedAndDescribeTheirImage) {
  HICON icon = LoadIconA(program_, MAKEINTRESOURCEA(1));
  ASSERT_NE(icon, nullptr);
  // The second load must give the same handle, not a new copy.
  EXPECT_EQ(LoadIconA(program_, MAKEINTRESOURCEA(1)), icon);
  BITMAP info{};
  ASSERT_EQ(GetObjectA(icon, sizeof info, &info), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(info.bmWidth, 2);
  EXPECT_EQ(info.bmHeight, 3);
  EXPECT_EQ(static_cast<DWORD*>(info.bmBits)[5], 0x00808080u);
  // Both frees report success, but the icon stays, as the load after them shows.
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_TRUE(DeleteObject(icon));
  EXPECT_EQ(LoadIconA(program_, MAKEINTRESOURCEA(1)), icon);  // still there

  EXPECT_EQ(LoadIconA(program_, MAKEINTRESOURCEA(2)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // Ids are counted per kind: 116 exists, but only among the bitmaps.
  EXPECT_EQ(LoadIconA(program_, MAKEINTRESOURCEA(116)), nullptr);  // a bitmap is no icon
  ASSERT_TRUE(QvWithdrawResource(nullptr, QV_RESOURCE_ICON, 1));
  // The icon has been loaded and shared already, yet the withdrawal must still hide it from the
  // next load.
  EXPECT_EQ(LoadIconA(program_, MAKEINTRESOURCEA(1)), nullptr);

  // A null module asks for the system's icons. IDI_WARNING and IDI_EXCLAMATION name the same one,
  // so they share a handle.
  HICON warning = LoadIconA(nullptr, IDI_WARNING);
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(LoadIconA(nullptr, IDI_EXCLAMATION), warning);
  EXPECT_NE(LoadIconA(nullptr, IDI_APPLICATION), warning);
  ASSERT_EQ(GetObjectA(warning, sizeof info, &info), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(info.bmWidth, 32);
  // Id 1 is in the program's table, which a null module must not search.
  EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
  HBITMAP bitmap = LoadBitmapA(program_, MAKEINTRESOURCEA(116));
  // A bitmap's handle is refused and left intact, so the DeleteObject below still succeeds.
  EXPECT_FALSE(DestroyIcon(reinterpret_cast<HICON>(bitmap)));
  EXPECT_TRUE(DeleteObject(bitmap));
}

TEST_F(Resources, AWithdrawnResourceReadsAsMissingUntilRestored) {
  ASSERT_TRUE(QvWithdrawResource(nullptr, QV_RESOURCE_STRING, 3));
  char buffer[64];
  EXPECT_EQ(LoadStringA(program_, 3, buffer, sizeof buffer), 0);
  // The 27 bytes of string 1, without the NUL.
  EXPECT_EQ(LoadStringA(program_, 1, buffer, sizeof buffer), 27);  // others stay
  ASSERT_TRUE(QvWithdrawResource(nullptr, QV_RESOURCE_BITMAP, 116));
  EXPECT_EQ(LoadBitmapA(program_, MAKEINTRESOURCEA(116)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  ASSERT_TRUE(QvWithdrawResource(nullptr, QV_RESOURCE_DIALOG, 101));
  EXPECT_EQ(QvFindDialogTemplate(program_, MAKEINTRESOURCEA(101)), nullptr);
  // Another module's withdrawal does not touch the program's resources.
  ASSERT_TRUE(QvWithdrawResource("QVEXT32.DLL", QV_RESOURCE_STRING, 5));
  EXPECT_EQ(LoadStringA(program_, 5, buffer, sizeof buffer), 3);
  // 9 lies outside the range of kinds.
  EXPECT_FALSE(QvWithdrawResource(nullptr, 9, 1));
  QvRestoreResources();
  // Restored, string 3 gives its full 32 bytes again.
  EXPECT_EQ(LoadStringA(program_, 3, buffer, sizeof buffer), 32);
}

TEST_F(Resources, WithdrawalsComeFromTheEnvironmentToo) {
  // The first entry withdraws the program's string 5, the second touches only another module, and
  // the last two are ignored for an unknown kind and an id that is no number.
  setenv("QV_WITHDRAW_RESOURCES", ":string:5,QVEXT32.DLL:string:1,:bogus:1,:bitmap:x", 1);
  char buffer[64];
  EXPECT_EQ(LoadStringA(program_, 5, buffer, sizeof buffer), 0);
  EXPECT_EQ(LoadStringA(program_, 1, buffer, sizeof buffer), 27);
  unsetenv("QV_WITHDRAW_RESOURCES");
  // No restore call is needed: the lookup notices that the variable is gone and drops what came
  // from it.
  EXPECT_EQ(LoadStringA(program_, 5, buffer, sizeof buffer), 3);
}

TEST(GdiObjects, KindsOfTheUserSideShareDeleteObject) {
  struct Brush {
    // Must stay the first member, because the callback below casts the base pointer back to the
    // whole Brush.
    QvGdiObject base;
    int* destroyed;
  };
  int destroyed = 0;
  auto* brush = new Brush{{OBJ_BRUSH,
                           [](QvGdiObject* self) {
                             // The callback counts its calls and frees the object, so the test
                             // must not touch brush after DeleteObject.
                             auto* b = reinterpret_cast<Brush*>(self);
                             ++*b->destroyed;
                             delete b;
                           },
                           nullptr},
                          &destroyed};
  HGDIOBJ handle = QvAddGdiObject(&brush->base);
  EXPECT_EQ(QvGetGdiObject(handle, OBJ_BRUSH), &brush->base);
  // Asking for the wrong kind answers null rather than an object of another type.
  EXPECT_EQ(QvGetGdiObject(handle, OBJ_BITMAP), nullptr);
  EXPECT_EQ(GetObjectA(handle, 0, nullptr), 0);
  EXPECT_TRUE(DeleteObject(handle));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(QvGetGdiObject(handle, 0), nullptr);

  // Static, because it stays behind its handle after the test has ended. With no destroy callback,
  // DeleteObject reports success and leaves it in place.
  static QvGdiObject stock = {OBJ_BRUSH, nullptr, nullptr};
  HGDIOBJ stock_handle = QvAddGdiObject(&stock);
  EXPECT_TRUE(DeleteObject(stock_handle));
  EXPECT_EQ(QvGetGdiObject(stock_handle, OBJ_BRUSH), &stock);  // stock objects stay
}

}  // namespace
