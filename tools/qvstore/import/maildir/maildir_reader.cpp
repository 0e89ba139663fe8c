/*
 * Walks cur/ and then new/, and hands each regular file to the sink as one message. A directory is
 * listed and sorted completely before its first message goes out, so a failed listing hands on
 * nothing from it, though cur/ may be done when new/ fails. One buffer serves all messages, so the
 * bytes and flags a sink gets hold only during its call.
 */
#include "maildir/maildir_reader.h"

#include <algorithm>
#include <vector>

namespace qv::qvstore::import {

MailFlags MaildirFlags(std::string_view fileName) {
  MailFlags flags;
  // The last ":2," counts: "1.host,S=1234:2,RS" gives "RS", and the S before it is not read as a
  // flag.
  const size_t info = fileName.rfind(":2,");
  if (info == std::string_view::npos) return flags;
  for (char c : fileName.substr(info + 3)) {
    switch (c) {
      case 'S':
        flags.seen = true;
        break;
      case 'R':
        flags.replied = true;
        break;
      case 'F':
        flags.flagged = true;
        break;
      case 'D':
        flags.draft = true;
        break;
      case 'T':
        flags.trashed = true;
        break;
      default:
        break;  // P (passed) and lower-case keyword letters carry nothing the store keeps
    }
  }
  return flags;
}

bool IsMaildir(const std::filesystem::path& path) {
  std::error_code failed;
  return std::filesystem::is_directory(path / "cur", failed) ||
         std::filesystem::is_directory(path / "new", failed);
}

ReadResult ReadMaildir(const std::filesystem::path& path, const MessageSink& sink,
                       std::string* why) {
  if (!IsMaildir(path)) {
    *why = "not a Maildir: no cur/ or new/ directory";
    return ReadResult::kRefused;
  }
  std::string bytes;
  for (const char* part : {"cur", "new"}) {
    const std::filesystem::path dir = path / part;
    std::error_code failed;
    // IsMaildir is content with one of the two, so the other may be missing.
    if (!std::filesystem::is_directory(dir, failed)) continue;
    // File names only (a path object keeps every component apart, several hundred bytes a
    // message); sorted, so that imports repeat.
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(dir, failed), end; !failed && it != end;
         it.increment(failed)) {
      std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      // Has its own error code, so that one entry whose type cannot be read is skipped without
      // ending the listing.
      std::error_code typeFailed;
      if (it->is_regular_file(typeFailed)) names.push_back(std::move(name));
    }
    if (failed) {
      *why = dir.string() + " cannot be listed: " + failed.message();
      return ReadResult::kRefused;
    }
    std::sort(names.begin(), names.end());
    names.shrink_to_fit();
    const bool isNew = std::string_view(part) == "new";
    for (const std::string& name : names) {
      const std::filesystem::path file = dir / name;
      SourceMessage m;
      m.where = file.string();
      MailFlags flags = isNew ? MailFlags{} : MaildirFlags(name);
      m.flags = &flags;
      if (!ReadWholeFile(file, &bytes)) {
        // A failed read can leave the buffer resized or partly filled; the message goes on with no
        // bytes and its problem.
        bytes.clear();
        m.problem = "cannot be read";
      }
      m.bytes = bytes;
      m.fileTime = FileTimeOf(file);
      if (!sink(m)) return ReadResult::kStopped;
    }
  }
  return ReadResult::kDone;
}

}  // namespace qv::qvstore::import
