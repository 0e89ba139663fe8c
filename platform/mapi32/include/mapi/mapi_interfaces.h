// MAPI's object interfaces as abstract classes, each with its methods in MAPI's published order
// so that the virtual-table slots match: IUnknown, the stream interfaces, IMAPIProp and the
// objects built on it (containers, folders, stores, messages, attachments, address-book objects),
// tables, sessions and profile administration.
//
// Objects are reference counted: whoever receives an interface pointer (from OpenEntry,
// CreateMessage, QueryInterface, ...) owns one reference and gives it back with Release.  No
// object is deleted through an interface pointer.  Memory an interface method hands out (property
// values, tag arrays, row sets, MAPIERROR blocks) is MAPI memory, freed with MAPIFreeBuffer (row
// sets with FreeProws).  Window parameters (ulUIParam) are pointer-sized window handles.
#pragma once

#include "mapi/mapi_codes.h"
#include "mapi/mapi_flags.h"
#include "mapi/mapi_guids.h"
#include "mapi/mapi_types.h"

#define MAPIMETHOD(name) virtual HRESULT STDMETHODCALLTYPE name

class IUnknown;
class IStream;
class IMAPIProp;
class IMAPIContainer;
class IMAPIFolder;
class IMsgStore;
class IMessage;
class IAttach;
class IMAPITable;
class IMAPISession;
class IAddrBook;
class IABContainer;
class IDistList;
class IMailUser;
class IMAPIAdviseSink;
class IMAPIProgress;
class IProfSect;
class IProfAdmin;
class IMsgServiceAdmin;
class IMAPIStatus;

typedef IUnknown* LPUNKNOWN;
typedef IStream* LPSTREAM;
typedef IMAPIProp* LPMAPIPROP;
typedef IMAPIContainer* LPMAPICONTAINER;
typedef IMAPIFolder* LPMAPIFOLDER;
typedef IMsgStore* LPMDB;
typedef IMessage* LPMESSAGE;
typedef IAttach* LPATTACH;
typedef IMAPITable* LPMAPITABLE;
typedef IMAPISession* LPMAPISESSION;
typedef IAddrBook* LPADRBOOK;
typedef IABContainer* LPABCONT;
typedef IDistList* LPDISTLIST;
typedef IMailUser* LPMAILUSER;
typedef IMAPIAdviseSink* LPMAPIADVISESINK;
typedef IMAPIProgress* LPMAPIPROGRESS;
typedef IProfSect* LPPROFSECT;
typedef IProfAdmin* LPPROFADMIN;
typedef IMsgServiceAdmin* LPSERVICEADMIN;
typedef IMAPIStatus* LPMAPISTATUS;

inline constexpr GUID IID_IAttach = IID_IAttachment;

// ---- IUnknown -----------------------------------------------------------------------------------

// The root of every interface: interface discovery and reference counting.  QueryInterface of an
// unknown identifier answers E_NOINTERFACE (MAPI_E_INTERFACE_NOT_SUPPORTED) and clears *ppvObj.
class IUnknown {
 public:
  MAPIMETHOD(QueryInterface)(REFIID riid, void** ppvObj) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  ~IUnknown() = default;
};

// ---- Streams ------------------------------------------------------------------------------------

// Sequential reading and writing of bytes.
class ISequentialStream : public IUnknown {
 public:
  MAPIMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  MAPIMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

 protected:
  ~ISequentialStream() = default;
};

// A seekable stream with 64-bit positions: large property values opened through OpenProperty
// with IID_IStream.  Changes to a property stream reach the object at Commit.
class IStream : public ISequentialStream {
 public:
  MAPIMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
  MAPIMETHOD(SetSize)(ULARGE_INTEGER libNewSize) = 0;
  MAPIMETHOD(CopyTo)
  (IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) = 0;
  MAPIMETHOD(Commit)(DWORD grfCommitFlags) = 0;
  MAPIMETHOD(Revert)() = 0;
  MAPIMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  MAPIMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  MAPIMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
  MAPIMETHOD(Clone)(IStream** ppstm) = 0;

 protected:
  ~IStream() = default;
};

// ---- Notification and progress ------------------------------------------------------------------

