/*
 * Checks the collation against ICU's real locale data: the order of whole lists in several
 * languages, the byte-order tie-break for texts the collation finds equal, the agreement of sort
 * keys with Compare, and which locale names Open takes. Each test opens its own collation and
 * prints the error text if that fails. The expected lists hold only while ICU's rules for these
 * locales do.
 */
#include "text_collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qv::engine {
namespace {

// Takes the names by value, so the caller's list keeps its order for the next locale. Compare
// falls back to byte order, so only identical strings can tie.
std::vector<std::string> Sorted(std::vector<std::string> names, const TextCollation& c) {
  std::stable_sort(names.begin(), names.end(),
                   [&](const std::string& a, const std::string& b) { return c.Compare(a, b) < 0; });
  return names;
}

// Names in three scripts, in the order a locale's readers expect.
TEST(TextCollationTest, EachLocaleSortsAsItsReadersExpect) {
  // The starting order is mixed on purpose; every locale below sorts this same list.
  const std::vector<std::string> names = {"zed",   "Zoe",   "Ärger", "bob",    "Émile",
                                          "alice", "Ann",   "Bob",   "Ωmega",  "Alpha",
                                          "Яков",  "Борис", "Anna",  "ähnlich"};
  struct {
    const char* locale;
    std::vector<std::string> order;
  } cases[] = {
      // Latin, then Greek, then Cyrillic; small before capital; Ä beside A, É beside E.
      {"en",
       {"ähnlich", "alice", "Alpha", "Ann", "Anna", "Ärger", "bob", "Bob", "Émile", "zed", "Zoe",
        "Ωmega", "Борис", "Яков"}},
      {"de",
       {"ähnlich", "alice", "Alpha", "Ann", "Anna", "Ärger", "bob", "Bob", "Émile", "zed", "Zoe",
        "Ωmega", "Борис", "Яков"}},
      // Swedish puts Ä after Z.
      {"sv",
       {"alice", "Alpha", "Ann", "Anna", "bob", "Bob", "Émile", "zed", "Zoe", "ähnlich", "Ärger",
        "Ωmega", "Борис", "Яков"}},
  };
  for (auto& c : cases) {
    std::string error;
    auto collation = TextCollation::Open(c.locale, &error);
    ASSERT_TRUE(collation) << c.locale << ": " << error;
    EXPECT_EQ(Sorted(names, *collation), c.order) << c.locale;
  }
}

TEST(TextCollationTest, TheSameTextInTwoFormsStaysApartInByteOrder) {
  std::string error;
  auto collation = TextCollation::Open("en", &error);
  ASSERT_TRUE(collation) << error;
  const std::string composed = "\xc3\x89mile";     // É as one code point
  const std::string decomposed = "E\xcc\x81mile";  // E and a combining acute
  // Compare gives 1 here: the collation finds the two forms equal, and the composed one starts
  // with byte 0xC3, above the 0x45 of "E". A result of 0 would let the sorter treat different byte
  // strings as one.
  EXPECT_NE(collation->Compare(composed, decomposed), 0);
  EXPECT_EQ(collation->Compare(composed, decomposed) < 0, composed < decomposed);
  EXPECT_EQ(collation->Compare(composed, composed), 0);
  // Invalid UTF-8 does not stop the comparison.
  EXPECT_NE(collation->Compare("a\xff", "b"), 0);
}

// Sort keys order texts as the comparison does; texts it finds equal but puts in byte order
// have equal keys.
TEST(TextCollationTest, SortKeysOrderAsTheComparisonDoes) {
  // Two pairs are meant to have equal keys: the composed and decomposed "Émile", and "a" followed
  // by an invalid byte or by U+FFFD itself, which is what an invalid byte is read as. The empty
  // text and texts that are the start of others test keys of unequal length.
  const std::vector<std::string> texts = {"zed",
                                          "Zoe",
                                          "\xc3\x84rger",
                                          "bob",
                                          "Bob",
                                          "",
                                          "Status 10 of project 2",
                                          "Status 9 of project 2",
                                          "Status 10 of project 12",
                                          "\xc3\x89mile",
                                          "E\xcc\x81mile",
                                          "a\xff",
                                          "a\xef\xbf\xbd",
                                          "b",
                                          "\xce\xa9mega",
                                          "\xd0\xaf\xd0\xba\xd0\xbe\xd0\xb2"};
  for (const char* locale : {"en", "sv"}) {
    std::string error;
    auto collation = TextCollation::Open(locale, &error);
    ASSERT_TRUE(collation) << error;
    // Goes through all ordered pairs, 256 for each locale, so every pair is tried both ways round
    // and each text also meets itself.
    for (const std::string& a : texts) {
      for (const std::string& b : texts) {
        // AppendSortKey adds to what the string holds, so both keys start empty for each pair.
        std::string keyA, keyB;
        collation->AppendSortKey(a, &keyA);
        collation->AppendSortKey(b, &keyB);
        // std::string compares as unsigned bytes and puts a key before any longer one that begins
        // with it, which is the order the keys are made for.
        const int byKeys = keyA.compare(keyB);
        const int compared = collation->Compare(a, b);
        // Different keys must agree with Compare in sign. Equal keys leave the decision to the
        // bytes of the texts, so Compare must then match plain string order exactly.
        if (byKeys != 0)
          EXPECT_EQ(byKeys < 0, compared < 0) << locale << ": " << a << " / " << b;
        else
          EXPECT_EQ(compared, a.compare(b) < 0   ? -1
                              : a.compare(b) > 0 ? 1
                                                 : 0)
              << locale << ": " << a << " / " << b;
      }
    }
  }
}

TEST(TextCollationTest, TheUsersLocaleAndNamesThatAreNone) {
  std::string error;
  // An empty name takes the locale from the environment, so the collation opened here may differ
  // between machines; only success is checked.
  EXPECT_TRUE(TextCollation::Open("", &error)) << error;
  // Open cuts the name at the dot and asks ICU for "de_DE".
  EXPECT_TRUE(TextCollation::Open("de_DE.UTF-8", &error)) << error;
  // This name yields no language, which is refused only because it was given explicitly.
  EXPECT_FALSE(TextCollation::Open("--", &error));
  EXPECT_NE(error.find("no collation for \"--\""), std::string::npos) << error;
}

}  // namespace
}  // namespace qv::engine
