// qvstore: create profiles and message stores, load them from JSON descriptions and dump them
// back, list their table paths, make the demo mailbox and large generated folders.
//
// Exit codes: 0 done, 1 failed (a message on stderr says why), 2 bad usage, 3 (import) done but
// some input was skipped.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>

#include <unistd.h>

#include "import_command.h"
#include "mapi/qv_admin.h"
#include "mapi_logon.h"
#include "message_generator.h"
#include "table_path_listing.h"
#include "table_paths.h"

namespace qv::qvstore {
namespace {

// Runs one subcommand of the qvstore tool per call. main binds the options of all subcommands to a
// few shared variables, lets CLI11 parse them, and passes them to the one function that does the
// work. Each of these returns the process's exit code and reports errors through Fail on stderr,
// which leaves stdout to the output of dump and ls. Commands that work on an existing profile find
// its name with ProfileOrDefault when none was given.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Fail(const std::string& message) {
  std::cerr << "qvstore: " << message << "\n";
  return kFailed;
}

// The profile a command works on: the one given, else the default profile, else "Default".
std::string ProfileOrDefault(const std::string& given) {
  if (!given.empty()) return given;
  LPSTR name = nullptr;
  std::string result = "Default";
  // The name is copied into result before the buffer is freed below. A failed lookup or an empty
  // name leaves "Default".
  if (SUCCEEDED(QvGetDefaultProfile(&name)) && name != nullptr && *name != '\0') result = name;
  MAPIFreeBuffer(name);
  return result;
}

// Whether a profile of that name exists.
bool ProfileExists(const std::string& name) {
  // Only the success of the call counts; the description it returns is freed unread.
  QvProfileSpec* existing = nullptr;
  const bool exists = SUCCEEDED(QvGetProfile(name.c_str(), &existing));
  MAPIFreeBuffer(existing);
  return exists;
}

// Loads description text; `source` names it in messages.  `force`: write over files that are
// not the profile's own.
int LoadText(const std::string& text, const std::string& source, const std::string& profile,
             const std::string& store, bool force) {
  LPSTR error = nullptr;
  // An empty profile or store is passed as null, which stands for "not given".
  const HRESULT hr = QvLoadDescription(text.c_str(), profile.empty() ? nullptr : profile.c_str(),
                                       store.empty() ? nullptr : store.c_str(), &error,
                                       force ? QV_LOAD_REPLACE_ANY_FILE : 0);
  if (FAILED(hr)) {
    // The loader's own message is preferred, with the text of the result code as the fallback. It
    // is copied before the buffer that holds it is freed.
    const std::string why = error != nullptr ? error : ResultText(hr);
    MAPIFreeBuffer(error);
    // Only a collision can be helped by --force, so only that error mentions it.
    return Fail(source + ": " + why + (hr == MAPI_E_COLLISION ? " (--force replaces it)" : ""));
  }
  return kOk;
}

int Init(const std::string& profile, const std::string& store, const std::string& name,
         bool force) {
  // An empty description: the profile with one empty store.
  std::string escaped;
  // Makes the name fit inside a JSON string: quotes and backslashes get a backslash, control
  // characters are dropped. A"B becomes A\"B. The cast keeps UTF-8 bytes from 0x80 up out of the
  // control range, where a signed char would be negative and so below 0x20.
  for (char c : name) {
    if (c == '"' || c == '\\') escaped += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    escaped += c;
  }
  const std::string text =
      "{\"version\": 1, \"stores\": [{\"name\": \"" + escaped + "\", \"default\": true}]}";
  const std::string target = ProfileOrDefault(profile);
  // init never replaces a profile: that is what load is for.
  if (ProfileExists(target)) return Fail("the profile \"" + target + "\" exists already");
  // force reaches only the files; an existing profile was already turned down above, with or
  // without it.
  return LoadText(text, "init", target, store, force);
}

// Loads the description in `file` as a stream: memory does not grow with its size.  `append`:
// add to the profile's stores instead of replacing the profile.
int Load(const std::string& file, const std::string& profile, const std::string& store, bool force,
         bool append) {
  LPSTR error = nullptr;
  const ULONG flags = (force ? QV_LOAD_REPLACE_ANY_FILE : 0) | (append ? QV_LOAD_APPEND : 0);
  // Appending needs a profile to add to, so the default is looked up here. Otherwise an empty name
  // is passed on as null, and the description's own name can apply.
  const std::string target = append ? ProfileOrDefault(profile) : profile;
  const HRESULT hr = QvLoadDescriptionFile(file.c_str(), target.empty() ? nullptr : target.c_str(),
                                           store.empty() ? nullptr : store.c_str(), &error, flags);
  if (FAILED(hr)) {
    const std::string why = error != nullptr ? error : ResultText(hr);
    MAPIFreeBuffer(error);
    return Fail(file + ": " + why + (hr == MAPI_E_COLLISION ? " (--force replaces it)" : ""));
  }
  return kOk;
}

int Dump(const std::string& profile) {
  LPSTR error = nullptr;
  const std::string name = ProfileOrDefault(profile);
  // Written to standard output as the profile is read, one message at a time.
  const HRESULT hr = QvWriteDescription(name.c_str(), STDOUT_FILENO, &error);
  if (FAILED(hr)) {
    const std::string why = error != nullptr ? error : ResultText(hr);
    MAPIFreeBuffer(error);
    return Fail("dump of profile \"" + name + "\": " + why);
  }
  return kOk;
}

int List(const std::string& profile) {
  MapiLogon logon;
  const std::string name = ProfileOrDefault(profile);
  HRESULT hr = logon.LogOn(name);
  if (FAILED(hr)) return Fail("logon to profile \"" + name + "\" failed: " + ResultText(hr));
  qv::mapi::TablePathListing listing = qv::mapi::ListTablePaths(
      logon.session(), {HrQueryAllRows, FreeProws, HrGetOneProp, MAPIFreeBuffer});
  // The paths found are printed even when the listing failed at some table; the check of
  // listing.result follows and marks the list as incomplete.
  for (const auto& path : listing.paths) std::cout << path << "\n";
  // Output is buffered, so an error such as a full disk may show only at the flush.
  if (!std::cout.flush()) return Fail("the output cannot be written");
  if (FAILED(listing.result))
    return Fail("the tables of \"" + listing.failedAt +
                "\" cannot be listed: " + ResultText(listing.result) + "; the list is incomplete");
  return kOk;
}

int Demo(const std::string& profile, bool force) {
  // Falls back to the fixed name "Default" and not to the user's default profile as
  // ProfileOrDefault does, so demo --force without --profile cannot replace a default profile of
  // another name.
  const std::string name = profile.empty() ? "Default" : profile;
  if (!force && ProfileExists(name)) {
    return Fail("the profile \"" + name + "\" exists already (--force replaces it with the demo)");
  }
  const HRESULT hr = QvCreateDemoProfile(name.c_str());
  if (FAILED(hr))
    return Fail("the demo profile \"" + name + "\" cannot be made: " + ResultText(hr));
  return kOk;
}

int Generate(uint64_t count, uint64_t seed, const std::string& folderPath,
             const std::string& profile) {
  // Declared before the store and the folder, so the session outlives both on every return.
  MapiLogon logon;
  const std::string name = ProfileOrDefault(profile);
  HRESULT hr = logon.LogOn(name);
  if (FAILED(hr)) return Fail("logon to profile \"" + name + "\" failed: " + ResultText(hr));
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> folder;
  // The true asks for missing folders to be made, as the help of --folder promises.
  hr = OpenFolderPath(logon.session(), folderPath, true, store.put(), folder.put());
  if (FAILED(hr)) return Fail("no folder \"" + folderPath + "\": " + ResultText(hr));
  // The clock starts after logon and opening the folder, so the time reported covers the writing
  // of messages alone.
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  hr = GenerateMessages(store.get(), folder.get(), count, seed, &error);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  folder.reset();
  store.reset();
  if (FAILED(hr)) return Fail(error);
  // Goes to stderr like the other messages. The cast matches %llu, as uint64_t is a different type
  // on some platforms.
  std::fprintf(stderr, "qvstore: %llu messages written to %s in %.2f s\n",
               static_cast<unsigned long long>(count), folderPath.c_str(), elapsed.count());
  return kOk;
}

}  // namespace
}  // namespace qv::qvstore

