// IMAPIProp for the store's objects (store, folders, messages, attachments): property reading
// and writing over a PropertyBag, computed properties, named properties of the store, property
// streams, GetLastError and the fault hook.  A concrete object supplies its computed properties
// and what SaveChanges does.
//
// Named "IMessage::GetProps" and so on in the fault hook, after Traits::kName.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "com_object.h"
#include "fault_hook.h"
#include "mapi/mapi_tags.h"
#include "mapi_error.h"
#include "prop_bag.h"
#include "prop_value.h"
#include "store_db.h"

namespace qv::mapi {

// Opens a stream on a property of an object (prop_stream.h).
class PropStreamOwner {
 public:
  virtual ~PropStreamOwner() = default;
  // Called by a writable stream at Commit with the new value.
  virtual HRESULT StreamCommitted(ULONG tag, std::string bytes) = 0;
};

// A stream on one property value of `owner`, which it holds a reference to.  `entry` null: an empty
// value (create).  A read-only stream over a value in memory needs neither `store` nor `sink`
// (the address book's objects pass null for both).
HRESULT OpenPropertyStream(const std::shared_ptr<StoreDb>& store, IUnknown* owner,
                           PropStreamOwner* sink, const PropertyBag::Entry* entry, ULONG tag,
                           bool write, bool create, IStream** out);

// Implements the property calls once for each interface over a bag of stored values and a set of
// computed ones. IsComputed decides which side an identifier belongs to, and it is asked before
// the bag, so a computed property hides a stored one. Reads go through ValueOf; writes change the
// bag, set changed_ and then call AfterChange, where a derived class may write through. Most
// methods clear their outputs before they consult the fault hook, so an early failure leaves no
// stale pointers.
template <typename Interface>
class PropObject : public ComObject<Interface>, public PropStreamOwner {
 public:
  MAPIMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) override {
    return MakeLastError(hResult, ulFlags, "qv message store", lppMAPIError);
  }

  MAPIMETHOD(SaveChanges)(ULONG ulFlags) override {
    // A static of a template member: there is one per Interface, named from the first object that
    // gets here. All classes deriving from the same PropObject instantiation share it.
    static fault::Point& p = Point("SaveChanges");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (!writable_) return MAPI_E_NO_ACCESS;
    return DoSaveChanges(ulFlags);
  }

