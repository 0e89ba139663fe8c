// One message-store file: its SQLite schema, and every read and write the store's objects make.
//
// The schema (version 1):
//   meta            key/value: schema version, store GUID, display name, special folder ids
//   folders         one row per folder, with content, associated and unread counters
//   messages        one row per saved message: folder, associated flag, flags, size,
//                   has-attachment, the displayed recipient lists, and copies of the hot
//                   properties (subject, sender name, class, times, importance, sensitivity)
//   recipients, attachments
//   *_props         per object kind: (object, property id, value index) -> type, value; one row
//                   per value of a multi-valued property; large values in `blobs`
//   blobs           large values, read with incremental blob I/O
//   named_props     the store's named properties, ids 0x8000..0xFFFE, never renumbered
// Triggers keep the folder counters and delete the blobs of deleted property rows.
//
// Shared (std::shared_ptr) by the store object and every folder, message, table and stream
// opened from it; one connection, used from one thread at a time.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "prop_bag.h"
#include "sqlite_db.h"

namespace qv::mapi {

enum class PropTable { kFolder, kMessage, kRecipient, kAttachment };

using StoreGuid = std::array<BYTE, 16>;

struct FolderRow {
  int64_t id = 0;
  int64_t parent = 0;  // 0 for the root
  std::string name;
  std::string comment;
  ULONG type = 0;  // FOLDER_ROOT, FOLDER_GENERIC
  ULONG contentCount = 0;
  ULONG assocCount = 0;
  ULONG unreadCount = 0;
  bool hasSubfolders = false;
  int64_t created = 0;  // FILETIME values
  int64_t modified = 0;
};

// The message row's own columns (the hot copies aside).
struct MessageRow {
  int64_t id = 0;
  int64_t folder = 0;
  bool associated = false;
  ULONG flags = 0;
  ULONG size = 0;
  bool hasAttach = false;
  std::string displayTo, displayCc, displayBcc;
};

// A hot property: a tag whose value the message row also holds, in the named column.
struct HotColumn {
  ULONG tag;
  const char* column;
};
extern const HotColumn kHotColumns[];
extern const size_t kHotColumnCount;

// Values larger than this go to the blob table.
inline constexpr size_t kInlineValueLimit = 4096;

class StoreDb {
 public:
  StoreDb(const StoreDb&) = delete;
  StoreDb& operator=(const StoreDb&) = delete;

  // Creates a new store file.  flags: QV_STORE_NO_IPM_TREE, QV_STORE_NO_VIEWS, QV_STORE_REPLACE.
  // MAPI_E_COLLISION when the file exists and is not to be replaced; nothing is left behind on
  // failure.
  [[nodiscard]] static HRESULT Create(const std::filesystem::path& path,
                                      const std::string& displayName, ULONG flags);
  // Opens a store file.  MAPI_E_NOT_FOUND when there is none, MAPI_E_CORRUPT_STORE when it is
  // not a store of this schema (damaged, another database, a newer version), MAPI_E_NO_ACCESS.
  [[nodiscard]] static HRESULT Open(const std::filesystem::path& path,
                                    std::shared_ptr<StoreDb>* out);
  // The consistency check: SQLite's integrity check, the hot copies against the property rows,
  // and the folder counters against the messages.  S_OK or MAPI_E_CORRUPT_STORE.
  [[nodiscard]] HRESULT Check();

  Database& db() { return db_; }
  const std::filesystem::path& path() const { return path_; }
  const StoreGuid& guid() const { return guid_; }
  const std::string& displayName() const { return displayName_; }
  int64_t rootFolder() const { return root_; }
  int64_t ipmSubtree() const { return ipmSubtree_; }
  int64_t viewsFolder() const { return views_; }
  int64_t commonViewsFolder() const { return commonViews_; }
  ULONG validFolderMask() const;

  // The address the profile's owner receives mail at (PR_MESSAGE_TO_ME); set by the session.
  void set_identityAddress(std::string a) { identityAddress_ = std::move(a); }
  const std::string& identityAddress() const { return identityAddress_; }

  // Bulk mode: one transaction around many saves.
  [[nodiscard]] HRESULT BeginBulk();
  [[nodiscard]] HRESULT EndBulk(bool commit);
  bool inBulk() const { return bulk_; }

  // ---- Folders ----
  [[nodiscard]] HRESULT GetFolder(int64_t id, FolderRow* out);
  // A folder's count of normal or associated messages.
  [[nodiscard]] HRESULT FolderCount(int64_t id, bool associated, ULONG* count);
  [[nodiscard]] HRESULT ChildFolders(int64_t parent, std::vector<FolderRow>* out);
  // MAPI_E_COLLISION when the parent has a child of that name (unless openIfExists).
  [[nodiscard]] HRESULT CreateFolder(int64_t parent, const std::string& name,
                                     const std::string& comment, ULONG type, bool openIfExists,
                                     int64_t* id);
  // Deletes a folder; with recursive, its messages and subfolders too (else MAPI_E_HAS_FOLDERS,
  // MAPI_E_HAS_MESSAGES).
  [[nodiscard]] HRESULT DeleteFolder(int64_t id, bool recursive);

