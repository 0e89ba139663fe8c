/*
 * Checks ReadRestrictionJson from both sides. One text using every node kind is parsed and its
 * tree walked field by field against the MAPI structures; then faulty texts must each be refused,
 * with no tree left behind and an error that begins with the place of the fault. A generated text
 * goes past the nesting limit. The tests work on parser output alone and load no profile.
 */
#include "description/restriction_json.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qv::store {
namespace {

// Children are checked by index, so the order in the JSON array is the order in lpRes. Moving a
// node in the text means renumbering the checks below.
TEST(RestrictionJson, EveryKindOfNodeWithItsFieldsAndValues) {
  const char* text = R"({"and": [
      {"content": {"tag": "PR_SUBJECT_A", "value": "say \"hi\"", "match": "prefix",
                   "ignoreCase": true}},
      {"or": [{"property": {"tag": "PR_IMPORTANCE", "op": ">=", "value": 2}},
              {"not": {"exists": "0x0E1B000B"}}]},
      {"compare": {"tag": "PR_MESSAGE_DELIVERY_TIME", "op": "<", "with": "PR_CLIENT_SUBMIT_TIME"}},
      {"bitmask": {"tag": "PR_MESSAGE_FLAGS", "mask": 1, "test": "zero"}},
      {"size": {"tag": "PR_BODY_A", "op": ">", "size": 4096}},
      {"sub": {"object": "recipients",
               "restriction": {"property": {"tag": "0x3001001E", "op": "==", "value": "Ann"}}}},
      {"comment": {"values": [{"tag": "0x60000102", "value": {"base64": "AAEC"}}],
                   "restriction": {"and": []}}}
  ]})";
  // The whole tree lies in this one block, so the plain pointers `n` and `o` taken below are good
  // only while `tree` lives.
  MapiBuffer<SRestriction> tree;
  std::string error;
  ASSERT_TRUE(ReadRestrictionJson(text, &tree, &error)) << error;
  ASSERT_EQ(tree->rt, RES_AND);
  ASSERT_EQ(tree->res.resAnd.cRes, 7u);
  const SRestriction* n = tree->res.resAnd.lpRes;

  EXPECT_EQ(n[0].rt, RES_CONTENT);
  // The match mode and each option are separate bits joined into one fuzzy level.
  EXPECT_EQ(n[0].res.resContent.ulFuzzyLevel, FL_PREFIX | FL_IGNORECASE);
  // The name becomes a full tag: identifier 0x0037 in the high half, type 0x001E (PT_STRING8) in
  // the low half.
  EXPECT_EQ(n[0].res.resContent.ulPropTag, 0x0037001Eu);
  EXPECT_STREQ(n[0].res.resContent.lpProp->Value.lpszA, "say \"hi\"");

  ASSERT_EQ(n[1].rt, RES_OR);
  const SRestriction* o = n[1].res.resOr.lpRes;
  EXPECT_EQ(o[0].res.resProperty.relop, RELOP_GE);
  EXPECT_EQ(o[0].res.resProperty.lpProp->ulPropTag, 0x00170003u);
  EXPECT_EQ(o[0].res.resProperty.lpProp->Value.l, 2);
  ASSERT_EQ(o[1].rt, RES_NOT);
  EXPECT_EQ(o[1].res.resNot.lpRes->rt, RES_EXIST);
  EXPECT_EQ(o[1].res.resNot.lpRes->res.resExist.ulPropTag, 0x0E1B000Bu);

  EXPECT_EQ(n[2].rt, RES_COMPAREPROPS);
  EXPECT_EQ(n[2].res.resCompareProps.relop, RELOP_LT);
  // Both tags end in 0x0040 (PT_SYSTIME), so two times are compared.
  EXPECT_EQ(n[2].res.resCompareProps.ulPropTag1, 0x0E060040u);
  EXPECT_EQ(n[2].res.resCompareProps.ulPropTag2, 0x00390040u);
  EXPECT_EQ(n[3].res.resBitMask.relBMR, BMR_EQZ);
  EXPECT_EQ(n[3].res.resBitMask.ulMask, 1u);
  EXPECT_EQ(n[4].res.resSize.cb, 4096u);
  EXPECT_EQ(n[4].res.resSize.relop, RELOP_GT);
  ASSERT_EQ(n[5].rt, RES_SUBRESTRICTION);
  EXPECT_EQ(n[5].res.resSub.ulSubObject, PR_MESSAGE_RECIPIENTS);
  EXPECT_STREQ(n[5].res.resSub.lpRes->res.resProperty.lpProp->Value.lpszA, "Ann");
  ASSERT_EQ(n[6].rt, RES_COMMENT);
  ASSERT_EQ(n[6].res.resComment.cValues, 1u);
  // "AAEC" decodes to the bytes 00 01 02. The first is a NUL, so the content is compared by length
  // and not as a string.
  EXPECT_EQ(n[6].res.resComment.lpProp[0].Value.bin.cb, 3u);
  EXPECT_EQ(std::memcmp(n[6].res.resComment.lpProp[0].Value.bin.lpb, "\x00\x01\x02", 3), 0);
  EXPECT_EQ(n[6].res.resComment.lpRes->rt, RES_AND);
}

