// The field catalogue.  Sections: the fixed tables; the type mapping and adding rows; the
// document-summary names; the form-defined fields; building a table's field list.
#include "fields/field_catalogue.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <new>

#include "mapi/mapi_function_table.h"
#include "mapi/object_helpers.h"

namespace {

// ---- The fixed tables -------------------------------------------------------------------------

constexpr ULONG kOrdinary = kWidthOrdinary;
// For a PT_STRING8 property this code chooses a memo field in place of the 254-character string
// field, as "Item Text" needs.
constexpr ULONG kLong = kWidthLongText;

// A tag holds the property identifier in its upper 16 bits and the type in its lower 16:
// 0x0E1B000B is identifier 0x0E1B with type 0x000B, PT_BOOLEAN. The row with tag 0 ends the table.
const CatalogueRow kMessageRows[] = {
    {0x0E1B000B, "Attachment", kOrdinary, nullptr},
    {0x0042001E, "From", kOrdinary, nullptr},
    {0x00170003, "Importance", kOrdinary, nullptr},
    {0x00260003, "Priority", kOrdinary, nullptr},
    {0x00360003, "Sensitivity", kOrdinary, nullptr},
    {0x0037001E, "Subject", kOrdinary, nullptr},
    {0x0070001E, "Conversation Topic", kOrdinary, nullptr},
    {0x0E04001E, "To", kOrdinary, nullptr},
    {0x0E03001E, "Cc", kOrdinary, nullptr},
    {0x0E060040, "Received", kOrdinary, nullptr},
    {0x0E080003, "Size", kOrdinary, nullptr},
    {0x1000001E, "Item Text", kLong, nullptr},
    {0x00390040, "Sent", kOrdinary, nullptr},
    {0x30080040, "Modification Time", kOrdinary, nullptr},
    {0x0064001E, "Sender Address Type", kOrdinary, nullptr},
    {0x0065001E, "Sender Email Address", kOrdinary, nullptr},
    {0x0075001E, "Recipient Address Type", kOrdinary, nullptr},
    {0x0076001E, "Recipient Email Address", kOrdinary, nullptr},
    {0x001A001E, "Item Type", kOrdinary, nullptr},
    {0x0057000B, "Sent Directly To Me", kOrdinary, nullptr},
    {0x0058000B, "CC To Me", kOrdinary, nullptr},
    {0x0E070003, "Message Flags", kOrdinary, nullptr},
    {0x30070040, "Message Creation Time", kOrdinary, nullptr},
    {0, nullptr, 0, nullptr},
};

// MAPI reads property names as 16-bit characters. The u prefix gives that width whatever size the
// compiler's wchar_t has, and the cast only changes the pointer type.
#define QV_NAME(text) reinterpret_cast<const WCHAR*>(u##text)

// Named properties of PS_PUBLIC_STRINGS: the tags carry the type alone until the identifiers of a
// folder's store are resolved into them.
CatalogueRow summaryRows[] = {
    {PT_STRING8, "Application Name", kOrdinary, QV_NAME("AppName")},
    {PT_STRING8, "Author", kOrdinary, QV_NAME("Author")},
    {PT_LONG, "Number of Bytes", kOrdinary, QV_NAME("ByteCount")},
    {PT_STRING8, "Category", kOrdinary, QV_NAME("Category")},
    {PT_LONG, "Number of Characters", kOrdinary, QV_NAME("CharCount")},
    {PT_STRING8, "Comments", kOrdinary, QV_NAME("Comments")},
    {PT_STRING8, "Company", kOrdinary, QV_NAME("Company")},
    {PT_SYSTIME, "Creation Time", kOrdinary, QV_NAME("CreateDtmRo")},
    {PT_MV_STRING8, "Document Parts", kOrdinary, QV_NAME("DocParts")},
    {PT_SYSTIME, "Edit Time", kOrdinary, QV_NAME("EditTime")},
    {PT_LONG, "Number of Hidden Slides", kOrdinary, QV_NAME("HiddenCount")},
    {PT_MV_STRING8, "Keywords", kOrdinary, QV_NAME("Keywords")},
    {PT_STRING8, "Last Author", kOrdinary, QV_NAME("LastAuthor")},
    {PT_SYSTIME, "Last Printed Time", kOrdinary, QV_NAME("LastPrinted")},
    {PT_SYSTIME, "Last Saved Time", kOrdinary, QV_NAME("LastSaveDtm")},
    {PT_LONG, "Number of Lines", kOrdinary, QV_NAME("LineCount")},
    {PT_BOOLEAN, "Links Dirty", kOrdinary, QV_NAME("LinksDirty")},
    {PT_LONG, "Number of Multimedia Clips", kOrdinary, QV_NAME("MMClipCount")},
    {PT_STRING8, "Manager", kOrdinary, QV_NAME("Manager")},
    {PT_LONG, "Number of Notes", kOrdinary, QV_NAME("NoteCount")},
    {PT_LONG, "Number of Pages", kOrdinary, QV_NAME("PageCount")},
    {PT_LONG, "Number of Paragraphs", kOrdinary, QV_NAME("ParCount")},
    {PT_STRING8, "Presentation Format", kOrdinary, QV_NAME("PresFormat")},
    {PT_STRING8, "Revision Number", kOrdinary, QV_NAME("RevNumber")},
    {PT_BOOLEAN, "Scale", kOrdinary, QV_NAME("Scale")},
    {PT_LONG, "Security", kOrdinary, QV_NAME("Security")},
    {PT_LONG, "Number of Slides", kOrdinary, QV_NAME("SlideCount")},
    {PT_STRING8, "Document Subject", kOrdinary, QV_NAME("Subject")},
    {PT_STRING8, "Template", kOrdinary, QV_NAME("Template")},
    {PT_STRING8, "Title", kOrdinary, QV_NAME("Title")},
    {PT_LONG, "Number of Words", kOrdinary, QV_NAME("WordCount")},
    {0, nullptr, 0, nullptr},
};

#undef QV_NAME

// The identifiers are fixed MAPI ones, so nothing has to be resolved per store. "User Certificate"
// is binary (type 0x0102), for which MapFieldType has no engine type, so it is listed as
// kFieldNone.
const CatalogueRow kAddressBookRows[] = {
    {0x3001001E, "Display Name", kOrdinary, nullptr},
    {0x3002001E, "Address Type", kOrdinary, nullptr},
    {0x3003001E, "E-mail Address", kOrdinary, nullptr},
    {0x3004001E, "Comment", kLong, nullptr},
    {0x3A00001E, "Account", kOrdinary, nullptr},
    {0x3A02001E, "Callback Phone Number", kOrdinary, nullptr},
    {0x3A03000B, "Conversion Prohibited", kOrdinary, nullptr},
    {0x3A04000B, "Disclose Recipients", kOrdinary, nullptr},
    {0x3A05001E, "Generation", kOrdinary, nullptr},
    {0x3A06001E, "First Name", kOrdinary, nullptr},
    {0x3A07001E, "Government ID Number", kOrdinary, nullptr},
    {0x3A08001E, "Business Phone Number", kOrdinary, nullptr},
    {0x3A09001E, "Home Phone Number", kOrdinary, nullptr},
    {0x3A0A001E, "Initials", kOrdinary, nullptr},
    {0x3A0B001E, "Keyword", kOrdinary, nullptr},
    {0x3A0C001E, "Language", kOrdinary, nullptr},
    {0x3A0D001E, "Location", kOrdinary, nullptr},
    {0x3A0E000B, "Mail Permission", kOrdinary, nullptr},
    {0x3A0F001E, "MHS Common Name", kOrdinary, nullptr},
    {0x3A10001E, "Organizational ID Number", kOrdinary, nullptr},
    {0x3A11001E, "Last Name", kOrdinary, nullptr},
    {0x3A13001E, "Original Display Name", kOrdinary, nullptr},
    {0x3A15001E, "Postal Address", kOrdinary, nullptr},
    {0x3A16001E, "Company Name", kOrdinary, nullptr},
    {0x3A17001E, "Title", kOrdinary, nullptr},
    {0x3A18001E, "Department", kOrdinary, nullptr},
    {0x3A19001E, "Office Location", kOrdinary, nullptr},
    {0x3A1A001E, "Primary Phone Number", kOrdinary, nullptr},
    {0x3A1B001E, "Business 2 Phone Number", kOrdinary, nullptr},
    {0x3A1C001E, "Mobile Phone Number", kOrdinary, nullptr},
    {0x3A1D001E, "Radio Phone Number", kOrdinary, nullptr},
    {0x3A1E001E, "Car Phone Number", kOrdinary, nullptr},
    {0x3A1F001E, "Other Phone Number", kOrdinary, nullptr},
    {0x3A20001E, "Transmitable Display Name", kOrdinary, nullptr},
    {0x3A21001E, "Pager Phone Number", kOrdinary, nullptr},
    {0x3A220102, "User Certificate", kOrdinary, nullptr},
    {0x3A23001E, "Primary Fax Number", kOrdinary, nullptr},
    {0x3A24001E, "Business Fax Number", kOrdinary, nullptr},
    {0x3A25001E, "Home Fax Number", kOrdinary, nullptr},
    {0x3A26001E, "Country", kOrdinary, nullptr},
    {0x3A27001E, "City", kOrdinary, nullptr},
    {0x3A28001E, "State", kOrdinary, nullptr},
    {0x3A29001E, "Street Address", kOrdinary, nullptr},
    {0x3A2A001E, "Postal Code", kOrdinary, nullptr},
    {0x3A2B001E, "Post Office Box", kOrdinary, nullptr},
    {0x3A2C001E, "Telex Number", kOrdinary, nullptr},
    {0x3A2D001E, "ISDN Number", kOrdinary, nullptr},
    {0x3A2E001E, "Assistant Phone Number", kOrdinary, nullptr},
    {0x3A2F001E, "Home 2 Phone Number", kOrdinary, nullptr},
    {0x3A30001E, "Assistant", kOrdinary, nullptr},
    {0x3A40000B, "Send Rich-Text Format", kOrdinary, nullptr},
    {0, nullptr, 0, nullptr},
};

// Each table has one row more than its count, the end row. ResolveSummaryNames sizes its arrays
// and loops by the summary count, so a row added without raising the count must not compile.
static_assert(std::size(kMessageRows) == kMessageFieldCount + 1);
static_assert(std::size(summaryRows) == kDocumentSummaryFieldCount + 1);
static_assert(std::size(kAddressBookRows) == kAddressBookFieldCount + 1);

// ---- Adding fields ----------------------------------------------------------------------------

void AddField(FieldList& fields, ULONG propTag, const char* name, ULONG widthCode,
              bool datesAsText) {
  // Identifier 0 marks a summary name the folder's store does not know. Such a field is left out
  // of the list, since no message could supply a value for it.
  if (PROP_ID(propTag) == 0) return;
  fields.push_back({name, MapFieldType(propTag, widthCode, datesAsText)});
}

// The identifiers of `names` known to `object`'s store; an unknown name comes back with
// identifier 0 (and, from some stores, the type PT_ERROR).
HRESULT NamedIds(LPMAPIPROP object, ULONG count, LPMAPINAMEID* names,
                 MapiBuffer<SPropTagArray, BoundMapiFree>& tags) {
  // Without the MAPI_CREATE flag the call only looks names up and does not add unknown ones to the
  // store.
  LPSPropTagArray raw = nullptr;
  HRESULT hr = object->GetIDsFromNames(count, names, 0, &raw);
  tags.reset(raw);
  // Callers pair the tags with their names by index, so an answer of another length is turned into
  // a failure. A warning that some names are unknown still counts as success, and the callers
  // check each tag.
  if (SUCCEEDED(hr) && (!tags || tags->cValues != count)) hr = MAPI_E_CALL_FAILED;
  return hr;
}

}  // namespace

