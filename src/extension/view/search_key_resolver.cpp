// Placeholder bodies until the resolver lands: nothing resolves.
#include "extension/view/search_key_resolver.h"

bool SearchKeyResolver::Attach(LPADRBOOK) { return false; }
void SearchKeyResolver::Detach() {}
bool SearchKeyResolver::Resolve(ULONG, const BYTE*, std::string&) { return false; }
SearchKeyResolver& ProcessSearchKeyResolver() {
  static SearchKeyResolver resolver;
  return resolver;
}
