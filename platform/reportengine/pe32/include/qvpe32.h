// QVPE32, the report engine's print library: the operations with which a program edits a report
// file (fields, headings, sort, groups, record selection formula) and saves it.
//
// EngineOpen once before the first job and EngineClose once after the last.  A job is one report
// file opened with EngineOpenJob, edited in memory and written with EngineSaveReport; it lives
// until EngineCloseJob (or EngineClose, which ends every job).  Job numbers are 16-bit and never
// 0; object handles are 32-bit and never 0.  A field reference is "{alias.name}" (or "{name}"); a
// field name is bare.  Texts are 8-bit and NUL-terminated.  Every operation with a result answers
// 0 when it did nothing: no such job or object, no such field, an argument out of range.
//
// The operations and their numbers (the ordinals by which the mail extension knows them):
//   6 EngineOpen, 7 EngineClose, 9 EngineOpenJob, 10 EngineCloseJob, 23 EngineSetSortField,
//   32 EngineSetSelectionFormula, 78 EngineSaveReport, 80 EngineSetGroup,
//   85 EngineAddFieldObject, 88 EngineAddHeadingObject, 91 EngineSetObjectWidth,
//   93 EngineSetObjectPosition.
#pragma once

#include <windows.h>

extern "C" {

// Nonzero when the engine is ready; calling it again while open answers nonzero too.
QV_EXPORT BOOL WINAPI EngineOpen(void) noexcept;
// Ends every open job without saving it.
QV_EXPORT void WINAPI EngineClose(void) noexcept;

// Opens the report file at `reportPath` as a new job: its number, or 0 when the engine is not open,
// the file cannot be read as a report file, or no job number is free.
QV_EXPORT WORD WINAPI EngineOpenJob(LPCSTR reportPath) noexcept;
// Ends the job; what was not saved is dropped.
QV_EXPORT void WINAPI EngineCloseJob(WORD job) noexcept;

// Sets the sort field at `position` (0 first; a position at or past the end adds one) to the
// field reference, ascending for direction 1 and descending for 0.  A field reference must name a
// stored field of the report through its alias; a text that is not a field reference is kept as
// a formula to sort by.
QV_EXPORT BOOL WINAPI EngineSetSortField(WORD job, WORD position, LPCSTR fieldReference,
                                         WORD direction) noexcept;
// Sets the record selection formula; an empty text removes it.
QV_EXPORT BOOL WINAPI EngineSetSelectionFormula(WORD job, LPCSTR formula) noexcept;
// Writes the edited report to `reportPath`: nonzero on success.  A failed save leaves no new file
// there (and an existing file as it was).
QV_EXPORT BOOL WINAPI EngineSaveReport(WORD job, LPCSTR reportPath) noexcept;
// Sets the group at `level` (0 the outermost; a level at or past the end adds one): the field
// reference (checked as for sort fields), condition 1 for a boolean field and 0 otherwise,
// direction 1 ascending, 0 descending.
QV_EXPORT BOOL WINAPI EngineSetGroup(WORD job, WORD level, LPCSTR fieldReference, WORD condition,
                                     WORD direction) noexcept;

// Adds an object showing the value of the stored field of that name (compared without regard to
// case): its handle, or 0 when the report's stored field list has no such field (the report is
// then unchanged).  It starts in the details section at top 0, left 0, with the field's width.
QV_EXPORT DWORD WINAPI EngineAddFieldObject(WORD job, LPCSTR fieldName) noexcept;
// Adds an object showing the heading of that field, in the page header: its handle, or 0 as above.
QV_EXPORT DWORD WINAPI EngineAddHeadingObject(WORD job, LPCSTR fieldName) noexcept;
// Sets an object's width in twips (1 to 32767).
QV_EXPORT BOOL WINAPI EngineSetObjectWidth(WORD job, DWORD object, SHORT width) noexcept;
// Places an object: its section code (2000 page header, 4000 details, ...), top and left in twips.
QV_EXPORT BOOL WINAPI EngineSetObjectPosition(WORD job, DWORD object, WORD section, SHORT top,
                                              SHORT left) noexcept;

}  // extern "C"
