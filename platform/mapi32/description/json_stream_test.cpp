// JsonStream: a value written in pieces is byte for byte the value dumped whole, and parts
// opened to be omitted when empty leave no trace (nor their member names) when nothing goes in.
#include "description/json_stream.h"

#include <sstream>

#include <gtest/gtest.h>

namespace qv::store {
namespace {

using nlohmann::json;

struct Case {
  const char* name;
  // Captureless lambdas convert to this plain function pointer, so a case holds no state of its
  // own and can act only on the stream it is handed.
  void (*write)(JsonStream&);
  json whole;  // the value the pieces make
};

TEST(JsonStreamTest, PiecesMakeTheBytesOfTheWholeValue) {
  const Case cases[] = {
      {"empty object",
       [](JsonStream& s) {
         s.BeginObject();
         s.End();
       },
       json::object()},
      {"members and a nested value",
       [](JsonStream& s) {
         s.BeginObject();
         s.Member("a", json{{"x", {1, 2}}, {"y", "line\nfeed"}});
         s.Member("b", 3);
         s.End();
       },
       json{{"a", {{"x", {1, 2}}, {"y", "line\nfeed"}}}, {"b", 3}}},
      {"arrays of objects nested three deep",
       [](JsonStream& s) {
         s.BeginObject();
         s.BeginArray("list");
         s.BeginObject();
         s.BeginArray("inner");
         // The element after this object is an empty array, so one array holds both kinds and must
         // separate them properly.
         s.Element(json{{"k", true}});
         s.Element(json::array());
         s.End();
         // The End above closed only "inner". The object in "list" is still open, so this member
         // lands beside "inner", not in the outermost object.
         s.Member("name", "n");
         s.End();
         s.End();
         s.End();
       },
       json{{"list", {{{"inner", {{{"k", true}}, json::array()}}, {"name", "n"}}}}}},
      {"an empty array that is kept",
       [](JsonStream& s) {
         s.BeginObject();
         // Without the second argument an empty part is kept, unlike the parts of the next case.
         s.BeginArray("kept");
         s.End();
         s.End();
       },
       json{{"kept", json::array()}}},
      {"empty omitted parts, nested, leave nothing",
       [](JsonStream& s) {
         s.BeginObject();
         s.Member("a", 1);
         s.BeginArray("gone", true);
         s.End();
         s.BeginObject("also gone", true);
         s.BeginArray("inner", true);
         s.End();
         s.End();
         // Checks that the separator after "a" is still right once two omitted parts have come and
         // gone.
         s.Member("z", 2);
         s.End();
       },
       json{{"a", 1}, {"z", 2}}},
      {"an omitted part with something deep inside is written whole",
       [](JsonStream& s) {
         s.BeginObject();
         s.BeginObject("outer", true);
         s.BeginArray("list", true);
         s.BeginObject();
         // The first real content, four levels down. Only now can "outer" and "list" be known to
         // be non-empty, so their names and brackets must still come out before it.
         s.Member("v", 1);
         s.End();
         s.End();
         s.End();
         s.End();
       },
       json{{"outer", {{"list", {{{"v", 1}}}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    JsonStream stream(out);
    c.write(stream);
    // The default json type sorts member names when dumped while the stream keeps call order, so
    // the cases write members alphabetically.
    EXPECT_EQ(out.str(), c.whole.dump(2));
  }
}

TEST(JsonStreamTest, TextThatIsNotUtf8IsReplacedNotRefused) {
  std::ostringstream out;
  JsonStream stream(out);
  stream.BeginArray();
  // The literal is split because a hex escape takes every hex digit that follows, and 'b' is one.
  stream.Element(
      std::string("a\xff"
                  "b"));
  stream.End();
  // EF BF BD is U+FFFD, the replacement character, in UTF-8.
  EXPECT_EQ(out.str(),
            "[\n  \"a\xEF\xBF\xBD"
            "b\"\n]");
}

}  // namespace
}  // namespace qv::store