  // ---- Properties of any object ----
  [[nodiscard]] HRESULT LoadProps(PropTable table, int64_t owner, PropertyBag* bag);
  // Writes the bag's changes (or, with all, every value) for the owner.
  [[nodiscard]] HRESULT SaveProps(PropTable table, int64_t owner, PropertyBag& bag, bool all);
  // Reads a value kept in the blob table into a MAPI block.
  [[nodiscard]] HRESULT ReadBlobValue(ULONG tag, int64_t blob, ProviderBuffer<SPropValue>* out);
  // Materialises an entry's value (reading its blob) when it is not in memory.
  [[nodiscard]] HRESULT Materialize(PropertyBag::Entry* entry);

  // ---- Messages ----
  [[nodiscard]] HRESULT GetMessage(int64_t id, MessageRow* out);
  // Inserts (row.id == 0, which it then sets) or updates a message row with its hot columns
  // taken from bag.
  [[nodiscard]] HRESULT WriteMessageRow(MessageRow* row, const PropertyBag& bag);
  [[nodiscard]] HRESULT DeleteMessage(int64_t id);
  // Whether the message's recipients of a type include the identity address.
  [[nodiscard]] HRESULT RecipientIsMe(int64_t message, LONG recipientType, bool* out);

  // ---- Recipients and attachments ----
  [[nodiscard]] HRESULT LoadRecipients(int64_t message, std::vector<PropertyBag>* out);
  [[nodiscard]] HRESULT ReplaceRecipients(int64_t message, std::vector<PropertyBag>& recipients);
  struct AttachmentRow {
    int64_t id = 0;
    ULONG num = 0;
  };
  [[nodiscard]] HRESULT ListAttachments(int64_t message, std::vector<AttachmentRow>* out);
  // Replaces the attachment `num` of a message with the bag's values.
  [[nodiscard]] HRESULT WriteAttachment(int64_t message, ULONG num, PropertyBag& bag);
  [[nodiscard]] HRESULT DeleteAttachment(int64_t message, ULONG num);
  // The sum of the attachments' sizes, and whether there are any.
  [[nodiscard]] HRESULT AttachmentTotals(int64_t message, ULONG* size, bool* any);

  // Reads the rows of a property table for several owners at once (ids), keeping only the given
  // property identifiers; values in the blob table are read cut to `cut` bytes.
  [[nodiscard]] HRESULT LoadPropsOf(PropTable table, const std::vector<int64_t>& owners,
                                    const std::vector<ULONG>& propIds, size_t cut,
                                    std::map<int64_t, PropertyBag>* out);

  // Evaluators of restriction leaves that SQL cannot express (qv_leaf in sql_restriction.h).
  using LeafEvaluator = std::function<bool(int64_t node, int64_t object, int kind)>;
  int64_t RegisterLeafEvaluator(LeafEvaluator evaluator);
  void UnregisterLeafEvaluator(int64_t token);
  bool EvaluateLeaf(int64_t token, int64_t node, int64_t object, int kind);

  // ---- Named properties ----
  // Answers the id of a name (0 when unknown and not created; create allocates the next id, or
  // answers 0 when none is left).
  [[nodiscard]] HRESULT IdFromName(const MAPINAMEID& name, bool create, ULONG* id);
  // The name of an id into `out` (whose pointers are linked to `parent`); MAPI_E_NOT_FOUND.
  [[nodiscard]] HRESULT NameFromId(ULONG id, MAPINAMEID* out, void* parent);
  [[nodiscard]] HRESULT AllNamedIds(std::vector<ULONG>* out);

 private:
  StoreDb() = default;
  [[nodiscard]] HRESULT ReadMeta();
  [[nodiscard]] HRESULT RegisterFunctions();

  Database db_;
  std::filesystem::path path_;
  StoreGuid guid_{};
  std::string displayName_;
  int64_t root_ = 0, ipmSubtree_ = 0, views_ = 0, commonViews_ = 0;
  std::string identityAddress_;
  bool bulk_ = false;
  std::map<int64_t, LeafEvaluator> leafEvaluators_;
  // INSERT statements of n property rows at once, per property table, prepared on first use.
  std::map<std::pair<int, size_t>, Statement> multiInsert_;
  Statement& MultiInsert(PropTable table, size_t rows);
  // LoadPropsOf's SELECT for n owners and k properties, per property table, prepared on first use.
  std::map<std::tuple<int, size_t, size_t>, Statement> propsOf_;
  Statement& PropsOfStatement(PropTable table, size_t owners, size_t props);
  int64_t nextLeafToken_ = 1;
};

// The current time as a FILETIME value.
int64_t NowFileTime();

}  // namespace qv::mapi
