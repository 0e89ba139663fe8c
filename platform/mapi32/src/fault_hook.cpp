// The fault hook: rules ("fail calls n.. of these points with this code"), counts, and the plan
// file read from QV_MAPI_FAULTS.
//
// With no rule set a check is one relaxed atomic increment; rules are consulted under a mutex.
#include "fault_hook.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mapi/qv_fault.h"

namespace qv::fault {
namespace {

// Decides at each Point::Check whether the call is to fail, and counts the calls. Rules come from
// a plan file or the exported QvFault functions and share one mutex-guarded State; gActive mirrors
// whether anything is set, so an idle check skips the mutex. Whoever changes the rules or the
// refusal flag must call UpdateActive before unlocking. A plan replaces all rules, so the
// environment's plan is loaded before any other is set.
constexpr ULONG kForever = 0xFFFFFFFFu;

// Built by position from four values; `seen` stands last so that it starts at zero.
struct Rule {
  std::string pattern;  // exact name, "Interface::*", "*" (every kCall point), "#alloc"
  ULONG first;          // the first call that fails, counted from 1 since the rule was set
  ULONG count;          // how many calls fail from `first` on (kForever: all)
  HRESULT hr;
  ULONG seen = 0;  // matching calls since the rule was set
};

struct State {
  std::mutex mutex;
  // Registered by the Point constructor and not owned. Resets and counts follow these pointers, so
  // a Point must outlive its use here.
  std::vector<Point*> points;
  std::vector<Rule> rules;
  bool refuseRestrictions = false;
  std::string countsFile;  // from a plan: where counts go at exit
};

State& TheState() {
  static State* state = new State;  // never destroyed: points may check during exit
  return *state;
}

std::atomic<int> gActive{0};  // rules set + refusal flag
std::atomic<bool> gPlanRead{false};

bool Matches(const Rule& rule, const Point& point) {
  if (rule.pattern == "#alloc") return point.kind() == Kind::kAllocation;
  // Points of other kinds answer only to their exact name, so neither "*" nor "Interface::*"
  // reaches them.
  if (point.kind() != Kind::kCall && rule.pattern != point.name()) return false;
  if (rule.pattern == "*") return true;
  size_t n = rule.pattern.size();
  if (n >= 3 && rule.pattern.compare(n - 3, 3, "::*") == 0) {
    // Compares all but the star: "IMAPITable::*" tests the 12 characters "IMAPITable::", and the
    // colons keep out interfaces whose names merely start the same way.
    return std::strncmp(point.name(), rule.pattern.c_str(), n - 1) == 0;
  }
  return rule.pattern == point.name();
}

// The caller holds the mutex. Used-up rules still count, so checks keep taking the slow path until
// the rules are cleared or replaced.
void UpdateActive(State& s) {
  gActive.store(static_cast<int>(s.rules.size()) + (s.refuseRestrictions ? 1 : 0),
                std::memory_order_release);
}

HRESULT AddRule(const char* pattern, ULONG first, ULONG count, HRESULT hr) {
  // A success code is refused because Check uses S_OK to mean that no rule has fired.
  if (!pattern || !*pattern || first == 0 || count == 0 || SUCCEEDED(hr)) {
    return MAPI_E_INVALID_PARAMETER;
  }
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.rules.push_back(Rule{pattern, first, count, hr});
  UpdateActive(s);
  return S_OK;
}

HRESULT WriteCounts(const std::string& path) {
  State& s = TheState();
  nlohmann::json calls = nlohmann::json::object();
  ULONG total = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (Point* p : s.points) {
      if (p->calls() == 0) continue;
      calls[p->name()] = p->calls();
      // The total covers kCall points only, while the list names points of every kind that were
      // called.
      if (p->kind() == Kind::kCall) total += p->calls();
    }
  }
  std::ofstream out(path, std::ios::trunc);
  if (!out) return MAPI_E_DISK_ERROR;
  out << nlohmann::json{{"total", total}, {"calls", calls}}.dump(2) << "\n";
  return out.good() ? S_OK : MAPI_E_DISK_ERROR;
}

void WriteCountsAtExit() {
  // The path is copied and the lock released first, because WriteCounts takes the same
  // non-recursive mutex and would deadlock.
  std::string path;
  {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    path = s.countsFile;
  }
  if (!path.empty()) (void)WriteCounts(path);
}

ULONG ParseMode(const nlohmann::json& j) {
  std::string mode = j.value("mode", std::string("once"));
  if (mode == "once") return 1;
  if (mode == "from") return kForever;
  // Caught in ParsePlan, which reports the plan as corrupt.
  throw std::invalid_argument("mode");
}

HRESULT ParseCode(const nlohmann::json& j, HRESULT* hr) {
  // Going through 64 bits lets a code be written signed or unsigned: -2147024882 and 2147942414
  // both give 0x8007000E.
  if (j.is_number_integer()) {
    *hr = static_cast<HRESULT>(static_cast<uint32_t>(j.get<int64_t>()));
    return S_OK;
  }
  if (!j.is_string()) return MAPI_E_CORRUPT_DATA;
  std::string text = j.get<std::string>();
  char* end = nullptr;
  // Base 0 accepts both "0x8007000E" and decimal text; the `end` test refuses trailing characters.
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || v > 0xFFFFFFFFul) return MAPI_E_CORRUPT_DATA;
  *hr = static_cast<HRESULT>(static_cast<uint32_t>(v));
  return S_OK;
}

