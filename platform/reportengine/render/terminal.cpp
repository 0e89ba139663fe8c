/*
 * Combines the kind of descriptor with environment variables; ColoursWanted starts from
 * TakesEscapes, so NO_COLOR can only narrow its answer.
 */
#include "terminal.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qv::render {

bool TakesEscapes(int fd) {
  if (isatty(fd) != 1) return false;
  const char* term = std::getenv("TERM");
  return term && *term && std::strcmp(term, "dumb") != 0;
}

bool ColoursWanted(int fd) {
  const char* noColor = std::getenv("NO_COLOR");
  return TakesEscapes(fd) && !(noColor && *noColor);
}

}  // namespace qv::render
