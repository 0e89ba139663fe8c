/*
 * Logs on to the profile, opens the target container and streams the contacts of the input files
 * into it through one callback. The readers hand their records to the sink, which counts them as
 * skipped, added or duplicate by what the writer answers. The string failure is shared by the
 * stages: it carries the error text and, once non-empty, ends the loop over the files. The summary
 * is printed even after such a stop, so it tells how far the import got.
 */
#include "contact_import.h"

#include <cstdio>

#include "contact_writer.h"
#include "ldif/ldif_reader.h"
#include "mapi/mapi_holders.h"
#include "mapi_logon.h"
#include "vcard/vcard_reader.h"

namespace qv::qvstore::import {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;

}  // namespace

int RunContactImport(const ImportOptions& options, const std::vector<ContactFormat>& formats) {
  MapiLogon logon;
  HRESULT hr = logon.LogOn(options.profile);
  if (FAILED(hr)) {
    std::fprintf(stderr, "qvstore: logon to profile \"%s\" failed: %s\n", options.profile.c_str(),
                 ResultText(hr).c_str());
    return kFailed;
  }
  std::string failure;
  MapiPtr<IAddrBook> book;
  MapiPtr<IABContainer> container;
  hr = OpenAddressBookContainer(logon.session(), options.folderPath, book.put(), container.put(),
                                &failure);
  // Built even when the open failed, but Start runs only after success, so the one check below
  // reports a failure of either step. Declared after the logon, book and container, the writer is
  // destroyed before them.
  ContactWriter writer(container.get());
  if (SUCCEEDED(hr)) hr = writer.Start(&failure);
  if (FAILED(hr)) {
    std::fprintf(stderr, "qvstore: %s\n", failure.c_str());
    return kFailed;
  }

  uint64_t added = 0, duplicates = 0, skipped = 0, refusedFiles = 0;
  const ContactSink sink = [&](const SourceContact& record) {
    if (!record.problem.empty()) {
      ++skipped;
      std::fprintf(stderr, "qvstore: %s: skipped: %s\n", record.where.c_str(),
                   record.problem.c_str());
      return true;
    }
    switch (writer.Add(record.contact, &failure)) {
      case WriteResult::kAdded:
        ++added;
        break;
      case WriteResult::kDuplicate:
        ++duplicates;
        break;
      case WriteResult::kFailed:
        // The text left in failure keeps the loop below from opening the next file, while false
        // ends the reading of this one.
        failure = record.where + ": " + failure;
        return false;
    }
    return true;
  };
  // formats is indexed along with paths and must have at least as many elements.
  for (size_t i = 0; i < options.paths.size() && failure.empty(); ++i) {
    const std::filesystem::path path = options.paths[i];
    std::string why;
    const ReadResult read = formats[i] == ContactFormat::kVcard ? ReadVcards(path, sink, &why)
                                                                : ReadLdif(path, sink, &why);
    if (read == ReadResult::kRefused) {
      ++refusedFiles;
      std::fprintf(stderr, "qvstore: %s: refused: %s\n", path.c_str(), why.c_str());
    }
  }
  std::fprintf(stderr,
               "qvstore: %llu entries imported into %s, %llu there already, %llu skipped, "
               "%llu files refused\n",
               static_cast<unsigned long long>(added), options.folderPath.c_str(),
               static_cast<unsigned long long>(duplicates),
               static_cast<unsigned long long>(skipped),
               static_cast<unsigned long long>(refusedFiles));
  if (!failure.empty()) {
    std::fprintf(stderr, "qvstore: the import stopped: %s\n", failure.c_str());
    return kFailed;
  }
  return skipped + refusedFiles > 0 ? kSomeSkipped : kOk;
}

}  // namespace qv::qvstore::import
