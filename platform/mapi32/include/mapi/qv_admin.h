// Administration of the MAPI stand-in for tools and tests: message-store files, profiles, bulk
// writing into a store, and the demo profile.
//
// Profiles live in qv::config::ConfigDir()/profiles, one JSON file per profile
// (docs/mapi-provider.md). A profile names its message stores (one of them the default), its
// address-book database and its personal forms registry, and may carry a password, kept only as a
// salted slow hash.
//
// Every function is noexcept and answers an HRESULT: S_OK, MAPI_E_INVALID_PARAMETER for a null or
// malformed argument, MAPI_E_NOT_FOUND for an unknown profile, MAPI_E_COLLISION for an existing
// profile or store file that is not to be replaced, MAPI_E_DISK_ERROR when a file cannot be
// written, MAPI_E_CORRUPT_STORE for a store file that is not a store.  Out-arguments are null or
// zero on failure; what they point to on success is MAPI memory freed with one MAPIFreeBuffer.
#pragma once

#include "mapi/mapi.h"

// QvCreateStore flags.
#define QV_STORE_NO_IPM_TREE ((ULONG)0x00000001)  // no interpersonal tree and no views folders
#define QV_STORE_NO_VIEWS ((ULONG)0x00000002)     // the interpersonal tree, but no views folders
#define QV_STORE_REPLACE ((ULONG)0x00000004)      // overwrite an existing file

// QvLoadDescription flags.
#define QV_LOAD_REPLACE_ANY_FILE ((ULONG)0x00000001)  // write over files that are not the profile's
#define QV_LOAD_APPEND ((ULONG)0x00000002)  // QvLoadDescriptionFile: add to the profile's stores

// QvSaveProfile flags.
#define QV_PROFILE_REPLACE ((ULONG)0x00000001)  // replace a profile of the same name

// One message store of a profile.
struct QvProfileStore {
  const char* displayName;  // the store's name in the message-stores table; null: the store's own
  const char* path;         // the store file
  BOOL isDefault;           // exactly one store of a profile is the default
};

// A profile as created, replaced or read back.
struct QvProfileSpec {
  const char* name;              // the profile name (also its file name, see the docs)
  const QvProfileStore* stores;  // storeCount entries
  ULONG storeCount;
  const char* addressBookPath;    // address-book database; null or empty: none
  const char* formsRegistryPath;  // personal forms registry; null or empty: none
  const char* password;           // on save: null or empty for none; on read: always null
  const char* identityName;       // the profile owner's display name; may be null
  const char* identityAddress;    // the owner's e-mail address (PR_MESSAGE_TO_ME); may be null
  BOOL hasPassword;               // on read: whether a password hash is kept; ignored on save
};

