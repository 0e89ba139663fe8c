#include "contact_writer.h"

#include <vector>

#include "mapi/mapi_holders.h"
#include "mapi_logon.h"

namespace qv::qvstore::import {
namespace {

constexpr char kAddressBook[] = "Address Book";

// The child container of `parent` whose display name is `name`.
HRESULT OpenChild(IAddrBook* book, IABContainer* parent, const std::string& name,
                  IABContainer** child) {
  *child = nullptr;
  MapiPtr<IMAPITable> table;
  HRESULT hr = parent->GetHierarchyTable(0, table.put());
  if (FAILED(hr)) return hr;
  SizedSPropTagArray(2, columns) = {2, {PR_DISPLAY_NAME_A, PR_ENTRYID}};
  LPSRowSet rows = nullptr;
  hr = HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0,
                      &rows);
  if (FAILED(hr)) return hr;
  hr = MAPI_E_NOT_FOUND;
  for (ULONG r = 0; r < rows->cRows && hr == MAPI_E_NOT_FOUND; ++r) {
    const SPropValue* v = rows->aRow[r].lpProps;
    if (v[0].ulPropTag != PR_DISPLAY_NAME_A || v[1].ulPropTag != PR_ENTRYID ||
        name != v[0].Value.lpszA) {
      continue;
    }
    ULONG type = 0;
    hr = book->OpenEntry(v[1].Value.bin.cb, reinterpret_cast<LPENTRYID>(v[1].Value.bin.lpb),
                         &IID_IABContainer, 0, &type, reinterpret_cast<LPUNKNOWN*>(child));
  }
  FreeProws(rows);
  return hr;
}

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

HRESULT OpenAddressBookContainer(IMAPISession* session, const std::string& path, IAddrBook** book,
                                 IABContainer** container, std::string* error) {
  *book = nullptr;
  *container = nullptr;
  std::vector<std::string> components;
  size_t start = 0;
  for (size_t at; (at = path.find('@', start)) != std::string::npos; start = at + 1) {
    components.push_back(path.substr(start, at - start));
  }
  components.push_back(path.substr(start));
  if (components.size() < 2 || components[0] != kAddressBook) {
    *error = "\"" + path + "\" is no address-book container (Address Book@CONTAINER)";
    return MAPI_E_INVALID_PARAMETER;
  }
  MapiPtr<IAddrBook> addressBook;
  HRESULT hr = session->OpenAddressBook(0, nullptr, 0, addressBook.put());
  if (FAILED(hr)) {
    *error = "the address book does not open: " + ResultText(hr);
    return hr;
  }
  MapiPtr<IABContainer> current;
  ULONG type = 0;
  hr = addressBook->OpenEntry(0, nullptr, &IID_IABContainer, 0, &type,
                              reinterpret_cast<LPUNKNOWN*>(current.put()));
  for (size_t i = 1; SUCCEEDED(hr) && i < components.size(); ++i) {
    MapiPtr<IABContainer> child;
    hr = OpenChild(addressBook.get(), current.get(), components[i], child.put());
    if (hr == MAPI_E_NOT_FOUND) {
      *error = "no address-book container \"" + components[i] + "\" in \"" + path + "\"";
      return hr;
    }
    current = std::move(child);
  }
  if (FAILED(hr)) {
    *error = "\"" + path + "\" does not open: " + ResultText(hr);
    return hr;
  }
  *book = addressBook.release();
  *container = current.release();
  return S_OK;
}

std::string ContactWriter::KeyOf(const std::string& email, const std::string& displayName) {
  return email.empty() ? "name:" + displayName : "smtp:" + LowerAscii(email);
}

HRESULT ContactWriter::Start(std::string* error) {
  SizedSPropTagArray(1, create) = {1, {PR_DEF_CREATE_MAILUSER}};
  ULONG count = 0;
  LPSPropValue value = nullptr;
  HRESULT hr = container_->GetProps(reinterpret_cast<LPSPropTagArray>(&create), 0, &count, &value);
  if (SUCCEEDED(hr) && value[0].ulPropTag == PR_DEF_CREATE_MAILUSER) {
    template_.assign(reinterpret_cast<const char*>(value[0].Value.bin.lpb), value[0].Value.bin.cb);
  }
  MAPIFreeBuffer(value);
  if (FAILED(hr)) {
    *error = "the container cannot be read: " + ResultText(hr);
    return hr;
  }
  if (template_.empty()) {
    *error = "the container takes no new entries";
    return MAPI_E_NO_SUPPORT;
  }
  MapiPtr<IMAPITable> table;
  hr = container_->GetContentsTable(0, table.put());
  SizedSPropTagArray(2, columns) = {2, {PR_EMAIL_ADDRESS_A, PR_DISPLAY_NAME_A}};
  LPSRowSet rows = nullptr;
  if (SUCCEEDED(hr)) {
    hr = HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr,
                        0, &rows);
  }
  if (FAILED(hr)) {
    *error = "the container's entries cannot be read: " + ResultText(hr);
    return hr;
  }
  for (ULONG r = 0; r < rows->cRows; ++r) {
    const SPropValue* v = rows->aRow[r].lpProps;
    const std::string email = v[0].ulPropTag == PR_EMAIL_ADDRESS_A ? v[0].Value.lpszA : "";
    const std::string name = v[1].ulPropTag == PR_DISPLAY_NAME_A ? v[1].Value.lpszA : "";
    known_.insert(KeyOf(email, name));
  }
  FreeProws(rows);
  return S_OK;
}