// Multi-valued properties of these types become memo fields in MapFieldType. Other multi-valued
// types, such as PT_MV_BINARY, get no engine type.
bool IsJoinableMultiValue(ULONG type) {
  switch (type) {
    case PT_MV_I2:
    case PT_MV_LONG:
    case PT_MV_R4:
    case PT_MV_DOUBLE:
    case PT_MV_CURRENCY:
    case PT_MV_APPTIME:
    case PT_MV_I8:
    case PT_MV_STRING8:
    case PT_MV_SYSTIME:
      return true;
    default:
      return false;
  }
}

std::span<const CatalogueRow> MessageCatalogue() { return kMessageRows; }
// The span shows the table that ResolveSummaryNames rewrites, so its tags are those of the folder
// resolved last. Before the first call the identifiers are 0 and AddField skips the rows.
std::span<const CatalogueRow> DocumentSummaryCatalogue() { return summaryRows; }
std::span<const CatalogueRow> AddressBookCatalogue() { return kAddressBookRows; }

// The two sizes can differ, because a value may change form on its way into the record. PT_R4 is 4
// bytes wide but stored as an 8-byte float; PT_SYSTIME is 8 bytes wide and becomes a 4-byte day
// number or 22 bytes of text.
FieldShape MapFieldType(ULONG propTag, ULONG widthCode, bool datesAsText) {
  const auto type = static_cast<uint16_t>(PROP_TYPE(propTag));
  const auto id = static_cast<uint16_t>(PROP_ID(propTag));
  auto shape = [&](EngineFieldType fieldType, uint16_t width, uint16_t length) {
    return FieldShape{fieldType, width, length, type, id};
  };
  switch (type) {
    case PT_I2:
      return shape(kFieldInt16, 2, 2);
    case PT_LONG:
      return shape(kFieldInt32, 4, 4);
    case PT_R4:
      return shape(kFieldNumber, 4, 8);
    case PT_DOUBLE:
    case PT_APPTIME:
    case PT_I8:
      return shape(kFieldNumber, 8, 8);
    case PT_CURRENCY:
      return shape(kFieldCurrency, 8, 8);
    case PT_BOOLEAN:
      return shape(kFieldBoolean, 2, 2);
    case PT_STRING8:
      if (widthCode == kWidthOrdinary) return shape(kFieldString, 254, 254);
      if (widthCode == kWidthLongText) return shape(kFieldMemo, 10, 10);
      // An unknown width code makes the text unreadable for the engine, but the shape still
      // carries the property's type and identifier. The default case below clears those as well.
      return shape(kFieldNone, 0, 0);
    case PT_SYSTIME:
      return datesAsText ? shape(kFieldString, 8, 22) : shape(kFieldDate, 8, 4);
    default:
      // This check comes last so that single values keep their own record forms; only a list of
      // values needs a memo, whose text can be of any length.
      if (IsJoinableMultiValue(type)) return shape(kFieldMemo, 10, 10);
      return FieldShape{kFieldNone, 0, 0, 0, 0};
  }
}

