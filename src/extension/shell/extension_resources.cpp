/*
 * Defines the string, dialog and bitmap tables and registers them for one module instance. The two
 * button images are computed rather than stored: each starts from the same ReportPage canvas, is
 * painted over with its own symbol, and ends as a constant pixel array that the bitmap table
 * points to. Painting order matters throughout, because a later pixel replaces an earlier one.
 */
#include "extension/shell/extension_resources.h"

#include <array>

#include "extension/catalogue/catalogue_resources.h"
#include "extension/catalogue/report_dialog_resources.h"
#include "extension/shell/extension_state.h"

namespace {

// The failure texts must keep "%08X" exactly as written, since ShowStringWithError searches for
// those four characters.
const QvStringResource kStrings[] = {
    {kStringTemplateClass, "IPM.QUORVEL.REPORT.TEMPLATE"},
    {kStringObjectsError, "Unable to get Exchange Objects."},
    {kStringCaption, "Quorvel Reports Client Extension"},
    {kStringNoAttachedReport, "Cannot find attached report file in the selected message."},
    {kStringUpdateReportFailed, "Unable to update folder report. Error %08X returned."},
    {kStringCreateReportFailed, "Unable to create folder report. Error %08X returned."},
    {kStringDeleteReportFailed, "Unable to delete folder report. Error %08X returned."},
};

// Both controls are centred in the dialog's width of 220: 10 + 200 + 10 for the text and 85 + 50 +
// 85 for the button.
const QvDialogControl kSchedulerControls[] = {
    {"STATIC", 0xFFFF,
     "Quorvel Reports Scheduler runs reports at the times you choose and mails or files their "
     "results.\n\nThe scheduler is a separate product; ask your supplier about it.",
     WS_CHILD | WS_VISIBLE, 0, 10, 10, 200, 48},
    {"BUTTON", IDOK, "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 85, 64, 50,
     14},
};
const QvDialogTemplate kSchedulerDialog = {
    kSchedulerDialogId,
    "Quorvel Reports Scheduler",
    DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    0,
    220,
    84,
    "MS Sans Serif",
    8,
    sizeof kSchedulerControls / sizeof kSchedulerControls[0],
    kSchedulerControls,
    kSchedulerDialogName};

// ---- The button images --------------------------------------------------------------------------
//
// Both show a report page; the designer's has a pencil across it, the viewer's a magnifying glass.
// Drawn in colours of the standard 16.

constexpr DWORD kBlack = 0x000000;
constexpr DWORD kGrey = 0x808080;
constexpr DWORD kSilver = 0xC0C0C0;
constexpr DWORD kWhite = 0xFFFFFF;
// Red is in the high byte and blue in the low one, the reverse of a COLORREF, where navy would be
// 0x800000.
constexpr DWORD kNavy = 0x000080;
constexpr DWORD kYellow = 0xFFFF00;
constexpr DWORD kOlive = 0x808000;
constexpr DWORD kRed = 0xFF0000;
constexpr DWORD kTeal = 0x008080;

using ButtonImage = std::array<DWORD, kButtonImageWidth * kButtonImageHeight>;

// Pixels are stored row by row from the top, so (3, 1) is element 1 * 24 + 3 = 27. Set ignores
// points outside the image, so shapes may run over the edge.
struct Canvas {
  ButtonImage pixels;
  void Set(int x, int y, DWORD colour) {
    if (x >= 0 && x < kButtonImageWidth && y >= 0 && y < kButtonImageHeight)
      pixels[static_cast<size_t>(y * kButtonImageWidth + x)] = colour;
  }
  // Right and bottom are inclusive: Fill(17, 3, 17, 21, ...) paints one column of 19 pixels.
  void Fill(int left, int top, int right, int bottom, DWORD colour) {
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) Set(x, y, colour);
  }
};

// A page with a title bar and lines of text, on the toolbar's grey.
Canvas ReportPage() {
  Canvas canvas;
  // The array has no initial values, so the background must fill all of it first.
  canvas.pixels.fill(kSilver);
  canvas.Fill(3, 1, 16, 20, kBlack);
  canvas.Fill(4, 2, 15, 19, kWhite);
  canvas.Fill(17, 3, 17, 21, kGrey);  // shadow
  canvas.Fill(5, 21, 17, 21, kGrey);
  canvas.Fill(5, 3, 14, 4, kNavy);
  // The lines alternate in length: y = 7 has remainder 3 and runs to 14, y = 9 has remainder 1 and
  // stops at 11.
  for (int y = 7; y <= 17; y += 2) canvas.Fill(5, y, y % 4 == 1 ? 11 : 14, y, kGrey);
  return canvas;
}

ButtonImage DesignerImage() {
  Canvas canvas = ReportPage();
  // A pencil from the lower left to the upper right, its point on the page.
  for (int i = 0; i < 11; ++i) {
    int x = 9 + i;
    int y = 18 - i;
    canvas.Set(x, y, kYellow);
    canvas.Set(x + 1, y, kOlive);
    canvas.Set(x, y - 1, kYellow);
    canvas.Set(x + 1, y - 1, kBlack);
  }
  canvas.Set(8, 19, kBlack);
  canvas.Set(9, 19, kBlack);
  // The red end comes after the shaft and covers the shaft's last corner at (20, 7).
  canvas.Set(20, 7, kRed);
  canvas.Set(21, 7, kRed);
  canvas.Set(20, 6, kRed);
  canvas.Set(21, 6, kRed);
  return canvas.pixels;
}

ButtonImage ViewerImage() {
  Canvas canvas = ReportPage();
  // A lens over the lower right of the page, and its handle.
  const int cx = 14;
  const int cy = 13;
  for (int y = cy - 5; y <= cy + 5; ++y) {
    for (int x = cx - 5; x <= cx + 5; ++x) {
      // Squared distance from the centre, which avoids a root: (17, 13) gives 9 and is glass, (19,
      // 13) gives 25 and is rim, (18, 17) gives 32 and stays page.
      int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (d <= 12)
        canvas.Set(x, y, kTeal);
      else if (d <= 25)
        canvas.Set(x, y, kBlack);
    }
  }
  // The highlight lies inside the glass, so it has to follow the lens loop.
  canvas.Set(12, 11, kWhite);
  canvas.Set(13, 11, kWhite);
  canvas.Set(12, 12, kWhite);
  // The last step, i = 4, reaches x = 23 and y = 22, the image's final column and row.
  for (int i = 0; i < 5; ++i) {
    canvas.Set(18 + i, 17 + i, kBlack);
    canvas.Set(19 + i, 17 + i, kBlack);
    canvas.Set(18 + i, 18 + i, kBlack);
  }
  return canvas.pixels;
}

// These live as long as the library, which keeps the pointers in kBitmaps valid.
const ButtonImage kDesignerPixels = DesignerImage();
const ButtonImage kViewerPixels = ViewerImage();

const QvBitmapResource kBitmaps[] = {
    {kBitmapDesignerButton, kButtonImageWidth, kButtonImageHeight, kDesignerPixels.data()},
    {kBitmapViewerButton, kButtonImageWidth, kButtonImageHeight, kViewerPixels.data()},
};

const QvResourceTable kResources = {
    kStrings, sizeof kStrings / sizeof kStrings[0], &kSchedulerDialog, 1, kBitmaps, 2, nullptr, 0};

}  // namespace

bool RegisterExtensionResources(HINSTANCE instance) {
  // The first failure stops the chain, and tables registered before it are not withdrawn here.
  return QvRegisterResources(instance, &kResources) != FALSE &&
         RegisterCatalogueResources(instance) && RegisterReportDialogResources(instance);
}
