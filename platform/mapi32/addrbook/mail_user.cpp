#include "addrbook/mail_user.h"

#include "addrbook/ab_prop_object.h"

namespace qv::addrbook {
namespace {

fault::Point gGetProps{"IMailUser::GetProps", fault::Kind::kCall};

class MailUser final : public AbPropObject<IMailUser> {
 public:
  MailUser(AbContextPtr context, std::vector<store::Property> shown)
      : AbPropObject(std::move(context), std::move(shown), &gGetProps) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObj) override {
    return QueryFor(riid, ppvObj, {&IID_IMAPIProp, &IID_IMailUser});
  }
};

}  // namespace

HRESULT OpenMailUser(const AbContextPtr& context, const AbObject& user, LPUNKNOWN* out) {
  *out = nullptr;
  *out = new MailUser(context, ShownProperties(user, false, -1));
  return S_OK;
}

}  // namespace qv::addrbook
