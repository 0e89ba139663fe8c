// The objects of a message store (the store itself, folders, messages, attachments, contents
// tables) as their creators in the provider see them.  Each function hands out one reference,
// owned by the caller; on failure *out is null.
#pragma once

#include <memory>

#include "mapi/mapi_interfaces.h"
#include "store_db.h"

namespace qv::mapi {

// The interface identifier under which a store object answers its StoreDb (QueryInterface gives
// a StoreDbHandle*, not a reference-counted interface); for bulk mode and tests.
inline constexpr GUID IID_QvStoreDb = {
    0x51564D53, 0x4442, 0x0001, {0x8C, 0x21, 0x5E, 0x03, 0x7A, 0x44, 0x19, 0xB2}};
struct StoreDbHandle {
  std::shared_ptr<StoreDb> db;
};
// The StoreDb behind a store object of this provider, or null.
std::shared_ptr<StoreDb> StoreDbOf(IUnknown* store);

[[nodiscard]] HRESULT CreateStoreObject(std::shared_ptr<StoreDb> db, bool writable,
                                        IMsgStore** out);
[[nodiscard]] HRESULT OpenFolderObject(std::shared_ptr<StoreDb> db, int64_t id, bool writable,
                                       IMAPIFolder** out);
[[nodiscard]] HRESULT OpenMessageObject(std::shared_ptr<StoreDb> db, int64_t id, bool writable,
                                        IMessage** out);
// A new message in a folder; it exists in the store from its first SaveChanges.
[[nodiscard]] HRESULT CreateMessageObject(std::shared_ptr<StoreDb> db, int64_t folder,
                                          bool associated, IMessage** out);
// The normal or associated contents table of a folder.  forceFallback evaluates every restriction
// leaf in C++ through qv_leaf (for tests that hold the SQL and C++ paths to the same results).
[[nodiscard]] HRESULT OpenContentsTable(std::shared_ptr<StoreDb> db, int64_t folder,
                                        bool associated, IMAPITable** out,
                                        bool forceFallback = false);
// The store's OpenEntry: a null identifier opens the root folder.
[[nodiscard]] HRESULT OpenStoreEntry(const std::shared_ptr<StoreDb>& db, bool writable,
                                     ULONG cbEntryID, LPENTRYID lpEntryID, ULONG* lpulObjType,
                                     LPUNKNOWN* lppUnk);
// CompareEntryIDs for the store's identifiers.
[[nodiscard]] HRESULT CompareStoreEntryIds(ULONG cb1, LPENTRYID e1, ULONG cb2, LPENTRYID e2,
                                           ULONG* result);

// Fills a computed property that every store object shares (entry identifiers of the store,
// record keys); MAPI_E_NOT_FOUND for other tags.
[[nodiscard]] HRESULT StoreIdentityValue(const StoreDb& db, ULONG tag, SPropValue* v, void* parent);
// Copies bytes into a binary value allocated on parent.
[[nodiscard]] HRESULT BinaryValue(ULONG tag, const void* bytes, size_t n, SPropValue* v,
                                  void* parent);
[[nodiscard]] HRESULT TextValue(ULONG tag, std::string_view text, SPropValue* v, void* parent);

}  // namespace qv::mapi