  // Answers in the order asked, one slot per tag. If the second of three tags is missing, the
  // caller still gets three values, with slot 1 holding a PT_ERROR tag and the error code, and the
  // call returns MAPI_W_ERRORS_RETURNED. A null tag array asks for everything AllTags lists.
  MAPIMETHOD(GetProps)
  (LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
   LPSPropValue* lppPropArray) override {
    if (!lpcValues || !lppPropArray) return MAPI_E_INVALID_PARAMETER;
    *lpcValues = 0;
    *lppPropArray = nullptr;
    static fault::Point& p = Point("GetProps");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (ulFlags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    std::vector<ULONG> tags;
    if (lpPropTagArray) {
      tags.assign(lpPropTagArray->aulPropTag, lpPropTagArray->aulPropTag + lpPropTagArray->cValues);
    } else {
      tags = AllTags();
    }
    // Room for at least one value, so an empty tag list still yields a real block for the caller
    // to free.
    auto block = AllocateBuffer<SPropValue>(sizeof(SPropValue) * (tags.empty() ? 1 : tags.size()));
    if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
    bool missing = false;
    for (size_t i = 0; i < tags.size(); ++i) {
      SPropValue* v = &block.get()[i];
      // The block is passed as parent, so strings and binaries belong to it and the caller frees
      // one pointer.
      HRESULT hr = ValueOf(tags[i], v, block.get());
      // Running out of memory ends the whole call instead of becoming an error slot; the block is
      // freed on return.
      if (hr == MAPI_E_NOT_ENOUGH_MEMORY) return hr;
      if (FAILED(hr)) {
        v->ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tags[i]));
        v->Value.err = hr;
        missing = true;
      }
    }
    *lpcValues = static_cast<ULONG>(tags.size());
    *lppPropArray = block.release();
    return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
  }

  MAPIMETHOD(GetPropList)(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) override {
    if (!lppPropTagArray) return MAPI_E_INVALID_PARAMETER;
    *lppPropTagArray = nullptr;
    if (ulFlags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    // The same list that GetProps uses for a null tag array, so the two calls agree on what the
    // object has.
    std::vector<ULONG> tags = AllTags();
    auto block = AllocateBuffer<SPropTagArray>(CbNewSPropTagArray(tags.size()));
    if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
    block->cValues = static_cast<ULONG>(tags.size());
    for (size_t i = 0; i < tags.size(); ++i) block->aulPropTag[i] = tags[i];
    *lppPropTagArray = block.release();
    return S_OK;
  }

  MAPIMETHOD(OpenProperty)
  (ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions, ULONG ulFlags,
   LPUNKNOWN* lppUnk) override {
    if (!lppUnk) return MAPI_E_INVALID_PARAMETER;
    *lppUnk = nullptr;
    static fault::Point& p = Point("OpenProperty");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (!lpiid) return MAPI_E_INVALID_PARAMETER;
    // Other interfaces leave here, so the type, access and computed checks below apply only to
    // streams; OpenObjectProperty must do its own.
    if (*lpiid != IID_IStream) return OpenObjectProperty(ulPropTag, *lpiid, ulFlags, lppUnk);
    ULONG type = PROP_TYPE(ulPropTag);
    if (type != PT_BINARY && type != PT_STRING8 && type != PT_UNICODE) return MAPI_E_NO_SUPPORT;
    // Either the MAPI flag or a storage mode is enough to ask for writing, and both are held to
    // the same access check.
    bool write = (ulFlags & MAPI_MODIFY) || (ulInterfaceOptions & (STGM_WRITE | STGM_READWRITE));
    bool create = ulFlags & MAPI_CREATE;
    if (write && !writable_) return MAPI_E_NO_ACCESS;
    if (IsComputed(PROP_ID(ulPropTag)) && write) return MAPI_E_COMPUTED;
    const PropertyBag::Entry* entry = bag_.Find(PROP_ID(ulPropTag));
    // A value stored under another type counts as absent: asking for PT_UNICODE when PT_STRING8 is
    // stored gives MAPI_E_NOT_FOUND unless MAPI_CREATE is given.
    if (entry && PROP_TYPE(entry->tag) != type) entry = nullptr;
    if (!entry && !create) return MAPI_E_NOT_FOUND;
    IStream* stream = nullptr;
    // The object is passed twice: as the owner the stream keeps a reference to, and as the sink
    // that receives the bytes at Commit. With create, a null entry makes the stream start empty
    // even if a value exists.
    HRESULT hr = OpenPropertyStream(store_, this, this, create ? nullptr : entry, ulPropTag, write,
                                    create, &stream);
    if (FAILED(hr)) return hr;
    *lppUnk = stream;
    return S_OK;
  }

  // Refusals of single properties are collected and the rest are still set. A failure of the bag
  // itself ends the call at once, and properties set before it stay in the bag.
  MAPIMETHOD(SetProps)
  (ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray* lppProblems) override {
    if (lppProblems) *lppProblems = nullptr;
    static fault::Point& p = Point("SetProps");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (!lpPropArray && cValues) return MAPI_E_INVALID_PARAMETER;
    if (!writable_) return MAPI_E_NO_ACCESS;
    std::vector<SPropProblem> problems;
    for (ULONG i = 0; i < cValues; ++i) {
      const SPropValue& v = lpPropArray[i];
      ULONG type = PROP_TYPE(v.ulPropTag);
      HRESULT problem = S_OK;
      // Must come before the type checks, so that a null value is skipped without being reported
      // as a problem.
      if (type == PT_NULL) {
        // A null value carries nothing to keep.
      } else if (type == PT_OBJECT || type == PT_UNSPECIFIED) {
        problem = MAPI_E_INVALID_TYPE;
      } else if (!IsKnownValueType(type)) {
        problem = MAPI_E_INVALID_TYPE;
      } else if (IsComputed(PROP_ID(v.ulPropTag))) {
        // The derived class decides; unless it overrides SetComputed, the property is reported as
        // MAPI_E_COMPUTED.
        problem = SetComputed(v);
      } else if (PROP_ID(v.ulPropTag) == PROP_ID_NULL || PROP_ID(v.ulPropTag) == PROP_ID_INVALID) {
        problem = MAPI_E_INVALID_PARAMETER;
      } else {
        HRESULT hr = bag_.Set(v);
        if (FAILED(hr)) return hr;
      }
      // The index is the position in the caller's array, which lets the caller match each problem
      // to its property.
      if (FAILED(problem)) problems.push_back({i, v.ulPropTag, problem});
    }
    changed_ = true;
    // Runs before the problems are reported, so if it fails its error is returned and the problem
    // list is not.
    if (HRESULT hr = AfterChange(); FAILED(hr)) return hr;
    return ReportProblems(problems, lppProblems);
  }

  MAPIMETHOD(DeleteProps)
  (LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) override {
    if (lppProblems) *lppProblems = nullptr;
    static fault::Point& p = Point("DeleteProps");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (!lpPropTagArray) return MAPI_E_INVALID_PARAMETER;
    if (!writable_) return MAPI_E_NO_ACCESS;
    std::vector<SPropProblem> problems;
    for (ULONG i = 0; i < lpPropTagArray->cValues; ++i) {
      ULONG tag = lpPropTagArray->aulPropTag[i];
      // Only the identifier counts here and in the bag; the type in the caller's tag plays no part
      // in finding the value.
      if (IsComputed(PROP_ID(tag))) {
        problems.push_back({i, tag, MAPI_E_COMPUTED});
      } else if (!bag_.Delete(PROP_ID(tag))) {
        problems.push_back({i, tag, MAPI_E_NOT_FOUND});
      }
    }
    changed_ = true;
    if (HRESULT hr = AfterChange(); FAILED(hr)) return hr;
    return ReportProblems(problems, lppProblems);
  }

  MAPIMETHOD(CopyTo)
  (ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
   LPSPropProblemArray* lppProblems) override {
    if (lppProblems) *lppProblems = nullptr;
    return MAPI_E_NO_SUPPORT;
  }

  MAPIMETHOD(CopyProps)
  (LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
   LPSPropProblemArray* lppProblems) override {
    if (lppProblems) *lppProblems = nullptr;
    return MAPI_E_NO_SUPPORT;
  }

  // Works in two modes. With a tag array from the caller, the result has one slot per tag, null
  // where a name is unknown or belongs to another property set. With a null array, it lists the
  // store's named properties, drops those outside the given set, and returns a new tag array
  // alongside the names.
  MAPIMETHOD(GetNamesFromIDs)
  (LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid, ULONG, ULONG* lpcPropNames,
   LPMAPINAMEID** lpppPropNames) override {
    if (!lppPropTags || !lpcPropNames || !lpppPropNames) return MAPI_E_INVALID_PARAMETER;
    *lpcPropNames = 0;
    *lpppPropNames = nullptr;
    static fault::Point& p = Point("GetNamesFromIDs");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    std::vector<ULONG> ids;
    bool all = *lppPropTags == nullptr;
    if (all) {
      if (HRESULT hr = store_->AllNamedIds(&ids); FAILED(hr)) return hr;
    } else {
      for (ULONG i = 0; i < (*lppPropTags)->cValues; ++i)
        ids.push_back(PROP_ID((*lppPropTags)->aulPropTag[i]));
    }
    size_t n = ids.size();
    // One block holds the pointer array followed by the MAPINAMEID structures it points to, so a
    // single free releases both. For three identifiers that is three pointers, then three
    // structures.
    auto block = AllocateBuffer<LPMAPINAMEID>(sizeof(LPMAPINAMEID) * (n ? n : 1) +
                                              sizeof(MAPINAMEID) * (n ? n : 1));
    if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
    auto* names = reinterpret_cast<MAPINAMEID*>(block.get() + (n ? n : 1));
    ProviderBuffer<SPropTagArray> tags;
    if (all) {
      tags = AllocateBuffer<SPropTagArray>(CbNewSPropTagArray(n));
      if (!tags) return MAPI_E_NOT_ENOUGH_MEMORY;
      tags->cValues = static_cast<ULONG>(n);
    }
    bool missing = false;
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
      // The structure is filled at its original index; only the pointers are packed later, so no
      // structure has to move.
      HRESULT hr = store_->NameFromId(ids[i], &names[i], block.get());
      if (hr == MAPI_E_NOT_ENOUGH_MEMORY) return hr;
      if (FAILED(hr)) {
        // When listing everything, i is never below kept, so this cannot overwrite a pointer
        // already kept.
        block.get()[i] = nullptr;
        missing = true;
        continue;
      }
      if (lpPropSetGuid && std::memcmp(names[i].lpguid, lpPropSetGuid, sizeof(GUID)) != 0) {
        // A name from another set is a gap only if the caller asked for that identifier; in a full
        // listing it is just left out.
        if (!all) {
          block.get()[i] = nullptr;
          missing = true;
        }
        continue;
      }
      if (all) {
        // Packs pointers and tags together: if the second of three names is filtered out, the
        // first and third land in slots 0 and 1, and kept ends at 2.
        block.get()[kept] = &names[i];
        tags->aulPropTag[kept++] = PROP_TAG(PT_UNSPECIFIED, ids[i]);
      } else {
        block.get()[i] = &names[i];
      }
    }
    if (all) {
      // The tag array was allocated for all the identifiers, so its count is lowered to those kept
      // before it goes to the caller.
      tags->cValues = static_cast<ULONG>(kept);
      *lppPropTags = tags.release();
      n = kept;
    }
    *lpcPropNames = static_cast<ULONG>(n);
    *lpppPropNames = block.release();
    return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
  }

  MAPIMETHOD(GetIDsFromNames)
  (ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags,
   LPSPropTagArray* lppPropTags) override {
    if (!lppPropTags) return MAPI_E_INVALID_PARAMETER;
    *lppPropTags = nullptr;
    static fault::Point& p = Point("GetIDsFromNames");
    if (HRESULT hr = p.Check(); FAILED(hr)) return hr;
    if (cPropNames == 0 || !lppPropNames) return MAPI_E_INVALID_PARAMETER;
    bool create = ulFlags & MAPI_CREATE;
    // Asks CanCreateNames rather than writable_, because an object with read-only properties may
    // still allow names to be created.
    if (create && !CanCreateNames()) return MAPI_E_NO_ACCESS;
    auto tags = AllocateBuffer<SPropTagArray>(CbNewSPropTagArray(cPropNames));
    if (!tags) return MAPI_E_NOT_ENOUGH_MEMORY;
    tags->cValues = cPropNames;
    bool missing = false;
    for (ULONG i = 0; i < cPropNames; ++i) {
      ULONG id = 0;
      // A null name pointer becomes an error slot like an unknown name, so the results still line
      // up with the caller's array.
      HRESULT hr = lppPropNames[i] ? store_->IdFromName(*lppPropNames[i], create, &id)
                                   : MAPI_E_INVALID_PARAMETER;
      if (hr == MAPI_E_NOT_ENOUGH_MEMORY) return hr;
      // Any other failure ends the call. An unknown name therefore reaches the error tag below
      // only when the store reports success with id still 0, or an invalid parameter.
      if (FAILED(hr) && hr != MAPI_E_INVALID_PARAMETER) return hr;
      // Unknown (or, with MAPI_CREATE, none left): an error tag, never a usable identifier.
      tags->aulPropTag[i] = id ? PROP_TAG(PT_UNSPECIFIED, id) : PROP_TAG(PT_ERROR, 0);
      missing = missing || id == 0;
    }
    *lppPropTags = tags.release();
    return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
  }

  // A writable property stream hands its bytes back here at Commit.
  HRESULT StreamCommitted(ULONG tag, std::string bytes) override {
    SPropValue v{};
    v.ulPropTag = tag;
    std::u16string wide;
    switch (PROP_TYPE(tag)) {
      case PT_STRING8:
        v.Value.lpszA = bytes.data();
        break;
      case PT_UNICODE:
        // The count is in 16-bit units, so 8 bytes give 4 units. Copying into a u16string also
        // supplies the terminator that a PT_UNICODE value needs.
        wide.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
        v.Value.lpszW = reinterpret_cast<LPWSTR>(wide.data());
        break;
      default:
        v.Value.bin.cb = static_cast<ULONG>(bytes.size());
        v.Value.bin.lpb = reinterpret_cast<LPBYTE>(bytes.data());
    }
    changed_ = true;
    // Set copies the value, so the pointers into bytes and wide need to last only until it
    // returns.
    if (HRESULT hr = bag_.Set(v); FAILED(hr)) return hr;
    return AfterChange();
  }

 protected:
  // The interface name is kept as a bare pointer, so it must outlive the object; a string literal
  // does.
  PropObject(std::shared_ptr<StoreDb> store, const char* interfaceName, bool writable)
      : store_(std::move(store)), interfaceName_(interfaceName), writable_(writable) {}

  fault::Point& Point(const char* method) const {
    return fault::NamedPoint(std::string(interfaceName_) + "::" + method);
  }

  // ---- What a concrete object provides ---------------------------------------------------------
  virtual bool IsComputed(ULONG propId) const = 0;
  // The computed properties the object has (for GetPropList and GetProps of everything).
  virtual std::vector<ULONG> ComputedTags() const = 0;
  // Fills v with a computed property (allocating on parent); MAPI_E_NOT_FOUND when absent.
  virtual HRESULT Computed(ULONG tag, SPropValue* v, void* parent) = 0;
  // SetProps of a computed property: MAPI_E_COMPUTED unless the object allows it.
  virtual HRESULT SetComputed(const SPropValue&) { return MAPI_E_COMPUTED; }
  // Reached through SaveChanges only after the fault check and the writable check have passed.
  virtual HRESULT DoSaveChanges(ULONG flags) = 0;
  // Whether GetIDsFromNames may create names (the store object's own properties are read-only,
  // but names are created through it).
  virtual bool CanCreateNames() const { return writable_; }
  // Called after every change of the bag: folders write their properties through at once.
  virtual HRESULT AfterChange() { return S_OK; }
  // OpenProperty with another interface than IStream.
  virtual HRESULT OpenObjectProperty(ULONG, REFIID, ULONG, LPUNKNOWN*) { return MAPI_E_NO_SUPPORT; }

  // The value of one tag: computed or stored (a stored value of another type is not found, except
  // for PT_UNSPECIFIED, which takes the stored type).
  HRESULT ValueOf(ULONG tag, SPropValue* v, void* parent) {
    ULONG id = PROP_ID(tag);
    if (IsComputed(id)) return Computed(tag, v, parent);
    // The mutable entry is needed because Materialize may have to bring the value in from the blob
    // table.
    PropertyBag::Entry* e = bag_.FindMutable(id);
    if (!e) return MAPI_E_NOT_FOUND;
    if (PROP_TYPE(tag) != PT_UNSPECIFIED && PROP_TYPE(tag) != PROP_TYPE(e->tag))
      return MAPI_E_NOT_FOUND;
    // Must succeed before the next line, which dereferences the entry's value; that pointer is
    // null while the value is only a blob.
    if (HRESULT hr = store_->Materialize(e); FAILED(hr)) return hr;
    return CopyPropValue(v, *e->value, parent);
  }

  std::vector<ULONG> AllTags() const {
    std::vector<ULONG> tags = ComputedTags();
    for (const auto& [id, e] : bag_.entries()) {
      // A stored value under a computed identifier is skipped, so it is not listed beside the
      // computed one.
      if (!IsComputed(id)) tags.push_back(e.tag);
    }
    return tags;
  }

  static bool IsKnownValueType(ULONG type) { return IsKnownType(type); }

  static HRESULT ReportProblems(const std::vector<SPropProblem>& problems,
                                LPSPropProblemArray* out) {
    // A caller that passes no problem array gets S_OK even when properties were refused, so it has
    // to pass one to learn of them.
    if (problems.empty() || !out) return S_OK;
    auto block = AllocateBuffer<SPropProblemArray>(CbNewSPropProblemArray(problems.size()));
    if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
    block->cProblem = static_cast<ULONG>(problems.size());
    for (size_t i = 0; i < problems.size(); ++i) block->aProblem[i] = problems[i];
    *out = block.release();
    return S_OK;
  }

  // Shared, so the store database stays open to this object for as long as the object lives.
  std::shared_ptr<StoreDb> store_;
  PropertyBag bag_;
  const char* interfaceName_;
  bool writable_;
  // Set by SetProps, DeleteProps and StreamCommitted, and never reset in this class.
  bool changed_ = false;
};

}  // namespace qv::mapi
