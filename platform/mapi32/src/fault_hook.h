// The provider side of the fault hook (<mapi/qv_fault.h>): named hook points that count their
// calls and answer the failure a test asked for.
//
// Each hooked method owns one Point, a static object named "Interface::Method"; it calls Check()
// first and returns its answer when that is a failure.  Points live for the whole process.
#pragma once

#include <atomic>
#include <string>

#include "mapi/mapi_types.h"

namespace qv::fault {

enum class Kind {
  kCall,        // a method or exported function; counted under "*"
  kAllocation,  // MAPIAllocateBuffer / MAPIAllocateMore; failed by QvFaultFailAllocations
  kUncounted,   // counted under its own name only, never failed by "*"
};

class Point {
 public:
  Point(const char* name, Kind kind);
  Point(const Point&) = delete;
  Point& operator=(const Point&) = delete;

  // Counts the call and answers S_OK or the failure a rule asks for.
  [[nodiscard]] HRESULT Check();

  const char* name() const { return name_; }
  Kind kind() const { return kind_; }
  ULONG calls() const { return calls_.load(std::memory_order_relaxed); }
  void ResetCount() { calls_.store(0, std::memory_order_relaxed); }

 private:
  const char* name_;
  Kind kind_;
  std::atomic<ULONG> calls_{0};
};

// The point of the given name, created on first use (for methods of class templates, which
// cannot hold one static object per name).  Lives for the whole process.
Point& NamedPoint(const std::string& name);

// Whether restrictions are to be refused with MAPI_E_TOO_COMPLEX.
bool RefuseRestrictions();

// Reads the plan named by QV_MAPI_FAULTS once per process (the first MAPI call does it).
void LoadPlanFromEnvironment();

}  // namespace qv::fault
