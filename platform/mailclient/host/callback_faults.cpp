/*
 * Decides for each callback call whether it fails and with what code. The rules sit in one
 * process-wide list, which FailCallbackMethod extends and a valid text plan replaces as a whole.
 * CallbackFaultFor walks the list in order, advances the count of each rule that matches and
 * answers with the code of the first one that is due. Nothing here locks, so the calls must come
 * from one thread.
 */
#include "host/callback_faults.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qv::mailclient {
namespace {

struct Rule {
  std::string method;  // a method's name or "*"
  unsigned n;          // the call to fail, counted from the rule; 0: every call
  HRESULT hr;
  unsigned seen = 0;  // matching calls since the rule was set
};

std::vector<Rule>& Rules() {
  static std::vector<Rule> rules;
  return rules;
}

// Sets the rules of QV_CLIENT_FAULTS before the first callback call; a plan that is not valid is
// told on standard error and sets nothing.
void LoadPlanFromEnvironment() {
  static bool loaded = false;
  if (loaded) return;
  // Set before parsing, so a bad plan is reported once and not at each callback call.
  loaded = true;
  const char* text = std::getenv("QV_CLIENT_FAULTS");
  if (text != nullptr && !LoadCallbackFaultPlan(text)) {
    std::fprintf(stderr, "qvclient: QV_CLIENT_FAULTS is not a valid fault plan: %s\n", text);
  }
}

bool ParseRule(const std::string& text, Rule* rule) {
  size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) return false;
  std::string method = text.substr(0, equals);
  unsigned n = 0;
  if (size_t at = method.find('@'); at != std::string::npos) {
    std::string count = method.substr(at + 1);
    char* end = nullptr;
    unsigned long value = std::strtoul(count.c_str(), &end, 10);
    if (count.empty() || *end != '\0' || value == 0 || value > 0xFFFFFFFFul) return false;
    n = static_cast<unsigned>(value);
    method.resize(at);
  }
  std::string code = text.substr(equals + 1);
  char* end = nullptr;
  unsigned long value = std::strtoul(code.c_str(), &end, 16);
  // The top bit marks a failure HRESULT: 80004005 has it, 1 does not. ClientCallback tests the
  // answer with FAILED, so a success code would fail nothing.
  if (*end != '\0' || value > 0xFFFFFFFFul || (value & 0x80000000ul) == 0) return false;
  // Catches "@2=80004005", whose method part becomes empty only once the count is cut off.
  if (method.empty()) return false;
  *rule = {method, n, static_cast<HRESULT>(static_cast<ULONG>(value))};
  return true;
}

}  // namespace

void ResetCallbackFaults() { Rules().clear(); }

void FailCallbackMethod(const std::string& method, unsigned n, HRESULT hr) {
  Rules().push_back({method, n, hr});
}

bool LoadCallbackFaultPlan(const std::string& text) {
  std::vector<Rule> rules;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? comma : comma - start);
    Rule rule;
    if (!ParseRule(part, &rule)) return false;
    rules.push_back(rule);
    if (comma == std::string::npos) break;
    // After a trailing comma start equals text.size(), so the next part is empty and ParseRule
    // rejects the plan.
    start = comma + 1;
  }
  Rules() = std::move(rules);
  return true;
}

HRESULT CallbackFaultFor(const char* method) {
  LoadPlanFromEnvironment();
  HRESULT result = S_OK;
  for (Rule& rule : Rules()) {
    if (rule.method != "*" && rule.method != method) continue;
    // Counted even when an earlier rule has already decided, so n keeps meaning the nth matching
    // call.
    ++rule.seen;
    if (result == S_OK && (rule.n == 0 || rule.n == rule.seen)) result = rule.hr;
  }
  return result;
}

}  // namespace qv::mailclient