extern "C" {

// Creates a message-store file with the given display name: a root folder and, unless flags say
// otherwise, the interpersonal tree ("Top of Information Store"), a "Common Views" folder and a
// "Views" folder, flagged in PR_VALID_FOLDER_MASK.
QV_EXPORT HRESULT QvCreateStore(const char* path, const char* displayName, ULONG flags) noexcept;

// Checks a store file's schema version and internal consistency (copied columns against the
// property rows, counters, SQLite's integrity check).  S_OK or MAPI_E_CORRUPT_STORE.
QV_EXPORT HRESULT QvCheckStore(const char* path) noexcept;

// Creates a profile, or replaces one with QV_PROFILE_REPLACE.
QV_EXPORT HRESULT QvSaveProfile(const QvProfileSpec* spec, ULONG flags) noexcept;
QV_EXPORT HRESULT QvDeleteProfile(const char* name) noexcept;
// Reads a profile back; *spec and everything it points to is one MAPI memory block.
QV_EXPORT HRESULT QvGetProfile(const char* name, QvProfileSpec** spec) noexcept;
// The profile names in name order; *names is one MAPI memory block of *count texts.
QV_EXPORT HRESULT QvListProfiles(ULONG* count, LPSTR** names) noexcept;
// The profile that an empty name without MAPI_LOGON_UI logs on to.
QV_EXPORT HRESULT QvSetDefaultProfile(const char* name) noexcept;
QV_EXPORT HRESULT QvGetDefaultProfile(LPSTR* name) noexcept;

// Bulk mode on an open store of this provider: from QvBeginBulk to QvEndBulk every SaveChanges
// joins one transaction, so that millions of messages can be written quickly.  QvEndBulk commits
// it (commit TRUE) or rolls every change of the bulk back (commit FALSE).  Folder counters (and so
// the row counts of unrestricted contents tables) are brought up to date by QvEndBulk.  A store of
// another provider answers MAPI_E_NO_SUPPORT; a second QvBeginBulk, MAPI_E_BUSY.
QV_EXPORT HRESULT QvBeginBulk(LPMDB store) noexcept;
QV_EXPORT HRESULT QvEndBulk(LPMDB store, BOOL commit) noexcept;

// Loads a store description (the JSON text described in docs/store-json.md) as the profile
// profileName (null or empty: the description's own name, else "Default"), replacing a profile of
// that name.  storePath (null or empty: the profile's data directory) is the file of the
// description's one store.  All or nothing: on failure nothing is replaced.
// MAPI_E_CORRUPT_DATA for a description that is not valid.  MAPI_E_COLLISION when a file would be
// written over that is another profile's, or that is neither the profile's own nor in its data
// directory (a --store path holding some other file), unless flags has QV_LOAD_REPLACE_ANY_FILE.
// On failure, when errorText is not null, *errorText is one line (a MAPI block) saying what
// failed and where; else it is null.
QV_EXPORT HRESULT QvLoadDescription(const char* jsonText, const char* profileName,
                                    const char* storePath, LPSTR* errorText,
                                    ULONG flags = 0) noexcept;
// The same for the description in the file `path`, read as a stream twice (once to check it
// whole, once to write it), so that memory does not grow with its size.  With QV_LOAD_APPEND
// (storePath null, QV_LOAD_REPLACE_ANY_FILE not given) the description's stores are added to
// the existing profile's stores of the same names, folders matched by path and made when
// missing, nothing replaced; a description with an address book or personal forms is refused
// (MAPI_E_INVALID_PARAMETER), as is a store the profile lacks (MAPI_E_NOT_FOUND).  A file that
// cannot be read: MAPI_E_NOT_FOUND.
QV_EXPORT HRESULT QvLoadDescriptionFile(const char* path, const char* profileName,
                                        const char* storePath, LPSTR* errorText,
                                        ULONG flags) noexcept;
// Writes the profile as a store description: *jsonText is the JSON text (a MAPI block), which
// QvLoadDescription reads back to the same profile.  *errorText as for QvLoadDescription.
QV_EXPORT HRESULT QvDumpDescription(const char* profileName, LPSTR* jsonText,
                                    LPSTR* errorText) noexcept;
// The same description written to the open file descriptor fd as it is read, one message at a
// time, so that memory does not grow with the profile.  On failure what was written stays
// written (MAPI_E_DISK_ERROR when fd refuses it); *errorText as for QvLoadDescription.
QV_EXPORT HRESULT QvWriteDescription(const char* profileName, int fd, LPSTR* errorText) noexcept;

// Reads a restriction written as JSON in the description's forms (docs/store-json.md,
// "Restrictions"): *restriction is the tree in one MAPI block.  MAPI_E_CORRUPT_DATA when the text
// is not a valid restriction, with *errorText as for QvLoadDescription.
QV_EXPORT HRESULT QvReadRestriction(const char* jsonText, LPSRestriction* restriction,
                                    LPSTR* errorText) noexcept;
// The property tag a description names by `text` (a name such as "PR_SUBJECT_A", or "0x" and
// eight hexadecimal digits); MAPI_E_NOT_FOUND when it names none.
QV_EXPORT HRESULT QvPropTagFromText(const char* text, ULONG* tag) noexcept;

// Creates (or replaces) the profile of the given name over a freshly built demo mailbox and the
// demo address book under qv::config::DataDir(); its files are written as QvLoadDescription
// writes them without flags.  Called by MAPILogonEx when no profile exists,
// with "Default".
QV_EXPORT HRESULT QvCreateDemoProfile(const char* profileName) noexcept;

}  // extern "C"
