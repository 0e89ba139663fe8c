#include "import_command.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ascii_case.h"
#include "contact_import.h"
#include "eml/eml_reader.h"
#include "folder_writer.h"
#include "maildir/maildir_reader.h"
#include "mapi/mapi_holders.h"
#include "mapi_logon.h"
#include "mbox/mbox_reader.h"
#include "mime/mime_mapping.h"
#include "table_paths.h"

namespace qv::qvstore::import {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

enum class Format { kEml, kMboxrd, kMboxo, kMaildir, kVcard, kLdif, kUnknown };

Format FormatNamed(const std::string& name) {
  if (name == "eml") return Format::kEml;
  if (name == "mbox" || name == "mboxrd") return Format::kMboxrd;
  if (name == "mboxo") return Format::kMboxo;
  if (name == "maildir") return Format::kMaildir;
  if (name == "vcard") return Format::kVcard;
  if (name == "ldif") return Format::kLdif;
  return Format::kUnknown;
}

// The format a path shows: a Maildir by its cur/ and new/, another directory holds .eml files, a
// file by its extension or, for mbox, by its first five bytes.
Format GuessFormat(const std::filesystem::path& path) {
  std::error_code failed;
  if (std::filesystem::is_directory(path, failed))
    return IsMaildir(path) ? Format::kMaildir : Format::kEml;
  const std::string extension = AsciiLower(path.extension().string());
  if (extension == ".eml") return Format::kEml;
  if (extension == ".mbox" || extension == ".mbx") return Format::kMboxrd;
  if (extension == ".vcf" || extension == ".vcard") return Format::kVcard;
  if (extension == ".ldif" || extension == ".ldi") return Format::kLdif;
  std::ifstream in(path, std::ios::binary);
  char start[5] = {};
  if (in.read(start, sizeof start) && std::string_view(start, sizeof start) == "From ")
    return Format::kMboxrd;
  return Format::kUnknown;
}

// Counts of one run, and the progress line a terminal shows.
class Progress {
 public:
  Progress() : terminal_(isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}

  uint64_t added = 0, duplicates = 0, skipped = 0, refusedFiles = 0, undated = 0, bytes = 0;

  void Tick() {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - shown_ < std::chrono::milliseconds(250)) return;
    shown_ = now;
    Show("\r");
  }
  // Stderr lines of reports must not run into the progress line.
  void ClearLine() {
    if (terminal_) std::fputs("\r\033[K", stderr);
  }
  void Summary(const std::string& folder) {
    ClearLine();
    const double seconds = Seconds();
    std::fprintf(
        stderr,
        "qvstore: %llu messages imported into %s, %llu there already, %llu skipped, "
        "%llu files refused, %llu without a date (file time used); %.1f MiB in %.1f s\n",
        static_cast<unsigned long long>(added), folder.c_str(),
        static_cast<unsigned long long>(duplicates), static_cast<unsigned long long>(skipped),
        static_cast<unsigned long long>(refusedFiles), static_cast<unsigned long long>(undated),
        static_cast<double>(bytes) / (1024.0 * 1024.0), seconds);
  }

 private:
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  void Show(const char* lead) {
    const double seconds = Seconds();
    const uint64_t seen = added + duplicates + skipped;
    std::fprintf(stderr, "%s\033[Kqvstore: %llu messages, %.1f MiB, %.0f messages/s", lead,
                 static_cast<unsigned long long>(seen),
                 static_cast<double>(bytes) / (1024.0 * 1024.0),
                 seconds > 0 ? static_cast<double>(seen) / seconds : 0.0);
    std::fflush(stderr);
  }

  bool terminal_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point shown_{};
};

}  // namespace

bool IsImportFormat(const std::string& name) { return FormatNamed(name) != Format::kUnknown; }