class IMAPIAdviseSink : public IUnknown {
 public:
  virtual ULONG STDMETHODCALLTYPE OnNotify(ULONG cNotif, LPNOTIFICATION lpNotifications) = 0;

 protected:
  ~IMAPIAdviseSink() = default;
};

class IMAPIProgress : public IUnknown {
 public:
  MAPIMETHOD(Progress)(ULONG ulValue, ULONG ulCount, ULONG ulTotal) = 0;
  MAPIMETHOD(GetFlags)(ULONG* lpulFlags) = 0;
  MAPIMETHOD(GetMax)(ULONG* lpulMax) = 0;
  MAPIMETHOD(GetMin)(ULONG* lpulMin) = 0;
  MAPIMETHOD(SetLimits)(ULONG* lpulMin, ULONG* lpulMax, ULONG* lpulFlags) = 0;

 protected:
  ~IMAPIProgress() = default;
};

// ---- IMAPIProp ----------------------------------------------------------------------------------

// An object with properties.  GetProps with a null tag array returns every property; a property
// that is absent comes back as PT_ERROR with MAPI_E_NOT_FOUND and the call answers
// MAPI_W_ERRORS_RETURNED.  Changes of a message or attachment reach the store at SaveChanges.
class IMAPIProp : public IUnknown {
 public:
  MAPIMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  MAPIMETHOD(SaveChanges)(ULONG ulFlags) = 0;
  MAPIMETHOD(GetProps)
  (LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues, LPSPropValue* lppPropArray) = 0;
  MAPIMETHOD(GetPropList)(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) = 0;
  MAPIMETHOD(OpenProperty)
  (ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions, ULONG ulFlags, LPUNKNOWN* lppUnk) = 0;
  MAPIMETHOD(SetProps)
  (ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray* lppProblems) = 0;
  MAPIMETHOD(DeleteProps)(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) = 0;
  MAPIMETHOD(CopyTo)
  (ULONG ciidExclude, LPCIID rgiidExclude, LPSPropTagArray lpExcludeProps, ULONG_PTR ulUIParam,
   LPMAPIPROGRESS lpProgress, LPCIID lpInterface, LPVOID lpDestObj, ULONG ulFlags,
   LPSPropProblemArray* lppProblems) = 0;
  MAPIMETHOD(CopyProps)
  (LPSPropTagArray lpIncludeProps, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
   LPCIID lpInterface, LPVOID lpDestObj, ULONG ulFlags, LPSPropProblemArray* lppProblems) = 0;
  MAPIMETHOD(GetNamesFromIDs)
  (LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid, ULONG ulFlags, ULONG* lpcPropNames,
   LPMAPINAMEID** lpppPropNames) = 0;
  MAPIMETHOD(GetIDsFromNames)
  (ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags, LPSPropTagArray* lppPropTags) = 0;

 protected:
  ~IMAPIProp() = default;
};

// ---- Containers and folders ---------------------------------------------------------------------