int main(int argc, char** argv) {
  using namespace qv::qvstore;
  CLI::App app{"Create, fill and inspect the message stores of MAPI profiles."};
  app.set_version_flag("--version", std::string("qvstore ") + QV_VERSION);
  // Exactly one subcommand must be given, which is why the variables below can be shared by all of
  // them.
  app.require_subcommand(1);
  // Initial values are set here, before capture_default_str reads them for the help text.
  std::string profile, store, file, name = "Personal Folders", folder;
  uint64_t messages = 0, seed = 1;
  bool force = false;
  const char* forceHelp = "Write over files that are not the profile's own";

  auto* init = app.add_subcommand("init", "Make a profile with one empty message store.");
  init->add_option("--profile", profile,
                   "Profile name (default: the default profile, or \"Default\")");
  init->add_option("--store", store, "Store file (default: in the profile's data directory)");
  init->add_option("--name", name, "The store's display name")->capture_default_str();
  init->add_flag("--force", force, forceHelp);

  auto* load = app.add_subcommand(
      "load", "Replace a profile with the store description in a JSON file (or add to it).");
  load->add_option("file", file, "The description (docs/store-json.md)")->required();
  load->add_option("--profile", profile,
                   "Profile name (default: the description's, or \"Default\")");
  load->add_option("--store", store, "File of the description's one store");
  load->add_flag("--force", force, forceHelp);
  bool append = false;
  auto* appendFlag = load->add_flag("--append", append,
                                    "Add the description's folders and messages to the profile's "
                                    "stores instead of replacing the profile");
  // Both combinations are turned down while parsing, so Load does not get append together with a
  // store or force from the command line. get_option throws for an unknown name, so this has to
  // follow the definitions of --store and --force.
  appendFlag->excludes(load->get_option("--store"))->excludes(load->get_option("--force"));

  auto* dump = app.add_subcommand("dump", "Write a profile as a JSON store description.");
  dump->add_option("--profile", profile, "Profile name (default: the default profile)");

  auto* ls =
      app.add_subcommand("ls", "List every store, folder, container and list as a table path.");
  ls->add_option("--profile", profile, "Profile name (default: the default profile)");

  auto* demo = app.add_subcommand("demo", "Make the demo mailbox profile.");
  // default_str changes only the help text; profile stays empty when the option is not given, and
  // Demo fills in the name.
  demo->add_option("--profile", profile, "Profile name")->default_str("Default");
  demo->add_flag("--force", force, "Replace a profile of that name");

  auto* generate = app.add_subcommand("generate", "Write generated messages into a folder.");
  generate->add_option("--messages", messages, "How many messages")
      ->required()
      ->check(CLI::PositiveNumber);
  generate->add_option("--seed", seed, "Seed: the same seed gives the same messages")
      ->capture_default_str();
  generate
      ->add_option("--folder", folder,
                   "Folder path: store, then folders, joined with \"@\"; "
                   "missing folders are made")
      ->required();
  generate->add_option("--profile", profile, "Profile name (default: the default profile)");

  // Filled directly by the options below, except for format and profile, which are set after
  // parsing.
  qv::qvstore::import::ImportOptions importing;
  auto* import =
      app.add_subcommand("import", "Add the messages of mail files to a folder (docs/import.md).");
  import
      ->add_option("paths", importing.paths,
                   "[FORMAT] PATH...: FORMAT is eml, mbox (mboxrd), mboxo, "
                   "maildir, vcard or ldif; without it each path's format is guessed")
      ->required();
  import
      ->add_option("--folder", importing.folderPath,
                   "Folder path: store, then folders, joined with \"@\"; "
                   "missing folders are made; vcard and ldif: "
                   "\"Address Book@CONTAINER\"")
      ->required();
  import->add_option("--profile", profile, "Profile name (default: the default profile)");
  import->add_option("--batch", importing.batchMessages, "Messages per committed batch")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);

  // Help and version requests arrive as exceptions derived from ParseError, so their handlers must
  // come first; otherwise asking for help would end as bad usage.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    (void)app.exit(e);
    // CLI11 has its own code for each kind of error. app.exit is called for the message it prints,
    // and its code is replaced by the one documented for bad usage.
    return 2;
  }

  // Exceptions of the commands end here as exit code 1 with a message, apart from the parse errors
  // above. A subcommand object tests true when it was given on the command line.
  try {
    if (*init) return Init(profile, store, name, force);
    if (*load) return Load(file, profile, store, force, append);
    if (*dump) return Dump(profile);
    if (*ls) return List(profile);
    if (*demo) return Demo(profile, force);
    if (*generate) return Generate(messages, seed, folder, profile);
    if (*import) {
      // The first word is a format only when at least one path follows it: "import mbox a b" reads
      // a and b as mbox, while "import mbox" alone reads a file or directory named mbox.
      if (importing.paths.size() > 1 &&
          qv::qvstore::import::IsImportFormat(importing.paths.front())) {
        importing.format = importing.paths.front();
        importing.paths.erase(importing.paths.begin());
      }
      // Set here and not by the option, so that RunImport gets a definite profile name.
      importing.profile = ProfileOrDefault(profile);
      return qv::qvstore::import::RunImport(importing);
    }
  } catch (const std::exception& e) {
    std::cerr << "qvstore: " << e.what() << "\n";
    return 1;
  }
  return 2;
}