TEST(RestrictionJson, FaultsNamedByPlace) {
  struct Case {
    const char* text;
    const char* error;  // its beginning
  };
  const Case cases[] = {
      {R"([])", "/: expected an object with one member"},
      {R"({"and": [], "or": []})", "/: expected an object with one member"},
      {R"({"xor": []})", "/: unknown restriction \"xor\""},
      {R"({"and": [{"exists": "PR_NO_SUCH"}]})", "/and/0/exists: unknown property tag"},
      {R"({"property": {"tag": "PR_SUBJECT_A", "op": "=", "value": "x"}})", "/property/op:"},
      {R"({"property": {"tag": "PR_IMPORTANCE", "op": "==", "value": "high"}})",
       "/property/value: expected a 32-bit integer"},
      {R"({"property": {"tag": "PR_SUBJECT_A", "op": "==", "value": "x", "extra": 1}})",
       "/property: unknown member \"extra\""},
      {R"({"content": {"tag": "PR_SUBJECT_A", "value": "x", "match": "exact"}})",
       "/content/match:"},
      {R"({"size": {"tag": "PR_BODY_A", "op": ">", "size": -1}})", "/size/size:"},
      {R"({"sub": {"object": "folders", "restriction": {"and": []}}})", "/sub/object:"},
      {R"({"comment": {"values": [], "restriction": {"and": []}}})", "/comment/values:"},
      {R"({"not": {"and": [})", "not valid JSON"},
      {R"({"content": {"tag": "PR_SUBJECT_A", "value": "x", "match": 1}})",
       "a member holds a value of the wrong kind"},
  };
  for (const Case& c : cases) {
    MapiBuffer<SRestriction> tree;
    std::string error;
    EXPECT_FALSE(ReadRestrictionJson(c.text, &tree, &error)) << c.text;
    EXPECT_EQ(tree, nullptr);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the rest of the wording free.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave " << error;
  }

  // The loop runs from 0 to 257, so 258 "not" nodes wrap the innermost "exists", which is past the
  // limit of 256.
  std::string deep;
  for (size_t i = 0; i <= kMaxRestrictionDepth + 1; ++i) deep += R"({"not": )";
  deep += R"({"exists": "PR_SUBJECT_A"})";
  for (size_t i = 0; i <= kMaxRestrictionDepth + 1; ++i) deep += "}";
  MapiBuffer<SRestriction> tree;
  std::string error;
  EXPECT_FALSE(ReadRestrictionJson(deep, &tree, &error));
  EXPECT_NE(error.find("nest too deeply"), std::string::npos) << error;
}

}  // namespace
}  // namespace qv::store