// Reads a plan into rules without touching the state; MAPI_E_CORRUPT_DATA when malformed.
HRESULT ParsePlan(const std::string& path, std::vector<Rule>* rules, bool* refuse,
                  std::string* countsFile) {
  std::ifstream in(path);
  if (!in) return MAPI_E_NOT_FOUND;
  try {
    nlohmann::json plan = nlohmann::json::parse(in);
    if (!plan.is_object()) return MAPI_E_CORRUPT_DATA;
    for (const auto& f : plan.value("faults", nlohmann::json::array())) {
      HRESULT hr = S_OK;
      if (FAILED(ParseCode(f.at("hr"), &hr)) || SUCCEEDED(hr)) return MAPI_E_CORRUPT_DATA;
      // at() and get() throw on a missing key or a wrong type, and the catch below turns that into
      // MAPI_E_CORRUPT_DATA.
      ULONG call = f.at("call").get<ULONG>();
      if (call == 0) return MAPI_E_CORRUPT_DATA;
      rules->push_back(Rule{f.at("method").get<std::string>(), call, ParseMode(f), hr});
    }
    for (const auto& b : plan.value("busy", nlohmann::json::array())) {
      ULONG times = b.at("times").get<ULONG>();
      if (times == 0) return MAPI_E_CORRUPT_DATA;
      rules->push_back(Rule{b.at("method").get<std::string>(), 1, times, MAPI_E_BUSY});
    }
    if (plan.contains("allocations")) {
      const auto& a = plan.at("allocations");
      ULONG call = a.at("call").get<ULONG>();
      if (call == 0) return MAPI_E_CORRUPT_DATA;
      rules->push_back(Rule{"#alloc", call, ParseMode(a), MAPI_E_NOT_ENOUGH_MEMORY});
    }
    *refuse = plan.value("refuseRestrictions", false);
    *countsFile = plan.value("countsFile", std::string());
  } catch (const std::exception&) {
    return MAPI_E_CORRUPT_DATA;
  }
  return S_OK;
}

HRESULT LoadPlan(const char* path) {
  if (!path || !*path) return MAPI_E_INVALID_PARAMETER;
  // Parsed into locals and moved in only on success, so a bad plan leaves the current rules in
  // force.
  std::vector<Rule> rules;
  bool refuse = false;
  std::string countsFile;
  if (HRESULT hr = ParsePlan(path, &rules, &refuse, &countsFile); FAILED(hr)) return hr;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.rules = std::move(rules);
  s.refuseRestrictions = refuse;
  // Registered when no counts file was set before. If one was, the hook is already in place and
  // reads the new path at exit.
  if (!countsFile.empty() && s.countsFile.empty()) std::atexit(WriteCountsAtExit);
  s.countsFile = countsFile;
  UpdateActive(s);
  return S_OK;
}

}  // namespace

Point::Point(const char* name, Kind kind) : name_(name), kind_(kind) {
  // The state is created on first use, so Points with static storage can register in any order of
  // initialisation.
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.points.push_back(this);
}

HRESULT Point::Check() {
  if (!gPlanRead.load(std::memory_order_acquire)) LoadPlanFromEnvironment();
  // Counted before the early return, so call counts are kept even with no rule set.
  calls_.fetch_add(1, std::memory_order_relaxed);
  if (gActive.load(std::memory_order_acquire) == 0) return S_OK;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  HRESULT answer = S_OK;
  for (Rule& rule : s.rules) {
    if (!Matches(rule, *this)) continue;
    // Each matching rule counts the call even when an earlier rule has already answered, so its
    // numbering does not depend on other rules. The first rule that fires gives the code.
    ++rule.seen;
    // With first 3 and count 2, calls 3 and 4 fail (differences 0 and 1) and call 5 passes.
    // Subtracting avoids the overflow that first + count could cause.
    if (answer == S_OK && rule.seen >= rule.first &&
        (rule.count == kForever || rule.seen - rule.first < rule.count)) {
      answer = rule.hr;
    }
  }
  return answer;
}