void AddCatalogueRows(FieldList& fields, std::span<const CatalogueRow> rows, bool datesAsText) {
  for (const CatalogueRow& row : rows) {
    // Only a tag that is 0 as a whole ends the rows. An unresolved summary row such as PT_LONG,
    // 0x00000003, still has its type, so the loop goes on and AddField drops that row alone.
    if (row.propTag == 0) break;
    AddField(fields, row.propTag, row.name, row.widthCode, datesAsText);
  }
}

// ---- Document-summary names -------------------------------------------------------------------

void ResolveSummaryNames(LPMAPIFOLDER folder) {
  // The names are asked of a message where possible: a new probe message (never saved, deleted
  // again below), else the first message that opens, else the folder itself.
  MapiPtr<IMessage> message;
  // The result is remembered because only a message made here may be deleted at the end. One found
  // by OpenFirstMessage belongs to the user.
  bool created = SUCCEEDED(folder->CreateMessage(nullptr, 0, message.put()));
  // A failure may be ignored: with no message open, the folder itself is asked on the next line.
  if (!created) (void)OpenFirstMessage(folder, message);
  LPMAPIPROP asked = message ? static_cast<LPMAPIPROP>(message.get()) : folder;

  // Every name entry points at this one GUID, so it has to live until the lookup below has
  // returned.
  GUID propertySet = PS_PUBLIC_STRINGS;
  MapiBuffer<MAPINAMEID, BoundMapiFree> entries[kDocumentSummaryFieldCount];
  LPMAPINAMEID names[kDocumentSummaryFieldCount];
  bool built = true;
  for (size_t i = 0; i < kDocumentSummaryFieldCount && built; ++i) {
    LPVOID block = nullptr;
    built = SUCCEEDED(Mapi().MAPIAllocateBuffer(sizeof(MAPINAMEID), &block));
    entries[i].reset(static_cast<LPMAPINAMEID>(block));
    // The remaining entries of `names` stay unset after a failed allocation. `built` is then false
    // and keeps the array from being passed to the lookup.
    if (!built) break;
    names[i] = entries[i].get();
    names[i]->lpguid = &propertySet;
    names[i]->ulKind = MNID_STRING;
    names[i]->Kind.lpwstrName = const_cast<LPWSTR>(summaryRows[i].propertyName);
  }

  MapiBuffer<SPropTagArray, BoundMapiFree> tags;
  HRESULT hr =
      built ? NamedIds(asked, kDocumentSummaryFieldCount, names, tags) : MAPI_E_NOT_ENOUGH_MEMORY;
  // Without an answer for this folder every row is cleared, rather than keeping identifiers that
  // belong to the store resolved before.
  for (size_t i = 0; i < kDocumentSummaryFieldCount; ++i) {
    // Identifier 0 stands for an unknown name, which is the value AddField filters out.
    ULONG id = 0;
    if (SUCCEEDED(hr) && PROP_TYPE(tags->aulPropTag[i]) != PT_ERROR)
      id = PROP_ID(tags->aulPropTag[i]);
    // Only the identifier is taken from the store, while the type stays the table's own. PT_LONG
    // with identifier 0x8005 becomes 0x80050003, and with identifier 0 it falls back to
    // 0x00000003. Keeping the type lets the same row be resolved again for the next folder.
    summaryRows[i].propTag = PROP_TAG(PROP_TYPE(summaryRows[i].propTag), id);
  }

  if (created) {
    std::vector<BYTE> entryId;
    // Deleting needs an entry identifier. If the unsaved probe has none to give, it is simply
    // released with `message`.
    if (SUCCEEDED(ReadEntryId(message.get(), entryId))) {
      SBinary one{static_cast<ULONG>(entryId.size()), entryId.data()};
      ENTRYLIST list{1, &one};
      (void)folder->DeleteMessages(&list, 0, nullptr, 0);
    }
  }
}

