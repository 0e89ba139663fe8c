/*
 * Derives the time by scanning the properties and the key by joining place and index, so equal
 * input gives equal results.
 */
#include "description/message_defaults.h"

#include "description/store_json_format.h"
#include "mapi/mapi_tags.h"

namespace qv::store {

int64_t DefaultMessageTime(const std::vector<Property>& properties) {
  // Tags form the outer loop, so a delivery time wins even when a submit time is listed before it.
  for (ULONG tag : {PR_MESSAGE_DELIVERY_TIME, PR_CLIENT_SUBMIT_TIME}) {
    for (const auto& p : properties) {
      if (!p.named && p.tag == tag) return p.value.integer;
    }
  }
  return *json_format::TicksFromTimeText("2000-01-01T00:00:00Z");
}

std::string DefaultSearchKey(const std::string& folder, bool associated, size_t index) {
  return "qv:" + folder + (associated ? "#associated#" : "#") + std::to_string(index);
}

}  // namespace qv::store
