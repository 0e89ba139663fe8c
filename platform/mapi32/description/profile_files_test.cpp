// The files of loads: a load writes only over its own profile's files, puts every file in place
// or none, cleans up after killed loads, and keeps stores and their directories private.
#include "description/profile_files.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "description/store_loader.h"
#include "mapi/qv_admin.h"
#include "mapi/qv_fault.h"
#include "qv/config.h"
#include "src/store_db.h"
#include "temp_home.h"

namespace qv::store {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string OneStore(const std::string& name) {
  return R"({"version": 1, "stores": [{"name": ")" + name +
         R"(", "default": true, "folders": [{"name": "Inbox"}]}]})";
}

std::string TwoStores(const std::string& suffix) {
  return R"({"version": 1, "stores": [{"name": "A)" + suffix +
         R"(", "default": true}, {"name": "B)" + suffix + R"("}]})";
}

// Loads `text` as `profile`; answers the result, with the error line in *why.
HRESULT Load(const std::string& text, const std::string& profile, const std::string& store = "",
             ULONG flags = 0, std::string* why = nullptr) {
  LPSTR error = nullptr;
  const HRESULT hr = QvLoadDescription(text.c_str(), profile.c_str(),
                                       store.empty() ? nullptr : store.c_str(), &error, flags);
  if (why != nullptr) *why = error != nullptr ? error : "";
  MAPIFreeBuffer(error);
  return hr;
}

// The store names a profile's stores have, in its order ("" when it cannot be read).
std::string StoreNames(const std::string& profile) {
  QvProfileSpec* spec = nullptr;
  if (FAILED(QvGetProfile(profile.c_str(), &spec))) return "";
  std::string names;
  for (ULONG i = 0; i < spec->storeCount; ++i) {
    std::shared_ptr<mapi::StoreDb> db;
    names += (i ? "," : "");
    names += SUCCEEDED(mapi::StoreDb::Open(spec->stores[i].path, &db)) ? db->displayName() : "?";
  }
  MAPIFreeBuffer(spec);
  return names;
}

// Names of files in `dir` that hold `tag` (".loading-", ".replaced-").
std::vector<std::string> FilesWith(const fs::path& dir, const std::string& tag) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find(tag) != std::string::npos) names.push_back(name);
  }
  return names;
}

unsigned Mode(const fs::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : 0xFFFF;
}

// A process id that ran and is gone.
pid_t DeadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