// ---- Form-defined fields ----------------------------------------------------------------------

HRESULT CollectFormFields(LPMAPIFORMMGR formManager, LPMAPIFOLDER folder,
                          std::vector<FormField>& fields) {
  // With no form manager or no folder there are no form fields to find. That counts as success,
  // and the caller's list is left alone.
  if (!formManager || !folder) return S_OK;
  const struct {
    HFRMREG registry;
    LPUNKNOWN object;
  } registries[] = {{HFRMREG_PERSONAL, nullptr},
                    {HFRMREG_FOLDER, reinterpret_cast<LPUNKNOWN>(folder)}};

  // Collected apart, so that a failure leaves the caller's list as it was.
  std::vector<FormField> collected;
  // The vectors and strings can throw when memory runs out. The exception is turned into a MAPI
  // error code here, and the buffers and the container free themselves on the way out.
  try {
    for (const auto& r : registries) {
      MapiPtr<IMAPIFormContainer> container;
      HRESULT hr = formManager->OpenFormContainer(r.registry, r.object, container.put());
      // A registry this MAPI does not keep is not a failure: it defines no fields.
      if (hr == MAPI_E_NO_SUPPORT || (SUCCEEDED(hr) && !container)) continue;
      if (FAILED(hr)) return hr;
      LPMAPIFORMPROPARRAY rawProps = nullptr;
      // The union asks for the properties of all forms in the container, not just those that every
      // form shares.
      hr = container->CalcFormPropSet(FORMPROPSET_UNION, &rawProps);
      MapiBuffer<SMAPIFormPropArray, BoundMapiFree> props(rawProps);
      if (FAILED(hr)) return hr;
      // An empty registry only skips to the next one, so a folder without forms still gets the
      // fields of the personal registry.
      if (!props || props->cProps == 0) continue;

      const ULONG count = props->cProps;
      LPVOID block = nullptr;
      hr = Mapi().MAPIAllocateBuffer(count * sizeof(LPMAPINAMEID), &block);
      if (FAILED(hr)) return hr;
      MapiBuffer<LPMAPINAMEID, BoundMapiFree> names(static_cast<LPMAPINAMEID*>(block));
      // The pointers lead into the form property array and are not copies, so `props` must stay
      // alive until the names have been looked up.
      for (ULONG i = 0; i < count; ++i) names.get()[i] = &props->aFormProp[i].nmid;

      MapiBuffer<SPropTagArray, BoundMapiFree> tags;
      hr = NamedIds(folder, count, names.get(), tags);
      if (FAILED(hr)) return hr;
      // A name the store has never seen comes back as PT_ERROR: no message holds that property.
      for (ULONG i = 0; i < count; ++i) {
        const ULONG tag = tags->aulPropTag[i];
        if (PROP_TYPE(tag) == PT_ERROR) continue;
        const SMAPIFormProp& prop = props->aFormProp[i];
        // The form says what type the property has, and the store says which identifier its name
        // has there; the tag joins the two. A null display name becomes an empty one, because a
        // std::string cannot be built from null.
        collected.push_back({PROP_TAG(prop.nPropType, PROP_ID(tag)),
                             prop.pszDisplayName ? prop.pszDisplayName : ""});
      }
    }
    // This is the only place that touches the caller's list, reached after both registries have
    // been read. The strings are moved because `collected` is not used again.
    fields.insert(fields.end(), std::make_move_iterator(collected.begin()),
                  std::make_move_iterator(collected.end()));
  } catch (const std::bad_alloc&) {
    return MAPI_E_NOT_ENOUGH_MEMORY;
  }
  return S_OK;
}

