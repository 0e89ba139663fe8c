/*
 * Finds the listed name with the fewest edits from a wanted one, or none when all are too far off.
 * ClosestName folds case, skips names whose length alone rules them out and measures the others
 * with Distance; DidYouMean turns its result into the end of a message.
 */
#include "close_names.h"

#include <algorithm>
#include <cctype>

namespace qv::formula {

namespace {

std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Edits from a to b, with a swap of neighbours counted as one.
size_t Distance(const std::string& a, const std::string& b) {
  // d[i][j] holds the edits from the first i characters of a to the first j of b; the first row
  // and column are pure insertions or deletions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap builds on the entry two back in both texts, so "itmes" to "items" costs 1 instead
      // of 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> ClosestName(std::string_view wanted,
                                       const std::vector<std::string>& names) {
  const std::string folded = Folded(wanted);
  // Integer division: 5 letters allow 1 edit, 8 allow 2, and short or empty names still allow 1.
  const size_t limit = std::max<size_t>(1, folded.size() / 3);
  std::optional<std::string> best;
  size_t bestDistance = limit + 1;
  for (const std::string& name : names) {
    // Very different lengths cannot be close; this also keeps the table small.
    std::string other = Folded(name);
    size_t gap =
        other.size() > folded.size() ? other.size() - folded.size() : folded.size() - other.size();
    if (gap > limit) continue;
    size_t distance = Distance(folded, other);
    // Starting at limit + 1 admits only distances within the limit, and the strict comparison
    // keeps the earlier of two equally close names.
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  return best;
}

std::string DidYouMean(std::string_view wanted, const std::vector<std::string>& names) {
  auto close = ClosestName(wanted, names);
  return close ? " did you mean \"" + *close + "\"?" : std::string();
}

}  // namespace qv::formula