WriteResult ContactWriter::Add(const ImportedContact& c, std::string* error) {
  const std::string key = KeyOf(c.email, c.displayName);
  if (known_.count(key) != 0) return WriteResult::kDuplicate;
  const std::pair<ULONG, const std::string*> fields[] = {
      {PR_DISPLAY_NAME_A, &c.displayName},
      {PR_GIVEN_NAME_A, &c.givenName},
      {PR_SURNAME_A, &c.surname},
      {PR_EMAIL_ADDRESS_A, &c.email},
      {PR_BUSINESS_TELEPHONE_NUMBER_A, &c.businessPhone},
      {PR_HOME_TELEPHONE_NUMBER_A, &c.homePhone},
      {PR_MOBILE_TELEPHONE_NUMBER_A, &c.mobilePhone},
      {PR_PAGER_TELEPHONE_NUMBER_A, &c.pager},
      {PR_BUSINESS_FAX_NUMBER_A, &c.businessFax},
      {PR_HOME_FAX_NUMBER_A, &c.homeFax},
      {PR_PRIMARY_TELEPHONE_NUMBER_A, &c.primaryPhone},
      {PR_OTHER_TELEPHONE_NUMBER_A, &c.otherPhone},
      {PR_COMPANY_NAME_A, &c.company},
      {PR_DEPARTMENT_NAME_A, &c.department},
      {PR_TITLE_A, &c.title},
      {PR_POST_OFFICE_BOX_A, &c.postOfficeBox},
      {PR_STREET_ADDRESS_A, &c.street},
      {PR_LOCALITY_A, &c.locality},
      {PR_STATE_OR_PROVINCE_A, &c.region},
      {PR_POSTAL_CODE_A, &c.postalCode},
      {PR_COUNTRY_A, &c.country},
      {PR_POSTAL_ADDRESS_A, &c.postalAddress},
      {PR_COMMENT_A, &c.comment},
  };
  static const std::string kSmtp = "SMTP";
  std::vector<SPropValue> values;
  const auto add = [&values](ULONG tag, const std::string& text) {
    SPropValue v{};
    v.ulPropTag = tag;
    v.Value.lpszA = const_cast<char*>(text.c_str());
    values.push_back(v);
  };
  for (const auto& [tag, text] : fields) {
    if (!text->empty()) add(tag, *text);
  }
  if (!c.email.empty()) add(PR_ADDRTYPE_A, kSmtp);

  MapiPtr<IMAPIProp> entry;
  HRESULT hr =
      container_->CreateEntry(static_cast<ULONG>(template_.size()),
                              reinterpret_cast<LPENTRYID>(template_.data()), 0, entry.put());
  LPSPropProblemArray problems = nullptr;
  if (SUCCEEDED(hr)) {
    hr = entry->SetProps(static_cast<ULONG>(values.size()), values.data(), &problems);
  }
  if (SUCCEEDED(hr) && problems != nullptr) hr = problems->aProblem[0].scode;
  MAPIFreeBuffer(problems);
  if (SUCCEEDED(hr)) hr = entry->SaveChanges(0);
  if (FAILED(hr)) {
    *error = "the entry of \"" + c.displayName + "\" cannot be written: " + ResultText(hr);
    return WriteResult::kFailed;
  }
  known_.insert(key);
  return WriteResult::kAdded;
}

}  // namespace qv::qvstore::import
