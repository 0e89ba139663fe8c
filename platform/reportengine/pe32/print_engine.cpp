// The exports of the print library.  Each one catches at its boundary, so that an allocation
// failure inside the job code becomes the operation's "did nothing" answer.
#include <string>

#include "print_jobs.h"
#include "qvpe32.h"

namespace {

// Built on the first call and then shared by all the exports, which is how a job number from one
// call still means something in the next.
qv::pe32::PrintJobs& Jobs() {
  static qv::pe32::PrintJobs jobs;
  return jobs;
}

// The exports are noexcept, so an exception that got past them would end the process. Callers name
// the result type themselves, so that a plain 0 becomes the right WORD or DWORD.
template <typename Result, typename Call>
Result Guarded(Result failed, Call call) noexcept {
  try {
    return call();
  } catch (...) {
    return failed;
  }
}

// A null pointer reads as an empty text, so a null formula removes the selection just as an empty
// one does.
std::string Text(LPCSTR text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace

extern "C" {

BOOL WINAPI EngineOpen(void) noexcept {
  return Guarded<BOOL>(FALSE, [] { return Jobs().Open() ? TRUE : FALSE; });
}

// Runs outside Guarded, so Close must not throw; the same holds for CloseJob and the two object
// setters below.
void WINAPI EngineClose(void) noexcept { Jobs().Close(); }

WORD WINAPI EngineOpenJob(LPCSTR reportPath) noexcept {
  // A null path is refused here and not passed through Text, so it never reaches the job code as
  // an empty path.
  if (reportPath == nullptr) return 0;
  return Guarded<WORD>(0, [&] { return Jobs().OpenJob(reportPath); });
}

void WINAPI EngineCloseJob(WORD job) noexcept { Jobs().CloseJob(job); }

BOOL WINAPI EngineSetSortField(WORD job, WORD position, LPCSTR fieldReference,
                               WORD direction) noexcept {
  return Guarded<BOOL>(FALSE, [&] {
    return Jobs().SetSortField(job, position, Text(fieldReference), direction) ? TRUE : FALSE;
  });
}

BOOL WINAPI EngineSetSelectionFormula(WORD job, LPCSTR formula) noexcept {
  return Guarded<BOOL>(
      FALSE, [&] { return Jobs().SetSelectionFormula(job, Text(formula)) ? TRUE : FALSE; });
}

BOOL WINAPI EngineSaveReport(WORD job, LPCSTR reportPath) noexcept {
  if (reportPath == nullptr) return FALSE;
  return Guarded<BOOL>(FALSE, [&] { return Jobs().Save(job, reportPath) ? TRUE : FALSE; });
}

BOOL WINAPI EngineSetGroup(WORD job, WORD level, LPCSTR fieldReference, WORD condition,
                           WORD direction) noexcept {
  return Guarded<BOOL>(FALSE, [&] {
    return Jobs().SetGroup(job, level, Text(fieldReference), condition, direction) ? TRUE : FALSE;
  });
}

DWORD WINAPI EngineAddFieldObject(WORD job, LPCSTR fieldName) noexcept {
  // Field and heading objects take the same path and differ only in the kind passed on.
  return Guarded<DWORD>(
      0, [&] { return Jobs().AddObject(job, qv::report::ObjectKind::kField, Text(fieldName)); });
}

DWORD WINAPI EngineAddHeadingObject(WORD job, LPCSTR fieldName) noexcept {
  return Guarded<DWORD>(
      0, [&] { return Jobs().AddObject(job, qv::report::ObjectKind::kHeading, Text(fieldName)); });
}

BOOL WINAPI EngineSetObjectWidth(WORD job, DWORD object, SHORT width) noexcept {
  return Jobs().SetObjectWidth(job, object, width) ? TRUE : FALSE;
}

BOOL WINAPI EngineSetObjectPosition(WORD job, DWORD object, WORD section, SHORT top,
                                    SHORT left) noexcept {
  return Jobs().SetObjectPosition(job, object, section, top, left) ? TRUE : FALSE;
}

}  // extern "C"
