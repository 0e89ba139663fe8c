#include "addrbook/mail_user.h"

#include <algorithm>

#include "addrbook/ab_prop_object.h"
#include "description/prop_values.h"

namespace qv::addrbook {
namespace {

fault::Point gGetProps{"IMailUser::GetProps", fault::Kind::kCall};
fault::Point gSaveChanges{"IMailUser::SaveChanges", fault::Kind::kCall};

// What the address book computes: never stored, never set.
bool IsComputed(ULONG tag) {
  const ULONG id = PROP_ID(tag);
  return id == PROP_ID(PR_ENTRYID) || id == PROP_ID(PR_RECORD_KEY) ||
         id == PROP_ID(PR_INSTANCE_KEY) || id == PROP_ID(PR_OBJECT_TYPE) ||
         id == PROP_ID(PR_SEARCH_KEY);
}

// Answers `problems` as a MAPI block in *out (null when there are none or nobody asked).
HRESULT GiveProblems(const std::vector<SPropProblem>& problems, LPSPropProblemArray* out) {
  if (out == nullptr || problems.empty()) return S_OK;
  auto block = mapi::AllocateBuffer<SPropProblemArray>(CbNewSPropProblemArray(problems.size()));
  if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
  block->cProblem = static_cast<ULONG>(problems.size());
  std::copy(problems.begin(), problems.end(), block->aProblem);
  *out = block.release();
  return S_OK;
}

class MailUser final : public AbPropObject<IMailUser> {
 public:
  MailUser(AbContextPtr context, AbObject user, bool writable)
      : AbPropObject(std::move(context), {}, &gGetProps),
        user_(std::move(user)),
        writable_(writable) {
    Show();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObj) override {
    return QueryFor(riid, ppvObj, {&IID_IMAPIProp, &IID_IMailUser});
  }

  // Texts are kept as 8-bit UTF-8, as loaded entries hold them: a PT_UNICODE value is stored
  // under its PT_STRING8 tag, so that tables, restrictions and the search key find it.
  HRESULT STDMETHODCALLTYPE SetProps(ULONG cValues, LPSPropValue lpPropArray,
                                     LPSPropProblemArray* lppProblems) override {
    if (lppProblems != nullptr) *lppProblems = nullptr;
    if (!writable_) return MAPI_E_NO_ACCESS;
    if (cValues > 0 && lpPropArray == nullptr) return MAPI_E_INVALID_PARAMETER;
    std::vector<SPropProblem> problems;
    for (ULONG i = 0; i < cValues; ++i) {
      const SPropValue& in = lpPropArray[i];
      store::Property property;
      property.tag = in.ulPropTag;
      if (IsComputed(in.ulPropTag)) {
        problems.push_back({i, in.ulPropTag, MAPI_E_COMPUTED});
        continue;
      }
      if (PROP_ID(in.ulPropTag) == 0 || !store::FromPropValue(in, &property.value)) {
        problems.push_back({i, in.ulPropTag, MAPI_E_INVALID_TYPE});
        continue;
      }
      if (PROP_TYPE(property.tag) == PT_UNICODE) {
        property.tag = PROP_TAG(PT_STRING8, PROP_ID(property.tag));
        property.value.type = PT_STRING8;
      }
      Remove(property.tag);
      user_.properties.push_back(std::move(property));
    }
    Show();
    return GiveProblems(problems, lppProblems);
  }

  HRESULT STDMETHODCALLTYPE DeleteProps(LPSPropTagArray lpPropTagArray,
                                        LPSPropProblemArray* lppProblems) override {
    if (lppProblems != nullptr) *lppProblems = nullptr;
    if (!writable_) return MAPI_E_NO_ACCESS;
    if (lpPropTagArray == nullptr) return MAPI_E_INVALID_PARAMETER;
    std::vector<SPropProblem> problems;
    for (ULONG i = 0; i < lpPropTagArray->cValues; ++i) {
      const ULONG tag = lpPropTagArray->aulPropTag[i];
      if (IsComputed(tag)) {
        problems.push_back({i, tag, MAPI_E_COMPUTED});
        continue;
      }
      if (Remove(tag)) removed_.push_back(tag);
    }
    Show();
    return GiveProblems(problems, lppProblems);
  }

  // A new user is created in its container; a user that was there is updated.  Without
  // KEEP_OPEN_READWRITE the object is read-only afterwards.  MAPI_E_OBJECT_DELETED when the
  // user or its container has gone meanwhile.
  HRESULT STDMETHODCALLTYPE SaveChanges(ULONG ulFlags) override {
    if (!writable_) return MAPI_E_NO_ACCESS;
    HRESULT hr = gSaveChanges.Check();
    if (FAILED(hr)) return hr;
    AbDatabase& db = *context_->db;
    int64_t id = user_.id;
    {
      mapi::Transaction transaction(db.database());
      hr = transaction.status();
      if (SUCCEEDED(hr) && id == 0) {
        hr = db.Create(MAPI_MAILUSER, user_.parent, user_.label, user_.properties, &id);
      } else if (SUCCEEDED(hr)) {
        AbObject stored;
        hr = db.Get(id, &stored);
        if (SUCCEEDED(hr)) hr = db.Update(id, user_.properties, removed_);
      }
      if (SUCCEEDED(hr)) hr = transaction.Commit();
    }
    if (hr == MAPI_E_NOT_FOUND) return MAPI_E_OBJECT_DELETED;
    if (FAILED(hr)) return hr;
    user_.id = id;
    removed_.clear();
    if ((ulFlags & KEEP_OPEN_READWRITE) == 0) writable_ = false;
    Show();
    return S_OK;
  }

 private:
  // Drops the stored value of the tag's identifier; whether there was one.
  bool Remove(ULONG tag) {
    return std::erase_if(user_.properties, [tag](const store::Property& p) {
             return PROP_ID(p.tag) == PROP_ID(tag);
           }) > 0;
  }

  // Refreshes what GetProps shows; a user never saved has no identity yet.
  void Show() {
    properties_ = ShownProperties(user_, false, -1);
    if (user_.id == 0) {
      std::erase_if(properties_, [](const store::Property& p) {
        const ULONG id = PROP_ID(p.tag);
        return id == PROP_ID(PR_ENTRYID) || id == PROP_ID(PR_RECORD_KEY) ||
               id == PROP_ID(PR_INSTANCE_KEY);
      });
    }
  }

  AbObject user_;               // the stored properties, with the changes not yet saved
  std::vector<ULONG> removed_;  // deleted since the last save
  bool writable_;
};

}  // namespace

HRESULT OpenMailUser(const AbContextPtr& context, const AbObject& user, ULONG flags,
                     LPUNKNOWN* out) {
  *out = nullptr;
  const bool writable = (flags & (MAPI_MODIFY | MAPI_BEST_ACCESS)) != 0;
  *out = static_cast<IMailUser*>(new MailUser(context, user, writable));
  return S_OK;
}

HRESULT CreateMailUser(const AbContextPtr& context, int64_t container, LPMAPIPROP* out) {
  *out = nullptr;
  AbObject user;
  user.kind = MAPI_MAILUSER;
  user.parent = container;
  *out = new MailUser(context, std::move(user), true);
  return S_OK;
}

}  // namespace qv::addrbook
