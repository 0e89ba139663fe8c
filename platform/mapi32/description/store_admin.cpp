// The exported entry points of store descriptions: QvLoadDescription, QvLoadDescriptionFile,
// QvDumpDescription and QvWriteDescription.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <streambuf>

#include <unistd.h>

#include "description/property_names.h"
#include "description/restriction_json.h"
#include "description/store_dumper.h"
#include "description/store_json_format.h"
#include "description/store_json_reader.h"
#include "description/store_json_writer.h"
#include "description/store_loader.h"
#include "mapi/qv_admin.h"
#include "src/mapi_memory.h"

namespace {

// Copies `text` into a MAPI block for an out-argument (left null when the block cannot be made).
void HandOut(const std::string& text, LPSTR* out) {
  // A caller that wants no text passes null, so the entry points need no check of their own before
  // handing out an error.
  if (out == nullptr) return;
  // One byte more than the text, for the terminating NUL that the copy below takes along from
  // c_str(). An empty text therefore still gives a block of one byte.
  auto block = qv::mapi::AllocateBuffer<char>(text.size() + 1);
  if (!block) return;
  std::memcpy(block.get(), text.c_str(), text.size() + 1);
  *out = block.release();
}

// An output stream buffer over a file descriptor that the caller keeps open: what is written
// goes out in blocks of 64 KiB, and a failed write makes the stream fail.
class FdOutput : public std::streambuf {
 public:
  // The put area spans the whole buffer, so characters collect there until it is full and the
  // stream calls overflow().
  explicit FdOutput(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  ~FdOutput() override { (void)Flush(); }

 protected:
  // Empties the buffer, then stores the character that found no room. When `c` is eof there is
  // nothing to store, and not_eof() turns it into another value, because returning eof would mean
  // failure.
  int_type overflow(int_type c) override {
    if (!Flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Flush() ? 0 : -1; }

 private:
  // write() may take less than it is offered, so the loop goes on from where it stopped: with
  // 65536 bytes pending and 40000 taken, the next call offers 25536. An interrupted call is
  // repeated, and a result of 0 counts as failure, which keeps the loop from spinning.
  bool Flush() {
    const char* next = pbase();
    while (next < pptr()) {
      const ssize_t written = ::write(fd_, next, static_cast<size_t>(pptr() - next));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      next += written;
    }
    // Moves the write position back to the start; without this the same bytes would go out again
    // at the next flush.
    setp(buffer_, buffer_ + sizeof buffer_);
    return true;
  }

  int fd_;
  char buffer_[64 * 1024];
};

// The first reading of a file checks the whole description and keeps everything but its
// messages.
class DropMessages final : public qv::store::MessageSink {
 public:
  // Answers true for each message, so this sink never ends the reading itself and the messages are
  // simply dropped.
  bool Take(const qv::store::MessagePlace&, qv::store::Message&&, std::string*) override {
    return true;
  }
};

// The second reading hands the messages to the loader.
class FileMessages final : public qv::store::MessageSource {
 public:
  // Keeps only a reference, so the stream must stay open until the loader has finished with this
  // source.
  explicit FileMessages(std::istream& in) : in_(in) {}
  bool Read(qv::store::MessageSink* sink, std::string* error) override {
    // The first reading may leave the end-of-file and fail bits set, and seekg() does nothing on a
    // failed stream, so the state is cleared before going back to the start.
    in_.clear();
    in_.seekg(0);
    // Everything but the messages is read into a profile that is thrown away; the loader already
    // holds the one from the first reading.
    qv::store::Profile again;
    return qv::store::ReadStoreJson(in_, &again, sink, error);
  }

 private:
  std::istream& in_;
};

}  // namespace

HRESULT QvLoadDescription(const char* jsonText, const char* profileName, const char* storePath,
                          LPSTR* errorText, ULONG flags) noexcept {
  // Cleared before any check, so the caller finds either null or a block to free, also after an
  // invalid argument.
  if (errorText != nullptr) *errorText = nullptr;
  if (jsonText == nullptr || (flags & ~QV_LOAD_REPLACE_ANY_FILE) != 0)
    return MAPI_E_INVALID_PARAMETER;
  try {
    qv::store::Profile profile;
    std::string error;
    if (!qv::store::ReadStoreJson(jsonText, &profile, &error)) {
      HandOut(error, errorText);
      return MAPI_E_CORRUPT_DATA;
    }
    // The caller's name wins, then the one in the description, then "Default". An empty argument
    // counts as none.
    std::string name = profileName != nullptr && *profileName != '\0' ? profileName : profile.name;
    if (name.empty()) name = "Default";
    const HRESULT hr = qv::store::LoadProfile(profile, name, storePath != nullptr ? storePath : "",
                                              (flags & QV_LOAD_REPLACE_ANY_FILE) != 0, &error);
    if (FAILED(hr)) HandOut(qv::store::json_format::QuoteControls(error), errorText);
    return hr;
  } catch (const std::exception& e) {
    // The filesystem and the standard containers may throw; nothing crosses the export.
    HandOut(e.what(), errorText);
    return MAPI_E_CALL_FAILED;
  }
}

HRESULT QvLoadDescriptionFile(const char* path, const char* profileName, const char* storePath,
                              LPSTR* errorText, ULONG flags) noexcept {
  if (errorText != nullptr) *errorText = nullptr;
  const bool append = (flags & QV_LOAD_APPEND) != 0;
  // Appending goes into a profile that already exists, so a store path or the replace flag is
  // refused beside it. An empty store path counts as not given.
  if (path == nullptr || (flags & ~(QV_LOAD_REPLACE_ANY_FILE | QV_LOAD_APPEND)) != 0 ||
      (append &&
       ((storePath != nullptr && *storePath != '\0') || (flags & QV_LOAD_REPLACE_ANY_FILE) != 0))) {
    return MAPI_E_INVALID_PARAMETER;
  }
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      HandOut("cannot be read", errorText);
      return MAPI_E_NOT_FOUND;
    }
    qv::store::Profile profile;
    std::string error;
    DropMessages drop;
    // Nothing is written before this full check has passed, so a fault in the last message of a
    // long file is found before the loader starts.
    if (!qv::store::ReadStoreJson(in, &profile, &drop, &error)) {
      // A read error on the stream also ends the parse, and the parser's own message would then
      // blame the text, so bad() is asked first.
      HandOut(in.bad() ? std::string("cannot be read") : error, errorText);
      return MAPI_E_CORRUPT_DATA;
    }
    std::string name = profileName != nullptr && *profileName != '\0' ? profileName : profile.name;
    if (name.empty()) name = "Default";
    // Reads from the same stream as the first pass. `in` is declared earlier and so outlives it.
    FileMessages messages(in);
    const HRESULT hr = append ? qv::store::AppendToProfile(profile, &messages, name, &error)
                              : qv::store::LoadProfile(
                                    profile, &messages, name, storePath != nullptr ? storePath : "",
                                    (flags & QV_LOAD_REPLACE_ANY_FILE) != 0, &error);
    if (FAILED(hr)) HandOut(qv::store::json_format::QuoteControls(error), errorText);
    return hr;
  } catch (const std::exception& e) {
    HandOut(e.what(), errorText);
    return MAPI_E_CALL_FAILED;
  }
}

