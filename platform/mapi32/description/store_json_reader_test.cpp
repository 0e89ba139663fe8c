// The description read as a stream: each message handed to the sink as it is read, in the order
// of the text, with its store, folder and list, while the Profile keeps the folder tree only;
// members in any order; a sink that refuses stops the reading with its own message; parts that
// are followed event by event refuse a member given twice.
#include "description/store_json_reader.h"

#include <sstream>

#include <gtest/gtest.h>

namespace qv::store {
namespace {

// Keeps where each message came from and its subject; refuses the message number `refuse`.
class Recorder final : public MessageSink {
 public:
  explicit Recorder(size_t refuse = SIZE_MAX) : refuse_(refuse) {}
  bool Take(const MessagePlace& place, Message&& message, std::string* error) override {
    if (seen.size() == refuse_) {
      *error = "refused at " + place.where.Text();
      return false;
    }
    std::string text =
        std::to_string(place.store) + ":" + std::to_string(static_cast<int>(place.special)) + ":";
    for (size_t index : place.folder) text += std::to_string(index) + ".";
    text += (place.associated ? "a" : "m") + std::to_string(place.index) + " " + place.where.Text();
    for (const auto& p : message.properties) text += " " + p.value.bytes;
    seen.push_back(text);
    return true;
  }
  std::vector<std::string> seen;

 private:
  size_t refuse_;
};

std::string Message(const char* subject) {
  return std::string(R"({"properties": {"PR_SUBJECT_A": ")") + subject + "\"}}";
}

// Two stores; in the second, folder names and "default" come after the lists they hold.
std::string TwoStores() {
  return R"({"stores": [{"name": "A", "messages": [)" + Message("a0") + "," + Message("a1") +
         R"(], "folders": [{"name": "F", "folders": [{"messages": [)" + Message("f0") +
         R"(], "name": "G"}], "associated": [)" + Message("fa0") +
         R"(]}], "views": {"messages": [)" + Message("v0") + R"(]}},
            {"folders": [{"messages": [)" +
         Message("b0") + R"(], "name": "H"}],
             "name": "B", "default": true}],
           "version": 1})";
}

TEST(StoreJsonReaderTest, MessagesGoToTheSinkInOrderWithTheirPlaces) {
  std::istringstream in(TwoStores());
  Profile profile;
  Recorder sink;
  std::string error;
  ASSERT_TRUE(ReadStoreJson(in, &profile, &sink, &error)) << error;
  EXPECT_EQ(sink.seen, (std::vector<std::string>{
                           "0:0:m0 /stores/0/messages/0 a0",
                           "0:0:m1 /stores/0/messages/1 a1",
                           "0:0:0.0.m0 /stores/0/folders/0/folders/0/messages/0 f0",
                           "0:0:0.a0 /stores/0/folders/0/associated/0 fa0",
                           "0:2:m0 /stores/0/views/messages/0 v0",
                           "1:0:0.m0 /stores/1/folders/0/messages/0 b0",
                       }));
  // The profile holds the tree, its names read wherever they stood, and no message.
  ASSERT_EQ(profile.stores.size(), 2u);
  EXPECT_EQ(profile.stores[0].name, "A");
  EXPECT_EQ(profile.stores[0].top.folders.at(0).name, "F");
  EXPECT_EQ(profile.stores[0].top.folders.at(0).folders.at(0).name, "G");
  EXPECT_EQ(profile.stores[1].top.folders.at(0).name, "H");
  EXPECT_TRUE(profile.stores[1].isDefault);
  EXPECT_TRUE(profile.stores[0].top.messages.empty());
  EXPECT_TRUE(profile.stores[0].top.folders[0].associated.empty());
  EXPECT_TRUE(profile.stores[0].views.messages.empty());
}

TEST(StoreJsonReaderTest, WithoutASinkTheProfileKeepsTheMessages) {
  Profile profile;
  std::string error;
  ASSERT_TRUE(ReadStoreJson(TwoStores(), &profile, &error)) << error;
  ASSERT_EQ(profile.stores[0].top.messages.size(), 2u);
  EXPECT_EQ(profile.stores[0].top.messages[1].properties.at(0).value.bytes, "a1");
  EXPECT_EQ(profile.stores[0].top.folders[0].folders[0].messages.size(), 1u);
  EXPECT_EQ(profile.stores[0].views.messages.size(), 1u);
  EXPECT_EQ(profile.stores[1].top.folders[0].messages.size(), 1u);
}

TEST(StoreJsonReaderTest, ARefusingSinkStopsTheReadingWithItsMessage) {
  std::istringstream in(TwoStores());
  Profile profile;
  profile.name = "untouched";
  Recorder sink(2);
  std::string error;
  EXPECT_FALSE(ReadStoreJson(in, &profile, &sink, &error));
  EXPECT_EQ(error, "refused at /stores/0/folders/0/folders/0/messages/0");
  EXPECT_EQ(sink.seen.size(), 2u);
  EXPECT_EQ(profile.name, "untouched");
}

TEST(StoreJsonReaderTest, FaultsInStreamedPartsNameTheirPlace) {
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"member twice", R"({"version": 1, "stores": [{"name": "S", "default": true, "messages": [],
          "messages": []}]})",
       "/stores/0/messages: the member is given twice"},
      {"folder name given last and missing",
       R"({"version": 1, "stores": [{"name": "S", "default": true, "folders": [{"messages": []}]}]})",
       "/stores/0/folders/0: missing \"name\""},
      {"store that is not an object", R"({"version": 1, "stores": [1]})",
       "/stores/0: expected a store"},
      {"folder list that is not an array",
       R"({"version": 1, "stores": [{"name": "S", "default": true, "folders": {}}]})",
       "/stores/0/folders: expected an array"},
      {"views folder that is not an object",
       R"({"version": 1, "stores": [{"name": "S", "default": true, "views": []}]})",
       "/stores/0/views: expected a views folder"},
      {"message that is not an object",
       R"({"version": 1, "stores": [{"name": "S", "default": true, "messages": [[]]}]})",
       "/stores/0/messages/0: expected a message"},
      {"no version", R"({"stores": []})", "/: missing \"version\""},
      {"not an object", R"([])", "/: expected a store description"},
      {"number beyond a double", R"({"version": 1e999})", "unreadable JSON: "},
      {"text after the end", R"({"version": 1} x)", "line 1, column 16: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile;
    std::string error;
    EXPECT_FALSE(ReadStoreJson(c.text, &profile, &error));
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    EXPECT_TRUE(profile.stores.empty());
  }
}

}  // namespace
}  // namespace qv::store