// ---- Field lists ------------------------------------------------------------------------------

void SortFieldsByName(FieldList& fields) {
  // The comparison ignores case and follows the user's locale, unlike a comparison of bytes. Names
  // that compare equal end up next to each other in no fixed order.
  std::sort(fields.begin(), fields.end(), [](const CatalogueField& a, const CatalogueField& b) {
    return lstrcmpiA(a.name.c_str(), b.name.c_str()) < 0;
  });
}

FieldList BuildFolderFields(LPMAPIFOLDER folder, const std::vector<FormField>& forms,
                            bool datesAsText) {
  FieldList fields;
  try {
    // Each source adds at most as many fields as it has rows, so the list does not grow again
    // while it is filled.
    fields.reserve(forms.size() + kMessageFieldCount + kDocumentSummaryFieldCount);
    AddCatalogueRows(fields, MessageCatalogue(), datesAsText);
    if (folder) {
      // Resolving comes before the rows are added, because it writes this store's identifiers into
      // the shared table. The fields take their copies straight after, before another folder can
      // change the table. Without a folder the summary fields are left out.
      ResolveSummaryNames(folder);
      AddCatalogueRows(fields, DocumentSummaryCatalogue(), datesAsText);
    }
    // Form texts are taken at ordinary width and so become 254-character strings rather than
    // memos.
    for (const FormField& form : forms)
      AddField(fields, form.propTag, form.name.c_str(), kWidthOrdinary, datesAsText);
    SortFieldsByName(fields);
  } catch (const std::bad_alloc&) {
    // When memory runs out the caller gets an empty list and never a partly filled or unsorted
    // one.
    fields.clear();
  }
  return fields;
}

// No row of the address book table is a PT_SYSTIME property, so `datesAsText` changes nothing in
// the present list. It is passed on so that a date row added later would follow the same setting
// as folder fields.
FieldList BuildAddressBookFields(bool datesAsText) {
  FieldList fields;
  try {
    fields.reserve(kAddressBookFieldCount);
    AddCatalogueRows(fields, AddressBookCatalogue(), datesAsText);
    SortFieldsByName(fields);
  } catch (const std::bad_alloc&) {
    fields.clear();
  }
  return fields;
}