HRESULT QvDumpDescription(const char* profileName, LPSTR* jsonText, LPSTR* errorText) noexcept {
  if (errorText != nullptr) *errorText = nullptr;
  if (jsonText == nullptr) return MAPI_E_INVALID_PARAMETER;
  *jsonText = nullptr;
  if (profileName == nullptr || *profileName == '\0') return MAPI_E_INVALID_PARAMETER;
  try {
    std::ostringstream text;
    std::string error;
    const HRESULT hr = qv::store::DumpProfile(profileName, text, &error);
    // Whatever was already written to `text` is discarded, and *jsonText stays null.
    if (FAILED(hr)) {
      HandOut(error, errorText);
      return hr;
    }
    HandOut(text.str(), jsonText);
    // HandOut reports nothing itself; a pointer still null is the only sign that the block could
    // not be made.
    return *jsonText != nullptr ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
  } catch (const std::exception& e) {
    HandOut(e.what(), errorText);
    return MAPI_E_CALL_FAILED;
  }
}

HRESULT QvReadRestriction(const char* jsonText, LPSRestriction* restriction,
                          LPSTR* errorText) noexcept {
  if (errorText != nullptr) *errorText = nullptr;
  if (restriction == nullptr) return MAPI_E_INVALID_PARAMETER;
  *restriction = nullptr;
  if (jsonText == nullptr) return MAPI_E_INVALID_PARAMETER;
  try {
    MapiBuffer<SRestriction> tree;
    std::string error;
    if (!qv::store::ReadRestrictionJson(jsonText, &tree, &error)) {
      HandOut(qv::store::json_format::QuoteControls(error), errorText);
      return MAPI_E_CORRUPT_DATA;
    }
    *restriction = tree.release();
    // The caller now owns the tree. It is a single block, so freeing the root frees every node and
    // value in it.
    return S_OK;
  } catch (const std::bad_alloc&) {
    return MAPI_E_NOT_ENOUGH_MEMORY;
  }
}

HRESULT QvPropTagFromText(const char* text, ULONG* tag) noexcept {
  if (text == nullptr || tag == nullptr) return MAPI_E_INVALID_PARAMETER;
  // *tag is written only when the text is recognised; otherwise it keeps its former value.
  std::optional<ULONG> found = qv::store::TagFromText(text);
  if (!found) return MAPI_E_NOT_FOUND;
  *tag = *found;
  return S_OK;
}

HRESULT QvWriteDescription(const char* profileName, int fd, LPSTR* errorText) noexcept {
  if (errorText != nullptr) *errorText = nullptr;
  if (profileName == nullptr || *profileName == '\0' || fd < 0) return MAPI_E_INVALID_PARAMETER;
  try {
    // Declared before the stream that uses it, so it is destroyed after it and its destructor
    // sends out what is still buffered. The descriptor itself is not closed. Text goes out as the
    // dump proceeds, so a failed dump may already have written a part.
    FdOutput buffer(fd);
    std::ostream out(&buffer);
    std::string error;
    const HRESULT hr = qv::store::DumpProfile(profileName, out, &error);
    if (FAILED(hr)) HandOut(error, errorText);
    return hr;
  } catch (const std::exception& e) {
    HandOut(e.what(), errorText);
    return MAPI_E_CALL_FAILED;
  }
}