TEST(ProfileFilesTest, ALoadWritesOnlyOverItsOwnProfilesFiles) {
  qv::testing::TempDir dir;
  const std::string foreign = dir.file("notes.txt");
  const std::string fresh = dir.file("fresh.qvstore");
  ASSERT_EQ(Load(OneStore("Other mail"), "Other", dir.file("other.qvstore")), S_OK);
  ASSERT_EQ(Load(OneStore("Own mail"), "Own", dir.file("own.qvstore")), S_OK);
  // A file left in the data directory of a profile that is gone is that directory's own.
  const fs::path leftover = ProfileDataDirectory("Reborn") / "store1.qvstore";
  fs::create_directories(leftover.parent_path());

  struct Case {
    const char* name;
    std::string profile;
    std::string store;  // "" for the profile's data directory
    ULONG flags;
    HRESULT result;
    const char* message;  // part of the error line
  };
  const Case cases[] = {
      {"a foreign file", "Own", foreign, 0, MAPI_E_COLLISION, "not the profile \"Own\"'s own"},
      {"another profile's store", "Own", dir.file("other.qvstore"), 0, MAPI_E_COLLISION,
       "a file of the profile \"Other\""},
      {"its own store", "Own", dir.file("own.qvstore"), 0, S_OK, ""},
      {"a new place", "Own", fresh, 0, S_OK, ""},
      {"a file of its directory", "Reborn", "", 0, S_OK, ""},
      {"a foreign file, forced", "Forced", foreign, QV_LOAD_REPLACE_ANY_FILE, S_OK, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(foreign, "my notes");
    WriteAll(leftover, "an old store");
    const std::string before = StoreNames(c.profile);
    std::string why;
    EXPECT_EQ(Load(OneStore("New mail"), c.profile, c.store, c.flags, &why), c.result) << why;
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
    if (c.result == S_OK) {
      EXPECT_EQ(StoreNames(c.profile), "New mail");
    } else {
      EXPECT_EQ(StoreNames(c.profile), before);
      EXPECT_EQ(ReadAll(foreign), "my notes");
    }
    EXPECT_EQ(StoreNames("Other"), "Other mail");
  }
}

// Blocks one step of a load's commit: a non-empty directory in a file's place cannot be renamed
// over.
void Block(const fs::path& path) {
  fs::remove_all(path);
  fs::create_directories(path / "x");
}

TEST(ProfileFilesTest, AFailedCommitLeavesEveryFileAsItWas) {
  const fs::path directory = ProfileDataDirectory("Two");
  const fs::path profileFile = config::ConfigDir() / "mapi" / "profiles" / "Two.json";
  struct Case {
    const char* name;
    fs::path blocked;  // where the commit fails
  };
  // The old file's second link, or the profile's temporary file.
  const std::string replaced = ".replaced-" + std::to_string(getpid());
  const Case cases[] = {
      {"the second store", directory / ("store2.qvstore" + replaced)},
      {"the address book", directory / ("addressbook.db" + replaced)},
      {"the forms registry", directory / ("forms.json" + replaced)},
      {"the profile", profileFile.string() + ".tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Load(TwoStores("1"), "Two"), S_OK);
    const std::string store1 = ReadAll(directory / "store1.qvstore");
    const std::string book = ReadAll(directory / "addressbook.db");
    const std::string profile = ReadAll(profileFile);
    Block(c.blocked);
    std::string why;
    EXPECT_EQ(Load(TwoStores("2"), "Two", "", 0, &why), MAPI_E_DISK_ERROR);
    EXPECT_NE(why, "");
    fs::remove_all(c.blocked);
    EXPECT_EQ(StoreNames("Two"), "A1,B1");
    EXPECT_EQ(ReadAll(directory / "store1.qvstore"), store1);
    EXPECT_EQ(ReadAll(directory / "addressbook.db"), book);
    EXPECT_EQ(ReadAll(profileFile), profile);
    EXPECT_EQ(FilesWith(directory, ".loading-"), std::vector<std::string>{});
    EXPECT_EQ(FilesWith(directory, ".replaced-"), std::vector<std::string>{});
  }
  EXPECT_EQ(Load(TwoStores("3"), "Two"), S_OK);
  EXPECT_EQ(StoreNames("Two"), "A3,B3");
}

TEST(ProfileFilesTest, ALoadRemovesWhatKilledLoadsLeft) {
  qv::testing::TempDir dir;
  const std::string store = dir.file("mail.qvstore");
  ASSERT_EQ(Load(OneStore("Mail"), "Kept", store), S_OK);
  const fs::path directory = ProfileDataDirectory("Kept");
  const std::string dead = std::to_string(DeadPid());
  const std::string live = std::to_string(getppid());
  const std::vector<std::string> gone = {"mail.qvstore.loading-" + dead,
                                         "mail.qvstore.loading-" + dead + "-wal",
                                         "mail.qvstore.replaced-" + dead + "-journal"};
  const std::vector<std::string> stay = {"mail.qvstore.loading-" + live,
                                         "mail.qvstore.loading-" + dead + ".bak",
                                         "other.qvstore.loading-" + dead, "mail.qvstore.loading-x"};
  for (const auto& name : gone) WriteAll(dir.path() / name, "left");
  for (const auto& name : stay) WriteAll(dir.path() / name, "left");
  WriteAll(directory / ("addressbook.db.loading-" + dead), "left");

  ASSERT_EQ(Load(OneStore("Mail 2"), "Kept", store), S_OK);
  for (const auto& name : gone) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
  for (const auto& name : stay) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  EXPECT_FALSE(fs::exists(directory / ("addressbook.db.loading-" + dead)));
  EXPECT_EQ(StoreNames("Kept"), "Mail 2");
}

// Loads killed in their commit: the old store is still in place (linked as the previous file,
// or stepped aside under that name), and the next load puts it and its -wal back before it
// builds anything, so that even a load that then fails leaves the old store whole.
TEST(ProfileFilesTest, AKilledCommitGivesTheOldStoreBack) {
  struct Case {
    const char* name;
    bool linked;  // the old file is linked as the previous one; else it was renamed to it
  };
  for (const Case c : {Case{"linked", true}, Case{"stepped aside", false}}) {
    SCOPED_TRACE(c.name);
    qv::testing::TempDir dir;
    const fs::path store = dir.path() / "mail.qvstore";
    ASSERT_EQ(Load(OneStore("Mail"), "Log", store.string()), S_OK);
    const std::string bytes = ReadAll(store);
    const fs::path previous = store.string() + ".replaced-" + std::to_string(DeadPid());
    if (c.linked) {
      fs::create_hard_link(store, previous);
    } else {
      fs::rename(store, previous);
    }
    WriteAll(previous.string() + "-wal", "the log");
    // Another profile's load leaves them alone.
    ASSERT_EQ(Load(OneStore("Other"), "Log2", dir.file("other.qvstore")), S_OK);
    EXPECT_TRUE(fs::exists(previous));

    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall("*", 1, MAPI_E_DISK_ERROR, QV_FAULT_ONCE), S_OK);
    EXPECT_EQ(Load(OneStore("Mail 2"), "Log", store.string()), MAPI_E_DISK_ERROR);
    QvFaultReset();
    EXPECT_FALSE(fs::exists(previous));
    EXPECT_FALSE(fs::exists(previous.string() + "-wal"));
    EXPECT_EQ(ReadAll(store), bytes);
    EXPECT_EQ(ReadAll(store.string() + "-wal"), "the log");
  }
}

TEST(ProfileFilesTest, StoresAndTheirDirectoriesArePrivate) {
  const mode_t old = umask(022);
  qv::testing::TempDir dir;
  const fs::path store = dir.path() / "mine.qvstore";
  ASSERT_EQ(Load(OneStore("Mail"), "Private"), S_OK);
  ASSERT_EQ(Load(OneStore("Mail"), "Placed", store.string()), S_OK);
  const fs::path directory = ProfileDataDirectory("Private");
  EXPECT_EQ(Mode(directory), 0700u);
  EXPECT_EQ(Mode(directory.parent_path()), 0700u);
  for (const fs::path& file : {directory / "store1.qvstore", directory / "addressbook.db",
                               directory / "forms.json", store}) {
    EXPECT_EQ(Mode(file), 0600u) << file;
  }
  // The log and shared-memory files of an open store.
  std::shared_ptr<mapi::StoreDb> db;
  ASSERT_EQ(mapi::StoreDb::Open(store, &db), S_OK);
  ASSERT_EQ(db->db().Exec("CREATE TABLE t(x); DROP TABLE t"), S_OK);
  for (const char* suffix : {"-wal", "-shm"}) {
    EXPECT_EQ(Mode(store.string() + suffix), 0600u) << suffix;
  }
  db.reset();
  // A store made on its own.
  const std::string made = dir.file("made.qvstore");
  ASSERT_EQ(QvCreateStore(made.c_str(), "Made", 0), S_OK);
  EXPECT_EQ(Mode(made), 0600u);
  umask(old);
}

}  // namespace
}  // namespace qv::store