int RunImport(const ImportOptions& options) {
  const Format given = options.format.empty() ? Format::kUnknown : FormatNamed(options.format);
  if (!options.format.empty() && given == Format::kUnknown) {
    std::fprintf(stderr, "qvstore: unknown import format \"%s\"\n", options.format.c_str());
    return kUsage;
  }
  // Every path's format is settled before anything is written.
  std::vector<Format> formats;
  for (const auto& path : options.paths) {
    std::error_code failed;
    if (!std::filesystem::exists(path, failed)) {
      std::fprintf(stderr, "qvstore: %s: does not exist\n", path.c_str());
      return kFailed;
    }
    const Format format = given != Format::kUnknown ? given : GuessFormat(path);
    if (format == Format::kUnknown) {
      std::fprintf(stderr,
                   "qvstore: %s: the format cannot be told from the path; give it "
                   "(eml, mbox, mboxo, maildir, vcard or ldif)\n",
                   path.c_str());
      return kUsage;
    }
    formats.push_back(format);
  }
  // Address-book files go into an address-book container, mail into a folder, never mixed.
  const auto isContacts = [](Format f) { return f == Format::kVcard || f == Format::kLdif; };
  const bool toAddressBook = options.folderPath.rfind("Address Book@", 0) == 0;
  for (size_t i = 0; i < formats.size(); ++i) {
    if (isContacts(formats[i]) != toAddressBook) {
      std::fprintf(stderr,
                   toAddressBook ? "qvstore: %s: only vcard and ldif go into the address book\n"
                                 : "qvstore: %s: vcard and ldif go into an address-book "
                                   "container (--folder \"Address Book@CONTAINER\")\n",
                   options.paths[i].c_str());
      return kUsage;
    }
  }
  if (toAddressBook) {
    std::vector<ContactFormat> contactFormats;
    for (Format f : formats)
      contactFormats.push_back(f == Format::kVcard ? ContactFormat::kVcard : ContactFormat::kLdif);
    return RunContactImport(options, contactFormats);
  }

  MapiLogon logon;
  HRESULT hr = logon.LogOn(options.profile);
  if (FAILED(hr)) {
    std::fprintf(stderr, "qvstore: logon to profile \"%s\" failed: %s\n", options.profile.c_str(),
                 ResultText(hr).c_str());
    return kFailed;
  }
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> folder;
  hr = OpenFolderPath(logon.session(), options.folderPath, true, store.put(), folder.put());
  if (FAILED(hr)) {
    std::fprintf(stderr, "qvstore: no folder \"%s\": %s\n", options.folderPath.c_str(),
                 ResultText(hr).c_str());
    return kFailed;
  }

  Progress progress;
  std::string failure;  // set when the store fails: the import stops
  {
    FolderWriter writer(store.get(), folder.get(), options.batchMessages);
    if (FAILED(writer.Start(&failure))) {
      std::fprintf(stderr, "qvstore: %s\n", failure.c_str());
      return kFailed;
    }
    ImportedMessage mapped;
    std::string why;
    const MessageSink sink = [&](const SourceMessage& m) {
      progress.bytes += m.bytes.size();
      std::string problem = m.problem;
      if (problem.empty() && MapMimeMessage(m.bytes, &mapped, &why) != MimeResult::kOk)
        problem = why;
      if (!problem.empty()) {
        ++progress.skipped;
        progress.ClearLine();
        std::fprintf(stderr, "qvstore: %s: skipped: %s\n", m.where.c_str(), problem.c_str());
        return true;
      }
      switch (writer.Add(mapped, m.fileTime, m.flags, &failure)) {
        case WriteResult::kAdded:
          ++progress.added;
          break;
        case WriteResult::kDuplicate:
          ++progress.duplicates;
          break;
        case WriteResult::kFailed:
          failure = m.where + ": " + failure;
          return false;
      }
      progress.Tick();
      return true;
    };
    for (size_t i = 0; i < options.paths.size() && failure.empty(); ++i) {
      const std::filesystem::path path = options.paths[i];
      ReadResult read = ReadResult::kDone;
      switch (formats[i]) {
        case Format::kEml:
          read = ReadEml(path, sink, &why);
          break;
        case Format::kMboxrd:
          read = ReadMbox(path, MboxQuoting::kMboxrd, sink, &why);
          break;
        case Format::kMboxo:
          read = ReadMbox(path, MboxQuoting::kMboxo, sink, &why);
          break;
        case Format::kMaildir:
          read = ReadMaildir(path, sink, &why);
          break;
        case Format::kVcard:
        case Format::kLdif:
        case Format::kUnknown:
          break;
      }
      if (read == ReadResult::kRefused) {
        ++progress.refusedFiles;
        progress.ClearLine();
        std::fprintf(stderr, "qvstore: %s: refused: %s\n", path.c_str(), why.c_str());
      }
    }
    if (failure.empty()) (void)writer.Finish(&failure);
    // After a failure the batch that was open is not in the store: count what was committed.
    progress.added = writer.committed();
    progress.undated = writer.committedUndated();
  }
  progress.Summary(options.folderPath);
  if (!failure.empty()) {
    std::fprintf(stderr, "qvstore: the import stopped: %s\n", failure.c_str());
    return kFailed;
  }
  return progress.skipped + progress.refusedFiles > 0 ? kSomeSkipped : kOk;
}

}  // namespace qv::qvstore::import
