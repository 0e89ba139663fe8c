// The store's JSON description: member names, the format version, and the text forms of times
// and binary data shared by its reader and writer.  docs/store-json.md describes the format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win/types.h"

namespace qv::store::json_format {

inline constexpr int kVersion = 1;

// Top level.
inline constexpr const char* kVersionKey = "version";
inline constexpr const char* kProfileKey = "profile";
inline constexpr const char* kStoresKey = "stores";
inline constexpr const char* kAddressBookKey = "addressBook";
inline constexpr const char* kFormsKey = "forms";
// The profile.
inline constexpr const char* kIdentityNameKey = "identityName";
inline constexpr const char* kIdentityAddressKey = "identityAddress";
// Stores and folders.
inline constexpr const char* kNameKey = "name";
inline constexpr const char* kDefaultKey = "default";
inline constexpr const char* kCommonViewsKey = "commonViews";
inline constexpr const char* kViewsKey = "views";
inline constexpr const char* kFoldersKey = "folders";
inline constexpr const char* kMessagesKey = "messages";
inline constexpr const char* kAssociatedKey = "associated";
// Objects with properties.
inline constexpr const char* kPropertiesKey = "properties";
inline constexpr const char* kNamedKey = "named";
inline constexpr const char* kRecipientsKey = "recipients";
inline constexpr const char* kAttachmentsKey = "attachments";
// Named properties.
inline constexpr const char* kSetKey = "set";
inline constexpr const char* kIdKey = "id";
inline constexpr const char* kTypeKey = "type";
inline constexpr const char* kValueKey = "value";
// Binary values.
inline constexpr const char* kTextKey = "text";
inline constexpr const char* kBase64Key = "base64";
inline constexpr const char* kFolderKey = "folder";
inline constexpr const char* kFormKey = "form";
inline constexpr const char* kFormWithoutFlags = "withoutFlags";
inline constexpr const char* kFormRecordKey = "recordKeyAndEntryId";
// Address book.
inline constexpr const char* kContainersKey = "containers";
inline constexpr const char* kEntriesKey = "entries";
inline constexpr const char* kSearchPathKey = "searchPath";
inline constexpr const char* kMembersKey = "members";
inline constexpr const char* kUserType = "user";
inline constexpr const char* kListType = "list";

// How deep folders (below a store's top) and address-book containers may nest.  A description
// with deeper ones is refused, so that reading, loading and dumping it never recurse further.
inline constexpr size_t kMaxDepth = 256;

// The objects that carry properties in a description.
enum class ObjectKind { kFolder, kMessage, kRecipient, kAttachment, kEntry, kContainer };

// Whether a description leaves `tag` out on an object of that kind because the store or the
// address book computes it (identifiers, counters, sizes, displayed recipient lists, search keys
// of entries, names given as "name").  The reader refuses such properties; the dumper skips them.
bool IsComputedProperty(ObjectKind kind, ULONG tag);

// Times: "2024-03-01T09:30:00Z", with up to seven decimals of a second and, on reading, a zone
// offset ("+01:00", "-05:30") in place of "Z".  `ticks` counts 100-nanosecond intervals since
// 1601-01-01 UTC.  Years 1601 to 9999.
std::optional<int64_t> TicksFromTimeText(std::string_view text);
std::string TimeTextFromTicks(int64_t ticks);

// Standard base64 with padding.
std::optional<std::string> BytesFromBase64(std::string_view text);
std::string Base64FromBytes(std::string_view bytes);

// Whether `bytes` are written as {"text": ...}: valid UTF-8 without control characters other
// than tab, line feed and carriage return.  Everything else is written as base64.
bool IsPlainText(std::string_view bytes);

// `text` for a one-line message: control characters (and DEL) written as JSON escapes ("\n",
// "\u001B") and backslashes doubled, so that what a description holds can be shown as it is
// without breaking the line or reaching the terminal.
std::string QuoteControls(std::string_view text);

}  // namespace qv::store::json_format
