// Placeholder body until the view conversion lands: no report.
#include "extension/view/view_to_report.h"

int CreateReportFromView(const char*, const char*, const char*, const char*, LPMAPISESSION,
                         LPMAPIFOLDER) {
  return 0;
}
