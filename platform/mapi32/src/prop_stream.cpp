// IStream on a property: reading a value in memory or, for a value in the blob table, through
// SQLite's incremental blob I/O; writing into a buffer that becomes the property's new value at
// Commit (or at the last Release, the streams being direct).
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "com_object.h"
#include "fault_hook.h"
#include "prop_object.h"
#include "prop_value.h"

namespace qv::mapi {
namespace {

// Serves the bytes of one property value through IStream. Opening builds a stream and loads it
// with Init, which settles on one of two sources: a buffer in memory, or a SQLite blob handle kept
// open for reading. Reads, writes and seeks share one position, and Size tells which source is
// current. Writes change the buffer and mark it dirty; the bytes reach the owning object through
// StreamCommitted, either on Commit or when the stream is destroyed. The stream holds a reference
// on that owner, so the sink pointer stays valid for its whole life.
fault::Point fpRead("IStream::Read", fault::Kind::kCall);
fault::Point fpWrite("IStream::Write", fault::Kind::kCall);
fault::Point fpCommit("IStream::Commit", fault::Kind::kCall);

// The bytes a stream shows for a value: texts without their terminator.
std::string ValueBytes(const SPropValue& v) {
  switch (PROP_TYPE(v.ulPropTag)) {
    case PT_STRING8:
      return std::string(TextOf(v));
    case PT_UNICODE: {
      size_t n = 0;
      while (v.Value.lpszW && v.Value.lpszW[n]) ++n;
      // The length is counted in 16-bit units but the stream deals in bytes, so "ab" gives 2 * 2 =
      // 4 bytes.
      return std::string(reinterpret_cast<const char*>(v.Value.lpszW), n * sizeof(WCHAR));
    }
    default:
      return std::string(reinterpret_cast<const char*>(v.Value.bin.lpb), v.Value.bin.cb);
  }
}

// After a successful Init the blob handle is open only in a read-only stream; a writing stream has
// all its bytes in buffer_. Size, Read and the destructor rely on that split.
class PropStream : public ComObject<IStream> {
 public:
  PropStream(std::shared_ptr<StoreDb> store, IUnknown* owner, PropStreamOwner* sink, ULONG tag,
             bool write)
      : store_(std::move(store)), owner_(owner), sink_(sink), tag_(tag), write_(write) {
    owner_->AddRef();
  }

  // Reads the current value: into the buffer when writing or when it is in memory, else keeps
  // the blob open.
  HRESULT Init(const PropertyBag::Entry* entry) {
    // Without an entry there is no value to load, so the stream starts empty.
    if (!entry) return S_OK;
    if (entry->value) {
      buffer_ = ValueBytes(*entry->value);
      return S_OK;
    }
    // The flag 0 opens the blob read-only; changes go back through the sink and not through this
    // handle.
    if (sqlite3_blob_open(store_->db().get(), "main", "blobs", "data", entry->blob, 0, &blob_) !=
        SQLITE_OK) {
      return MAPI_E_CORRUPT_STORE;
    }
    blobSize_ = static_cast<uint64_t>(sqlite3_blob_bytes(blob_));
    if (!write_) return S_OK;
    buffer_.resize(blobSize_);
    // An empty blob has nothing to fetch, so the read is skipped and counts as a success.
    int rc = buffer_.empty()
                 ? SQLITE_OK
                 : sqlite3_blob_read(blob_, buffer_.data(), static_cast<int>(buffer_.size()), 0);
    sqlite3_blob_close(blob_);
    // From here the buffer is the only source. Clearing the handle makes Size and Read use the
    // buffer and keeps the destructor from closing the blob a second time.
    blob_ = nullptr;
    return rc == SQLITE_OK ? S_OK : MAPI_E_DISK_ERROR;
  }

  MAPIMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    return QueryFor(riid, ppv, {&IID_IStream, &IID_ISequentialStream});
  }

  MAPIMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override {
    // Cleared before the checks, so that a call that fails reports 0 bytes.
    if (pcbRead) *pcbRead = 0;
    if (HRESULT hr = fpRead.Check(); FAILED(hr)) return hr;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    uint64_t size = Size();
    // Clamps the request to what is left: with 10 bytes, position 8 and cb 5, n is 2. At or past
    // the end n is 0 and the call still succeeds, which is how a caller sees the end.
    ULONG n = position_ >= size ? 0 : static_cast<ULONG>(std::min<uint64_t>(cb, size - position_));
    if (n) {
      if (blob_) {
        if (sqlite3_blob_read(blob_, pv, static_cast<int>(n), static_cast<int>(position_)) !=
            SQLITE_OK) {
          // The position has not moved yet, so the same range can be read again.
          return MAPI_E_DISK_ERROR;
        }
      } else {
        std::memcpy(pv, buffer_.data() + position_, n);
      }
    }
    position_ += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }

  MAPIMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (HRESULT hr = fpWrite.Check(); FAILED(hr)) return hr;
    if (!write_) return STG_E_ACCESSDENIED;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (position_ + cb > buffer_.max_size()) return STG_E_MEDIUMFULL;
    // Grows the buffer only when the write passes its end: 5 bytes at position 8 of 10 resize it
    // to 13. If a seek went past the end, resize fills the gap with zero bytes.
    if (position_ + cb > buffer_.size()) buffer_.resize(position_ + cb);
    if (cb) std::memcpy(buffer_.data() + position_, pv, cb);
    position_ += cb;
    dirty_ = true;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  MAPIMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<int64_t>(position_);
        break;
      case STREAM_SEEK_END:
        base = static_cast<int64_t>(Size());
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    int64_t target = base + move.QuadPart;
    // A target before the start is refused and leaves the position alone. One past the end is
    // allowed: from 10 bytes, STREAM_SEEK_END with -4 gives 6 and with +4 gives 14.
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<uint64_t>(target);
    if (newPosition) newPosition->QuadPart = position_;
    return S_OK;
  }

  MAPIMETHOD(SetSize)(ULARGE_INTEGER size) override {
    if (!write_) return STG_E_ACCESSDENIED;
    if (size.QuadPart > buffer_.max_size()) return STG_E_MEDIUMFULL;
    // Cuts the buffer or extends it with zero bytes. The position stays where it is, even if it
    // now lies past the end.
    buffer_.resize(size.QuadPart);
    dirty_ = true;
    return S_OK;
  }

  MAPIMETHOD(CopyTo)
  (IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
   ULARGE_INTEGER* pcbWritten) override {
    if (!target) return STG_E_INVALIDPOINTER;
    uint64_t total = 0, written = 0;
    char chunk[65536];
    while (total < cb.QuadPart) {
      ULONG want = static_cast<ULONG>(std::min<uint64_t>(sizeof(chunk), cb.QuadPart - total));
      ULONG got = 0, put = 0;
      if (HRESULT hr = Read(chunk, want, &got); FAILED(hr)) return hr;
      // Read succeeds with 0 bytes at the end of the data, so a cb larger than the stream ends the
      // loop here.
      if (got == 0) break;
      total += got;
      if (HRESULT hr = target->Write(chunk, got, &put); FAILED(hr)) return hr;
      written += put;
    }
    if (pcbRead) pcbRead->QuadPart = total;
    if (pcbWritten) pcbWritten->QuadPart = written;
    return S_OK;
  }

  MAPIMETHOD(Commit)(DWORD) override {
    if (HRESULT hr = fpCommit.Check(); FAILED(hr)) return hr;
    if (!write_ || !dirty_) return S_OK;
    HRESULT hr = sink_->StreamCommitted(tag_, buffer_);
    // After a failure the stream stays dirty, so a later Commit or the destructor tries again.
    if (SUCCEEDED(hr)) dirty_ = false;
    return hr;
  }

  MAPIMETHOD(Revert)() override {
    // Uncommitted writes are dropped; the buffer keeps what was written so far for reading.
    dirty_ = false;
    return S_OK;
  }

  MAPIMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  MAPIMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  MAPIMETHOD(Stat)(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof(*stat));
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = Size();
    stat->grfMode = write_ ? STGM_READWRITE : STGM_READ;
    return S_OK;
  }

  MAPIMETHOD(Clone)(IStream** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  ~PropStream() override {
    // Direct streams: what was written and not reverted reaches the object.
    if (write_ && dirty_) (void)sink_->StreamCommitted(tag_, buffer_);
    if (blob_) sqlite3_blob_close(blob_);
    // Released last, because the sink used above is the same object and this may be the final
    // reference to it.
    owner_->Release();
  }

  uint64_t Size() const { return blob_ ? blobSize_ : buffer_.size(); }

  std::shared_ptr<StoreDb> store_;
  IUnknown* owner_;        // one reference, held for the stream's lifetime
  PropStreamOwner* sink_;  // the same object as owner_
  ULONG tag_;
  bool write_;
  bool dirty_ = false;
  std::string buffer_;
  sqlite3_blob* blob_ = nullptr;
  uint64_t blobSize_ = 0;
  uint64_t position_ = 0;
};

}  // namespace

HRESULT OpenPropertyStream(const std::shared_ptr<StoreDb>& store, IUnknown* owner,
                           PropStreamOwner* sink, const PropertyBag::Entry* entry, ULONG tag,
                           bool write, bool create, IStream** out) {
  *out = nullptr;
  auto* s = new (std::nothrow) PropStream(store, owner, sink, tag, write);
  if (!s) return MAPI_E_NOT_ENOUGH_MEMORY;
  HRESULT hr = s->Init(entry);
  if (FAILED(hr)) {
    // Dropping the stream runs its destructor, which closes a blob still open and releases the
    // owner. Nothing has been marked dirty yet, so nothing is committed.
    s->Release();
    return hr;
  }
  // Init has already loaded any old value, so SetSize to 0 drops it and sets dirty_, which is what
  // makes the destructor commit an empty value. A stream opened without write refuses the call and
  // stays unchanged.
  if (create) {
    // A created stream starts empty and replaces the value even if nothing is written.
    (void)s->SetSize(ULARGE_INTEGER{});
  }
  *out = s;
  return S_OK;
}

}  // namespace qv::mapi