// An object that holds other objects: folders and address-book containers.
class IMAPIContainer : public IMAPIProp {
 public:
  MAPIMETHOD(GetContentsTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  MAPIMETHOD(GetHierarchyTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  MAPIMETHOD(OpenEntry)
  (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
   LPUNKNOWN* lppUnk) = 0;
  MAPIMETHOD(SetSearchCriteria)
  (LPSRestriction lpRestriction, LPENTRYLIST lpContainerList, ULONG ulSearchFlags) = 0;
  MAPIMETHOD(GetSearchCriteria)
  (ULONG ulFlags, LPSRestriction* lppRestriction, LPENTRYLIST* lppContainerList,
   ULONG* lpulSearchState) = 0;

 protected:
  ~IMAPIContainer() = default;
};

// A folder of a message store: messages (normal and associated), subfolders.
class IMAPIFolder : public IMAPIContainer {
 public:
  MAPIMETHOD(CreateMessage)(LPCIID lpInterface, ULONG ulFlags, LPMESSAGE* lppMessage) = 0;
  MAPIMETHOD(CopyMessages)
  (LPENTRYLIST lpMsgList, LPCIID lpInterface, LPVOID lpDestFolder, ULONG_PTR ulUIParam,
   LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
  MAPIMETHOD(DeleteMessages)
  (LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
  MAPIMETHOD(CreateFolder)
  (ULONG ulFolderType, LPTSTR lpszFolderName, LPTSTR lpszFolderComment, LPCIID lpInterface,
   ULONG ulFlags, LPMAPIFOLDER* lppFolder) = 0;
  MAPIMETHOD(CopyFolder)
  (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, LPVOID lpDestFolder,
   LPTSTR lpszNewFolderName, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
  MAPIMETHOD(DeleteFolder)
  (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
   ULONG ulFlags) = 0;
  MAPIMETHOD(SetReadFlags)
  (LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
  MAPIMETHOD(GetMessageStatus)
  (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags, ULONG* lpulMessageStatus) = 0;
  MAPIMETHOD(SetMessageStatus)
  (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulNewStatus, ULONG ulNewStatusMask,
   ULONG* lpulOldStatus) = 0;
  MAPIMETHOD(SaveContentsSort)(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) = 0;
  MAPIMETHOD(EmptyFolder)(ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;

 protected:
  ~IMAPIFolder() = default;
};

// ---- Message stores -----------------------------------------------------------------------------

// A message store.  OpenEntry with a null entry identifier opens the root folder.
// CompareEntryIDs sets *lpulResult to TRUE when both identifiers name the same object.
class IMsgStore : public IMAPIProp {
 public:
  MAPIMETHOD(Advise)
  (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
   ULONG* lpulConnection) = 0;
  MAPIMETHOD(Unadvise)(ULONG ulConnection) = 0;
  MAPIMETHOD(CompareEntryIDs)
  (ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2, ULONG ulFlags,
   ULONG* lpulResult) = 0;
  MAPIMETHOD(OpenEntry)
  (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
   LPUNKNOWN* lppUnk) = 0;
  MAPIMETHOD(SetReceiveFolder)
  (LPTSTR lpszMessageClass, ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
  MAPIMETHOD(GetReceiveFolder)
  (LPTSTR lpszMessageClass, ULONG ulFlags, ULONG* lpcbEntryID, LPENTRYID* lppEntryID,
   LPTSTR* lppszExplicitClass) = 0;
  MAPIMETHOD(GetReceiveFolderTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  MAPIMETHOD(StoreLogoff)(ULONG* lpulFlags) = 0;
  MAPIMETHOD(AbortSubmit)(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags) = 0;
  MAPIMETHOD(GetOutgoingQueue)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  MAPIMETHOD(SetLockState)(LPMESSAGE lpMessage, ULONG ulLockState) = 0;
  MAPIMETHOD(FinishedMsg)(ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
  MAPIMETHOD(NotifyNewMail)(LPNOTIFICATION lpNotification) = 0;

 protected:
  ~IMsgStore() = default;
};

// ---- Messages and attachments -------------------------------------------------------------------

// A message: properties, a recipient table and attachments.  A created message exists in its
// folder only after SaveChanges.
class IMessage : public IMAPIProp {
 public:
  MAPIMETHOD(GetAttachmentTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  MAPIMETHOD(OpenAttach)
  (ULONG ulAttachmentNum, LPCIID lpInterface, ULONG ulFlags, LPATTACH* lppAttach) = 0;
  MAPIMETHOD(CreateAttach)
  (LPCIID lpInterface, ULONG ulFlags, ULONG* lpulAttachmentNum, LPATTACH* lppAttach) = 0;
  MAPIMETHOD(DeleteAttach)
  (ULONG ulAttachmentNum, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
  MAPIMETHOD(GetRecipientTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  MAPIMETHOD(ModifyRecipients)(ULONG ulFlags, LPADRLIST lpMods) = 0;
  MAPIMETHOD(SubmitMessage)(ULONG ulFlags) = 0;
  MAPIMETHOD(SetReadFlag)(ULONG ulFlags) = 0;

 protected:
  ~IMessage() = default;
};

// An attachment of a message; its changes reach the message at its own SaveChanges and the store
// at the message's SaveChanges.
class IAttach : public IMAPIProp {
 protected:
  ~IAttach() = default;
};

// ---- Tables -------------------------------------------------------------------------------------

// A view of rows: columns, restriction, sort order, a current position and bookmarks.
// QueryRows returns at most the asked number of rows from the current position and moves past
// them; an empty row set means the end.  Row sets are freed with FreeProws.
class IMAPITable : public IUnknown {
 public:
  MAPIMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  MAPIMETHOD(Advise)(ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink, ULONG* lpulConnection) = 0;
  MAPIMETHOD(Unadvise)(ULONG ulConnection) = 0;
  MAPIMETHOD(GetStatus)(ULONG* lpulTableStatus, ULONG* lpulTableType) = 0;
  MAPIMETHOD(SetColumns)(LPSPropTagArray lpPropTagArray, ULONG ulFlags) = 0;
  MAPIMETHOD(QueryColumns)(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) = 0;
  MAPIMETHOD(GetRowCount)(ULONG ulFlags, ULONG* lpulCount) = 0;
  MAPIMETHOD(SeekRow)(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) = 0;
  MAPIMETHOD(SeekRowApprox)(ULONG ulNumerator, ULONG ulDenominator) = 0;
  MAPIMETHOD(QueryPosition)(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) = 0;
  MAPIMETHOD(FindRow)(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) = 0;
  MAPIMETHOD(Restrict)(LPSRestriction lpRestriction, ULONG ulFlags) = 0;
  MAPIMETHOD(CreateBookmark)(BOOKMARK* lpbkPosition) = 0;
  MAPIMETHOD(FreeBookmark)(BOOKMARK bkPosition) = 0;
  MAPIMETHOD(SortTable)(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) = 0;
  MAPIMETHOD(QuerySortOrder)(LPSSortOrderSet* lppSortCriteria) = 0;
  MAPIMETHOD(QueryRows)(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) = 0;
  MAPIMETHOD(Abort)() = 0;
  MAPIMETHOD(ExpandRow)
  (ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulRowCount, ULONG ulFlags, LPSRowSet* lppRows,
   ULONG* lpulMoreRows) = 0;
  MAPIMETHOD(CollapseRow)
  (ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulFlags, ULONG* lpulRowCount) = 0;
  MAPIMETHOD(WaitForCompletion)(ULONG ulFlags, ULONG ulTimeout, ULONG* lpulTableStatus) = 0;
  MAPIMETHOD(GetCollapseState)
  (ULONG ulFlags, ULONG cbInstanceKey, LPBYTE lpbInstanceKey, ULONG* lpcbCollapseState,
   LPBYTE* lppbCollapseState) = 0;
  MAPIMETHOD(SetCollapseState)
  (ULONG ulFlags, ULONG cbCollapseState, LPBYTE pbCollapseState, BOOKMARK* lpbkLocation) = 0;

 protected:
  ~IMAPITable() = default;
};

// ---- Sessions -----------------------------------------------------------------------------------

// A logged-on profile: its message stores, address book and status.  Logoff ends it; the last
// Release frees it.
class IMAPISession : public IUnknown {
 public:
  MAPIMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  MAPIMETHOD(GetMsgStoresTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  MAPIMETHOD(OpenMsgStore)
  (ULONG_PTR ulUIParam, ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
   LPMDB* lppMDB) = 0;
  MAPIMETHOD(OpenAddressBook)
  (ULONG_PTR ulUIParam, LPCIID lpInterface, ULONG ulFlags, LPADRBOOK* lppAdrBook) = 0;
  MAPIMETHOD(OpenProfileSection)
  (LPMAPIUID lpUID, LPCIID lpInterface, ULONG ulFlags, LPPROFSECT* lppProfSect) = 0;
  MAPIMETHOD(GetStatusTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  MAPIMETHOD(OpenEntry)
  (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
   LPUNKNOWN* lppUnk) = 0;
  MAPIMETHOD(CompareEntryIDs)
  (ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2, ULONG ulFlags,
   ULONG* lpulResult) = 0;
  MAPIMETHOD(Advise)
  (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
   ULONG* lpulConnection) = 0;
  MAPIMETHOD(Unadvise)(ULONG ulConnection) = 0;
  MAPIMETHOD(MessageOptions)
  (ULONG_PTR ulUIParam, ULONG ulFlags, LPTSTR lpszAdrType, LPMESSAGE lpMessage) = 0;
  MAPIMETHOD(QueryDefaultMessageOpt)
  (LPTSTR lpszAdrType, ULONG ulFlags, ULONG* lpcValues, LPSPropValue* lppOptions) = 0;
  MAPIMETHOD(EnumAdrTypes)(ULONG ulFlags, ULONG* lpcAdrTypes, LPTSTR** lpppszAdrTypes) = 0;
  MAPIMETHOD(QueryIdentity)(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
  MAPIMETHOD(Logoff)(ULONG_PTR ulUIParam, ULONG ulFlags, ULONG ulReserved) = 0;
  MAPIMETHOD(SetDefaultStore)(ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
  MAPIMETHOD(AdminServices)(ULONG ulFlags, LPSERVICEADMIN* lppServiceAdmin) = 0;
  MAPIMETHOD(ShowForm)
  (ULONG_PTR ulUIParam, LPMDB lpMsgStore, LPMAPIFOLDER lpParentFolder, LPCIID lpInterface,
   ULONG ulMessageToken, LPMESSAGE lpMessageSent, ULONG ulFlags, ULONG ulMessageStatus,
   ULONG ulMessageFlags, ULONG ulAccess, LPSTR lpszMessageClass) = 0;
  MAPIMETHOD(PrepareForm)(LPCIID lpInterface, LPMESSAGE lpMessage, ULONG* lpulMessageToken) = 0;

 protected:
  ~IMAPISession() = default;
};

// Profile administration (MAPIAdminProfiles).
class IProfAdmin : public IUnknown {
 public:
  MAPIMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  MAPIMETHOD(GetProfileTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
  MAPIMETHOD(CreateProfile)
  (LPTSTR lpszProfileName, LPTSTR lpszPassword, ULONG_PTR ulUIParam, ULONG ulFlags) = 0;
  MAPIMETHOD(DeleteProfile)(LPTSTR lpszProfileName, ULONG ulFlags) = 0;
  MAPIMETHOD(ChangeProfilePassword)
  (LPTSTR lpszProfileName, LPTSTR lpszOldPassword, LPTSTR lpszNewPassword, ULONG ulFlags) = 0;
  MAPIMETHOD(CopyProfile)
  (LPTSTR lpszOldProfileName, LPTSTR lpszOldPassword, LPTSTR lpszNewProfileName,
   ULONG_PTR ulUIParam, ULONG ulFlags) = 0;
  MAPIMETHOD(RenameProfile)
  (LPTSTR lpszOldProfileName, LPTSTR lpszOldPassword, LPTSTR lpszNewProfileName,
   ULONG_PTR ulUIParam, ULONG ulFlags) = 0;
  MAPIMETHOD(SetDefaultProfile)(LPTSTR lpszProfileName, ULONG ulFlags) = 0;
  MAPIMETHOD(AdminServices)
  (LPTSTR lpszProfileName, LPTSTR lpszPassword, ULONG_PTR ulUIParam, ULONG ulFlags,
   LPSERVICEADMIN* lppServiceAdmin) = 0;

 protected:
  ~IProfAdmin() = default;
};

// ---- Address book -------------------------------------------------------------------------------

typedef void(STDMETHODCALLTYPE DISMISSMODELESS)(ULONG_PTR ulUIParam, LPVOID lpvContext);
typedef DISMISSMODELESS* LPFNDISMISS;
typedef SCODE(STDMETHODCALLTYPE BUTTON)(ULONG_PTR ulUIParam, LPVOID lpvContext, ULONG cbEntryID,
                                        LPENTRYID lpSelection, ULONG ulFlags);
typedef BUTTON* LPFNBUTTON;

// The session's address book: containers, entries and the search path.
class IAddrBook : public IMAPIProp {
 public:
  MAPIMETHOD(OpenEntry)
  (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
   LPUNKNOWN* lppUnk) = 0;
  MAPIMETHOD(CompareEntryIDs)
  (ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2, ULONG ulFlags,
   ULONG* lpulResult) = 0;
  MAPIMETHOD(Advise)
  (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
   ULONG* lpulConnection) = 0;
  MAPIMETHOD(Unadvise)(ULONG ulConnection) = 0;
  MAPIMETHOD(CreateOneOff)
  (LPTSTR lpszName, LPTSTR lpszAdrType, LPTSTR lpszAddress, ULONG ulFlags, ULONG* lpcbEntryID,
   LPENTRYID* lppEntryID) = 0;
  MAPIMETHOD(NewEntry)
  (ULONG_PTR ulUIParam, ULONG ulFlags, ULONG cbEIDContainer, LPENTRYID lpEIDContainer,
   ULONG cbEIDNewEntryTpl, LPENTRYID lpEIDNewEntryTpl, ULONG* lpcbEIDNewEntry,
   LPENTRYID* lppEIDNewEntry) = 0;
  MAPIMETHOD(ResolveName)
  (ULONG_PTR ulUIParam, ULONG ulFlags, LPTSTR lpszNewEntryTitle, LPADRLIST lpAdrList) = 0;
  MAPIMETHOD(Address)(ULONG_PTR* lpulUIParam, LPADRPARM lpAdrParms, LPADRLIST* lppAdrList) = 0;
  MAPIMETHOD(Details)
  (ULONG_PTR* lpulUIParam, LPFNDISMISS lpfnDismiss, LPVOID lpvDismissContext, ULONG cbEntryID,
   LPENTRYID lpEntryID, LPFNBUTTON lpfButtonCallback, LPVOID lpvButtonContext,
   LPTSTR lpszButtonText, ULONG ulFlags) = 0;
  MAPIMETHOD(RecipOptions)(ULONG_PTR ulUIParam, ULONG ulFlags, LPADRENTRY lpRecip) = 0;
  MAPIMETHOD(QueryDefaultRecipOpt)
  (LPTSTR lpszAdrType, ULONG ulFlags, ULONG* lpcValues, LPSPropValue* lppOptions) = 0;
  MAPIMETHOD(GetPAB)(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
  MAPIMETHOD(SetPAB)(ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
  MAPIMETHOD(GetDefaultDir)(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
  MAPIMETHOD(SetDefaultDir)(ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
  MAPIMETHOD(GetSearchPath)(ULONG ulFlags, LPSRowSet* lppSearchPath) = 0;
  MAPIMETHOD(SetSearchPath)(ULONG ulFlags, LPSRowSet lpSearchPath) = 0;
  MAPIMETHOD(PrepareRecips)
  (ULONG ulFlags, LPSPropTagArray lpPropTagArray, LPADRLIST lpRecipList) = 0;

 protected:
  ~IAddrBook() = default;
};

// An address-book container: entries (its contents table) and child containers.
class IABContainer : public IMAPIContainer {
 public:
  MAPIMETHOD(CreateEntry)
  (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulCreateFlags, LPMAPIPROP* lppMAPIPropEntry) = 0;
  MAPIMETHOD(CopyEntries)
  (LPENTRYLIST lpEntries, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
  MAPIMETHOD(DeleteEntries)(LPENTRYLIST lpEntries, ULONG ulFlags) = 0;
  MAPIMETHOD(ResolveNames)
  (LPSPropTagArray lpPropTagArray, ULONG ulFlags, LPADRLIST lpAdrList, LPFlagList lpFlagList) = 0;

 protected:
  ~IABContainer() = default;
};

// A distribution list: its members are its contents table.
class IDistList : public IMAPIContainer {
 public:
  MAPIMETHOD(CreateEntry)
  (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulCreateFlags, LPMAPIPROP* lppMAPIPropEntry) = 0;
  MAPIMETHOD(CopyEntries)
  (LPENTRYLIST lpEntries, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
  MAPIMETHOD(DeleteEntries)(LPENTRYLIST lpEntries, ULONG ulFlags) = 0;
  MAPIMETHOD(ResolveNames)
  (LPSPropTagArray lpPropTagArray, ULONG ulFlags, LPADRLIST lpAdrList, LPFlagList lpFlagList) = 0;

 protected:
  ~IDistList() = default;
};

// A messaging user of the address book.
class IMailUser : public IMAPIProp {
 protected:
  ~IMailUser() = default;
};
