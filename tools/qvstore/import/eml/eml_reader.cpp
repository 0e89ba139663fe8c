#include "eml/eml_reader.h"

#include <algorithm>
#include <vector>

#include "ascii_case.h"

namespace qv::qvstore::import {
namespace {

bool HandOn(const std::filesystem::path& file, std::string* bytes, const MessageSink& sink) {
  SourceMessage m;
  m.where = file.string();
  if (!ReadWholeFile(file, bytes)) {
    bytes->clear();
    m.problem = "cannot be read";
  }
  m.bytes = *bytes;
  m.fileTime = FileTimeOf(file);
  return sink(m);
}

bool EndsWithEml(const std::filesystem::path& file) {
  return AsciiLower(file.extension().string()) == ".eml";
}

}  // namespace

ReadResult ReadEml(const std::filesystem::path& path, const MessageSink& sink, std::string* why) {
  std::error_code failed;
  std::string bytes;
  if (!std::filesystem::is_directory(path, failed)) {
    if (!std::filesystem::exists(path, failed)) {
      *why = "does not exist";
      return ReadResult::kRefused;
    }
    return HandOn(path, &bytes, sink) ? ReadResult::kDone : ReadResult::kStopped;
  }
  // Texts, not path objects: a path keeps every component apart, several hundred bytes a file.
  std::vector<std::string> files;
  for (std::filesystem::recursive_directory_iterator it(path, failed), end; !failed && it != end;
       it.increment(failed)) {
    std::error_code typeFailed;
    if (it->is_regular_file(typeFailed) && EndsWithEml(it->path()))
      files.push_back(it->path().string());
  }
  if (failed) {
    *why = "cannot be listed: " + failed.message();
    return ReadResult::kRefused;
  }
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    if (!HandOn(file, &bytes, sink)) return ReadResult::kStopped;
  }
  return ReadResult::kDone;
}

}  // namespace qv::qvstore::import
