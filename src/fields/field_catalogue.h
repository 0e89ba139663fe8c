// The field catalogue: which report fields a folder or address-book table offers, under which
// names, from which MAPI properties, with which engine type, width and length.
//
// Three fixed tables (message fields, document-summary fields, address-book fields), the fields
// defined by the user's and the folder's forms, and one mapping from MAPI property types to
// engine field types.  The field names are what users see in the report designer; the view
// conversion matches view columns to report fields by the same names.
//
// The document-summary fields are named properties whose identifiers differ from store to store:
// ResolveSummaryNames writes the identifiers of the folder at hand into the process-wide
// document-summary table, so the table holds those of the folder last resolved.
#pragma once

#include <mapi/mapi.h>

#include <span>
#include <string>
#include <vector>

#include "fields/engine_field_type.h"

// Width code of a catalogue row.
inline constexpr ULONG kWidthOrdinary = 0;
inline constexpr ULONG kWidthLongText = 255;  // a long text, delivered as a memo field

// One row of a fixed table.  A table ends at a row whose tag is 0; a row whose tag has identifier
// 0 (document-summary rows not known to the store) is skipped when fields are built.
struct CatalogueRow {
  ULONG propTag;              // identifier in the high 16 bits, MAPI type in the low 16 bits
  const char* name;           // the report field's name
  ULONG widthCode;            // kWidthOrdinary or kWidthLongText
  const WCHAR* propertyName;  // document-summary rows: the named property's name; otherwise null
};

// How one field is delivered: what a table source's field descriptor holds besides its name.
struct FieldShape {
  uint16_t fieldType = kFieldNone;  // EngineFieldType
  uint16_t width = 0;               // bytes the field occupies in a record buffer
  uint16_t length = 0;              // the engine's size of the field (strings: including the NUL)
  uint16_t mapiType = 0;            // MAPI property type
  uint16_t mapiId = 0;              // MAPI property identifier
  bool operator==(const FieldShape&) const = default;
};

// One field the catalogue offers.
struct CatalogueField {
  std::string name;
  FieldShape shape;
};
using FieldList = std::vector<CatalogueField>;

// A field defined by a form: its tag (the folder's identifier of the form property, with the
// property's own type) and its display name.
struct FormField {
  ULONG propTag;
  std::string name;
};

// The fixed tables, each including its ending row.
std::span<const CatalogueRow> MessageCatalogue();
std::span<const CatalogueRow> DocumentSummaryCatalogue();
std::span<const CatalogueRow> AddressBookCatalogue();

inline constexpr size_t kMessageFieldCount = 23;
inline constexpr size_t kDocumentSummaryFieldCount = 31;
inline constexpr size_t kAddressBookFieldCount = 51;

// The engine type, width and length of a field of MAPI tag `propTag` and width code `widthCode`;
// `datesAsText` is the table's option to deliver times as text.  Fields of a type without a
// conversion get type none; their MAPI type and identifier are 0 unless only the width code
// was unknown.
FieldShape MapFieldType(ULONG propTag, ULONG widthCode, bool datesAsText);

// Whether a multi-valued property of MAPI type `type` (PT_MV_...) is offered as a memo field,
// its values joined into one text.  The one rule for both the field shapes and the conversion.
bool IsJoinableMultiValue(ULONG type);

// Appends one field per row up to the ending row, skipping rows whose identifier is 0.
void AddCatalogueRows(FieldList& fields, std::span<const CatalogueRow> rows, bool datesAsText);

// The fields of a folder table: message fields, the document-summary fields the folder's store
// knows, and `forms` (the folder's form-defined fields, from CollectFormFields), sorted by name
// without regard to case.  An empty list if memory runs out.
FieldList BuildFolderFields(LPMAPIFOLDER folder, const std::vector<FormField>& forms,
                            bool datesAsText);

// The fields of an address-book table, sorted by name without regard to case.
FieldList BuildAddressBookFields(bool datesAsText);

// Resolves the document-summary identifiers for `folder`, asking the store about the names on a
// new probe message (deleted again, never saved), the first message that opens, or the folder
// itself.  Names the store does not know, and every name when the store cannot answer, get
// identifier 0.
void ResolveSummaryNames(LPMAPIFOLDER folder);

// Appends the fields of the personal forms registry, then of the folder's forms registry, in the
// order of each registry's property set; a form property whose name the folder's store does not
// know adds nothing.  Without `formManager` or `folder` there is nothing to collect, and a
// registry that MAPI does not keep (MAPI_E_NO_SUPPORT on opening it) adds nothing.  Any other
// failure (opening a registry, its property set, the identifiers, memory) is returned, and then
// `fields` is left as it was: a field list is never given without fields it should have.
[[nodiscard]] HRESULT CollectFormFields(LPMAPIFORMMGR formManager, LPMAPIFOLDER folder,
                                        std::vector<FormField>& fields);

// Sorts fields by name, ascending, comparing without regard to case.
void SortFieldsByName(FieldList& fields);
