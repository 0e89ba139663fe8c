// `qvstore import`: mail files into a folder of a profile's message store, appending. Each path
// is read by the reader of its format (given, or guessed from the path), each message mapped by
// the shared MIME mapping and written by a FolderWriter; damaged messages are reported on stderr
// with their place and skipped, and a summary line ends the run (a progress line on a terminal
// while it runs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::qvstore::import {

// Exit codes besides the tool's 0 (done), 1 (failed) and 2 (bad usage).
constexpr int kSomeSkipped = 3;  // done, but messages or files were refused (each reported)

struct ImportOptions {
  std::string format;  // "eml", "mbox", "mboxrd", "mboxo", "maildir", "vcard",
                       // "ldif"; empty: guess
  std::vector<std::string> paths;
  std::string folderPath;         // store, then folders, joined with "@"; missing folders made;
                                  // or "Address Book@CONTAINER@..." for vcard and ldif
  std::string profile;            // the profile to log on to
  uint64_t batchMessages = 1000;  // messages per committed batch
};

// The names FORMAT may take.
bool IsImportFormat(const std::string& name);

// Runs the import; answers the exit code.
int RunImport(const ImportOptions& options);

}  // namespace qv::qvstore::import