Point& NamedPoint(const std::string& name) {
  static std::mutex mutex;
  static auto* points = new std::map<std::string, std::unique_ptr<Point>>;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = points->find(name);
  if (it == points->end()) {
    // The key goes in first so that the Point can take its name from the map's own string; map
    // nodes do not move, so the pointer stays valid.
    it = points->emplace(name, nullptr).first;
    it->second = std::make_unique<Point>(it->first.c_str(), Kind::kCall);
  }
  return *it->second;
}

bool RefuseRestrictions() {
  if (!gPlanRead.load(std::memory_order_acquire)) LoadPlanFromEnvironment();
  if (gActive.load(std::memory_order_acquire) == 0) return false;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.refuseRestrictions;
}

void LoadPlanFromEnvironment() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Set first: the plan reader itself must not recurse into loading.
    gPlanRead.store(true, std::memory_order_release);
    // Unset and empty both mean no plan. The result is dropped, so an unreadable plan does not
    // stop the caller.
    const char* path = std::getenv("QV_MAPI_FAULTS");
    if (path && *path) (void)LoadPlan(path);
  });
}

}  // namespace qv::fault

extern "C" {

void QvFaultReset() noexcept {
  // Loaded first so that the reset clears the environment's plan too; otherwise the next check
  // would bring it in afterwards.
  qv::fault::LoadPlanFromEnvironment();
  auto& s = qv::fault::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Points and the counts file stay, so the file written at exit covers the calls since the last
  // reset.
  s.rules.clear();
  s.refuseRestrictions = false;
  for (auto* p : s.points) p->ResetCount();
  qv::fault::UpdateActive(s);
}

HRESULT QvFaultFailCall(const char* method, ULONG n, HRESULT hr, ULONG mode) noexcept {
  if (mode != QV_FAULT_ONCE && mode != QV_FAULT_FROM) return MAPI_E_INVALID_PARAMETER;
  qv::fault::LoadPlanFromEnvironment();
  return qv::fault::AddRule(method, n, mode == QV_FAULT_ONCE ? 1 : qv::fault::kForever, hr);
}

HRESULT QvFaultBusy(const char* method, ULONG times) noexcept {
  qv::fault::LoadPlanFromEnvironment();
  return qv::fault::AddRule(method, 1, times, MAPI_E_BUSY);
}

void QvFaultRefuseRestrictions(BOOL refuse) noexcept {
  qv::fault::LoadPlanFromEnvironment();
  auto& s = qv::fault::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.refuseRestrictions = refuse != FALSE;
  qv::fault::UpdateActive(s);
}

HRESULT QvFaultFailAllocations(ULONG n, ULONG mode) noexcept {
  if (mode != QV_FAULT_ONCE && mode != QV_FAULT_FROM) return MAPI_E_INVALID_PARAMETER;
  qv::fault::LoadPlanFromEnvironment();
  return qv::fault::AddRule("#alloc", n, mode == QV_FAULT_ONCE ? 1 : qv::fault::kForever,
                            MAPI_E_NOT_ENOUGH_MEMORY);
}

ULONG QvFaultCallCount(const char* method) noexcept {
  if (!method) return 0;
  auto& s = qv::fault::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Only the pattern matters here; the other values just fill the rule so that Matches gives
  // counts the same pattern syntax as faults.
  qv::fault::Rule probe{method, 1, 1, E_FAIL};
  ULONG total = 0;
  for (auto* p : s.points) {
    if (qv::fault::Matches(probe, *p)) total += p->calls();
  }
  return total;
}

HRESULT QvFaultLoadPlan(const char* path) noexcept {
  // Loading the environment's plan now keeps a later check from replacing the one given here.
  qv::fault::LoadPlanFromEnvironment();
  return qv::fault::LoadPlan(path);
}

HRESULT QvFaultWriteCounts(const char* path) noexcept {
  if (!path || !*path) return MAPI_E_INVALID_PARAMETER;
  return qv::fault::WriteCounts(path);
}

}  // extern "C"
