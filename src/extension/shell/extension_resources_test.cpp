// The extension's resources as the layer hands them out: its strings, the two button images
// (24 x 23, in the 16 standard colours, different from each other) and the scheduler dialog found
// by its name.
#include "extension/shell/extension_resources.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "extension/shell/extension_state.h"

namespace {

// Registers the resources before each test and unregisters them after it, so every test starts
// from a fresh registration.
class ExtensionResources : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(RegisterExtensionResources(instance_)); }
  void TearDown() override { QvUnregisterResources(instance_); }

  std::vector<DWORD> Pixels(UINT id) {
    HBITMAP bitmap = LoadBitmapA(instance_, MAKEINTRESOURCEA(id));
    EXPECT_NE(bitmap, nullptr) << id;
    // EXPECT_NE does not stop the helper, so it returns an empty vector here, and the callers'
    // size checks then fail.
    if (!bitmap) return {};
    BITMAP info = {};
    EXPECT_EQ(GetObjectA(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 24);
    EXPECT_EQ(info.bmHeight, 23);
    const DWORD* bits = static_cast<const DWORD*>(info.bmBits);
    // Copies the 24 * 23 = 552 pixels out, because the bits belong to the bitmap and must not be
    // read after DeleteObject.
    std::vector<DWORD> pixels(bits, bits + info.bmWidth * info.bmHeight);
    DeleteObject(bitmap);
    return pixels;
  }

  char tag_ = 0;
  // The address of a member serves as a unique non-null handle; no module is loaded behind it.
  HINSTANCE instance_ = reinterpret_cast<HINSTANCE>(&tag_);
};

TEST_F(ExtensionResources, StringsAreTheExtensionsTexts) {
  // The identifiers are written as numbers instead of the enum names, so renumbering the enum
  // makes this test fail.
  const struct {
    UINT id;
    const char* text;
  } strings[] = {
      {1, "IPM.QUORVEL.REPORT.TEMPLATE"},
      {2, "Unable to get Exchange Objects."},
      {3, "Quorvel Reports Client Extension"},
      {5, "Cannot find attached report file in the selected message."},
      {6, "Unable to update folder report. Error %08X returned."},
      {7, "Unable to create folder report. Error %08X returned."},
      {8, "Unable to delete folder report. Error %08X returned."},
  };
  for (const auto& s : strings) {
    char text[256] = {};
    EXPECT_GT(LoadStringA(instance_, s.id, text, sizeof text), 0) << s.id;
    EXPECT_STREQ(text, s.text);
  }
  // Identifier 4 is a gap in the table, and a lookup of it must report length 0.
  char text[256] = "unchanged";
  EXPECT_EQ(LoadStringA(instance_, 4, text, sizeof text), 0);
}

TEST_F(ExtensionResources, ButtonImagesUseTheSixteenColoursAndDiffer) {
  const std::set<DWORD> standard = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                    0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                    0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  std::vector<DWORD> designer = Pixels(kBitmapDesignerButton);
  std::vector<DWORD> viewer = Pixels(kBitmapViewerButton);
  ASSERT_EQ(designer.size(), 24u * 23u);
  // Checked before the images are compared, so that a failed load cannot pass as a difference.
  ASSERT_EQ(viewer.size(), 24u * 23u);
  for (const std::vector<DWORD>* image : {&designer, &viewer}) {
    std::set<DWORD> used(image->begin(), image->end());
    EXPECT_GE(used.size(), 4u);  // a picture, not a blank
    // Going through the set of used colours reports each wrong colour once, not once per pixel.
    for (DWORD colour : used) EXPECT_TRUE(standard.count(colour)) << std::hex << colour;
  }
  EXPECT_NE(designer, viewer);
}

TEST_F(ExtensionResources, TheSchedulerDialogIsFoundByItsNameAndHasOneButton) {
  // The lower-case spelling shows that the name lookup ignores case.
  const QvDialogTemplate* dialog = QvFindDialogTemplate(instance_, "idd_scheduler_commerical");
  ASSERT_NE(dialog, nullptr);
  // The same template must be found by number, as the identical pointer.
  EXPECT_EQ(QvFindDialogTemplate(instance_, MAKEINTRESOURCEA(kSchedulerDialogId)), dialog);
  int buttons = 0;
  for (UINT i = 0; i < dialog->controlCount; ++i) {
    // The static text is skipped; only buttons are counted and must carry IDOK.
    if (std::string(dialog->controls[i].className) != "BUTTON") continue;
    ++buttons;
    EXPECT_EQ(dialog->controls[i].id, IDOK);
  }
  EXPECT_EQ(buttons, 1);
}

}  // namespace
