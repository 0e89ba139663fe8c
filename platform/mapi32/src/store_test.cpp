// Message stores: creation with and without the interpersonal tree, damaged files, property
// types round-tripping, unsaved and associated messages, named properties per store, property
// streams, recipients and attachments with their computed properties, and the consistency check.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "entry_id.h"
#include "prop_value.h"
#include "testing/provider_test_store.h"

namespace qv::mapi {
namespace {

using testing::Long;
using testing::ProviderTestStore;
using testing::Text;

// Opens a new contents table on each call, so the number is the store's state at that moment.
// Flags of 0 count the normal messages and MAPI_ASSOCIATED the associated ones. The start value 99
// keeps an untouched n from passing for an empty folder.
ULONG ContentCount(IMAPIFolder* f, ULONG flags) {
  MapiPtr<IMAPITable> t;
  EXPECT_EQ(f->GetContentsTable(flags, t.put()), S_OK);
  ULONG n = 99;
  EXPECT_EQ(t->GetRowCount(0, &n), S_OK);
  return n;
}

// The mask in PR_VALID_FOLDER_MASK and the folder identifiers have to agree: where a bit is
// missing, the matching identifier must come back as a PT_ERROR value and not as an empty binary.
TEST(Store, SpecialFoldersFollowTheCreationFlags) {
  struct Case {
    ULONG flags;
    ULONG mask;
  };
  // Creation flags of 0 give all three bits. QV_STORE_NO_VIEWS leaves just the interpersonal tree,
  // and QV_STORE_NO_IPM_TREE drops the view folders along with the tree, hence the mask 0.
  for (Case c :
       {Case{0, FOLDER_IPM_SUBTREE_VALID | FOLDER_VIEWS_VALID | FOLDER_COMMON_VIEWS_VALID},
        Case{QV_STORE_NO_VIEWS, FOLDER_IPM_SUBTREE_VALID}, Case{QV_STORE_NO_IPM_TREE, 0}}) {
    ProviderTestStore s("Mine", c.flags);
    SizedSPropTagArray(4, tags) = {
        4,
        {PR_VALID_FOLDER_MASK, PR_IPM_SUBTREE_ENTRYID, PR_COMMON_VIEWS_ENTRYID, PR_DISPLAY_NAME_A}};
    ULONG n = 0;
    LPSPropValue v = nullptr;
    HRESULT hr = s.store->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &n, &v);
    // MAPI_W_ERRORS_RETURNED is a success code: the array still has four entries, and the tags
    // that could not be read carry an error in their own slot. One missing identifier is enough
    // for it, as in the second case, where the tree is present and the common views are not.
    EXPECT_EQ(hr,
              c.mask == 0 || !(c.mask & FOLDER_COMMON_VIEWS_VALID) ? MAPI_W_ERRORS_RETURNED : S_OK);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(v[0].Value.ul, c.mask);
    EXPECT_EQ(PROP_TYPE(v[1].ulPropTag),
              (c.mask & FOLDER_IPM_SUBTREE_VALID) ? PT_BINARY : PT_ERROR);
    EXPECT_EQ(PROP_TYPE(v[2].ulPropTag),
              (c.mask & FOLDER_COMMON_VIEWS_VALID) ? PT_BINARY : PT_ERROR);
    EXPECT_STREQ(v[3].Value.lpszA, "Mine");
    // The interpersonal tree opens through the store by its entry identifier.
    if (c.mask & FOLDER_IPM_SUBTREE_VALID) {
      // Starts at 0 so that the check for MAPI_FOLDER proves OpenEntry filled it in.
      ULONG type = 0;
      MapiPtr<IUnknown> f;
      EXPECT_EQ(
          s.store->OpenEntry(v[1].Value.bin.cb, reinterpret_cast<LPENTRYID>(v[1].Value.bin.lpb),
                             nullptr, MAPI_BEST_ACCESS, &type, f.put()),
          S_OK);
      EXPECT_EQ(type, MAPI_FOLDER);
    }
    // The identifier handed to OpenEntry lies in this block, so the block is freed after that
    // call.
    MAPIFreeBuffer(v);
  }
}

// Each damaged file is written, offered to StoreDb::Open and read back. The refusal must leave db
// null, the bytes as they were and no log file beside them.
TEST(Store, DamagedAndForeignFilesAreRefusedUntouched) {
  qv::testing::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The signature of an SQLite file is 16 bytes: these 15 characters and a zero byte. A
  // std::string built from the literal leaves the zero out, so it is appended by hand. With the
  // 100 bytes that follow, the second case passes any check that looks at the signature alone.
  std::string header = "SQLite format 3";
  header.push_back('\0');
  const Case cases[] = {
      {"garbage", std::string(8192, '\x5A')},
      {"truncated database", header + std::string(100, '\x01')},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    std::string path = dir.file(c.name);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Open looks at it. Binary mode keeps line-end translation from altering the
    // bytes.
    std::ofstream(path, std::ios::binary) << c.bytes;
    std::shared_ptr<StoreDb> db;
    EXPECT_EQ(StoreDb::Open(path, &db), MAPI_E_CORRUPT_STORE) << c.name;
    EXPECT_EQ(db, nullptr);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator stop the line from being parsed as the
    // declaration of a function.
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, c.bytes) << c.name << ": nothing written";
    // SQLite names its write-ahead log by adding -wal to the path, so such a file would show that
    // the refused file had been put into that mode.
    EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << c.name;
  }
  // A database of another program is not a store either.
  std::string other = dir.file("other.db");
  {
    // The inner block ends this connection before the same path is opened as a store. The file is
    // a sound SQLite database, so the refusal has to come from its contents.
    Database d;
    ASSERT_EQ(d.Open(other, true), S_OK);
    ASSERT_EQ(d.Exec("CREATE TABLE t(x)"), S_OK);
  }
  std::shared_ptr<StoreDb> db;
  EXPECT_EQ(StoreDb::Open(other, &db), MAPI_E_CORRUPT_STORE);
  // A missing file gets a code of its own, so a caller can tell an absent store from a damaged
  // one.
  EXPECT_EQ(StoreDb::Open(dir.file("missing"), &db), MAPI_E_NOT_FOUND);
}

// Writes one property of each type, reads them back through a newly opened message, then deletes
// two and checks that the deletion lasts beyond a save.
TEST(Store, EveryPropertyTypeRoundTripsAndDeletes) {
  ProviderTestStore s;
  GUID guid = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  WCHAR wide[] = {u'W', u'\u00E9', 0};
  // The leading zero byte exposes a copy that stops at a terminator, and 255 exposes one that
  // treats bytes as signed.
  BYTE bytes[] = {0, 1, 2, 255};
  SHORT shorts[] = {-1, 7};
  LONG longs[] = {1, -2, 3};
  FLOAT floats[] = {1.5f};
  DOUBLE doubles[] = {2.25, -1e10};
  CURRENCY curs[] = {{}};
  curs[0].int64 = -123456;
  FILETIME times[] = {{1, 2}, {3, 4}};
  LARGE_INTEGER bigs[] = {{}};
  // -(2^40) does not fit in 32 bits, so losing the upper half of the value would show.
  bigs[0].QuadPart = -(1LL << 40);
  // The empty string, like the zero-length binary further down, must keep its place in the list.
  // Dropping it would change the element count from 2 to 1.
  LPSTR texts[] = {const_cast<LPSTR>("a"), const_cast<LPSTR>("")};
  LPWSTR wides[] = {wide};
  SBinary bins[] = {{4, bytes}, {0, nullptr}};
  GUID guids[] = {guid};
  // PROP_TAG puts the identifier in the upper 16 bits and the type in the lower 16, so at(PT_I2,
  // 0x6800) is 0x68000002.
  auto at = [](ULONG type, ULONG id) { return PROP_TAG(type, id); };
  // Value v[i] uses identifier 0x6800 + i, which runs up to 0x681A for i = 26. Identifiers must
  // stay distinct, since a message holds one value for each.
  std::vector<SPropValue> v(27);
  v[0].ulPropTag = at(PT_I2, 0x6800);
  v[0].Value.i = -5;
  v[1].ulPropTag = at(PT_LONG, 0x6801);
  v[1].Value.l = -70000;
  // The floating-point samples here have exact binary forms, so they can be held to exact equality
  // after the round trip.
  v[2].ulPropTag = at(PT_R4, 0x6802);
  v[2].Value.flt = 0.5f;
  v[3].ulPropTag = at(PT_DOUBLE, 0x6803);
  v[3].Value.dbl = 3.25;
  v[4].ulPropTag = at(PT_CURRENCY, 0x6804);
  v[4].Value.cur.int64 = 99999;
  v[5].ulPropTag = at(PT_APPTIME, 0x6805);
  v[5].Value.at = 45000.5;
  v[6].ulPropTag = at(PT_ERROR, 0x6806);
  v[6].Value.err = MAPI_E_NOT_FOUND;
  v[7].ulPropTag = at(PT_BOOLEAN, 0x6807);
  v[7].Value.b = 1;
  v[8].ulPropTag = at(PT_I8, 0x6808);
  v[8].Value.li.QuadPart = 1LL << 50;
  // In an SQLite column with numeric affinity this text would be stored as the integer 123. The
  // leading zero makes such a conversion visible.
  v[9].ulPropTag = at(PT_STRING8, 0x6809);
  v[9].Value.lpszA = const_cast<LPSTR>("0123");
  v[10].ulPropTag = at(PT_UNICODE, 0x680A);
  v[10].Value.lpszW = wide;
  // The low half has its top bit set. Joining the halves with sign extension would spoil the high
  // half, which a smaller low half would not reveal.
  v[11].ulPropTag = at(PT_SYSTIME, 0x680B);
  v[11].Value.ft = {0xFFFFFFFF, 0x01D00000};
  v[12].ulPropTag = at(PT_CLSID, 0x680C);
  v[12].Value.lpguid = &guid;
  v[13].ulPropTag = at(PT_BINARY, 0x680D);
  v[13].Value.bin = {4, bytes};
  v[14].ulPropTag = at(PT_MV_I2, 0x680E);
  v[14].Value.MVi = {2, shorts};
  v[15].ulPropTag = at(PT_MV_LONG, 0x680F);
  v[15].Value.MVl = {3, longs};
  v[16].ulPropTag = at(PT_MV_R4, 0x6810);
  v[16].Value.MVflt = {1, floats};
  v[17].ulPropTag = at(PT_MV_DOUBLE, 0x6811);
  v[17].Value.MVdbl = {2, doubles};
  v[18].ulPropTag = at(PT_MV_CURRENCY, 0x6812);
  v[18].Value.MVcur = {1, curs};
  v[19].ulPropTag = at(PT_MV_APPTIME, 0x6813);
  v[19].Value.MVat = {2, doubles};
  v[20].ulPropTag = at(PT_MV_SYSTIME, 0x6814);
  v[20].Value.MVft = {2, times};
  v[21].ulPropTag = at(PT_MV_I8, 0x6815);
  v[21].Value.MVli = {1, bigs};
  v[22].ulPropTag = at(PT_MV_STRING8, 0x6816);
  v[22].Value.MVszA = {2, texts};
  v[23].ulPropTag = at(PT_MV_UNICODE, 0x6817);
  v[23].Value.MVszW = {1, wides};
  v[24].ulPropTag = at(PT_MV_BINARY, 0x6818);
  v[24].Value.MVbin = {2, bins};
  v[25].ulPropTag = at(PT_MV_CLSID, 0x6819);
  v[25].Value.MVguid = {1, guids};
  // A list of no elements with a null pointer is still a property that exists: it must come back
  // with its own tag and a count of 0, not as an error.
  v[26].ulPropTag = at(PT_MV_LONG, 0x681A);
  v[26].Value.MVl = {0, nullptr};
  int64_t id = s.AddMessage(v);

  MapiPtr<IMessage> m;
  ASSERT_EQ(OpenMessageObject(s.db, id, true, m.put()), S_OK);
  // SPropTagArray is declared with a short trailing array, so the room for 27 tags comes from a
  // byte buffer of the computed size. The buffer must outlive tags.
  std::vector<BYTE> tagBuf(CbNewSPropTagArray(v.size()));
  auto* tags = reinterpret_cast<SPropTagArray*>(tagBuf.data());
  tags->cValues = static_cast<ULONG>(v.size());
  for (size_t i = 0; i < v.size(); ++i) tags->aulPropTag[i] = v[i].ulPropTag;
  ULONG n = 0;
  LPSPropValue got = nullptr;
  // S_OK, as opposed to MAPI_W_ERRORS_RETURNED, already says that none of the 27 tags failed.
  ASSERT_EQ(m->GetProps(tags, 0, &n, &got), S_OK);
  ASSERT_EQ(n, v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    ULONG type = PROP_TYPE(v[i].ulPropTag);
    // Stops the test on a mismatch, because the tag decides which member of the value union may be
    // read. A PT_ERROR value compared as a string would follow a bad pointer.
    ASSERT_EQ(got[i].ulPropTag, v[i].ulPropTag) << std::hex << v[i].ulPropTag;
    if (IsMultiValued(type)) {
      // The counts have to match before the loop, which takes elements of got[i] up to the count
      // of v[i]. For the empty list in v[26] this is the whole comparison.
      ASSERT_EQ(MultiValueCount(got[i]), MultiValueCount(v[i])) << std::hex << v[i].ulPropTag;
      for (ULONG k = 0; k < MultiValueCount(v[i]); ++k) {
        SPropValue a = MultiValueElement(got[i], k);
        SPropValue b = MultiValueElement(v[i], k);
        EXPECT_EQ(CompareScalars(ScalarType(type), a, b, true), 0)
            << std::hex << v[i].ulPropTag << " #" << k;
      }
    } else {
      EXPECT_EQ(CompareScalars(type, got[i], v[i], true), 0) << std::hex << v[i].ulPropTag;
    }
  }
  // A text that looks like a number stays text.
  EXPECT_STREQ(got[9].Value.lpszA, "0123");
  MAPIFreeBuffer(got);

  // The third tag was not set on the message. DeleteProps still returns S_OK and deletes the other
  // two; the failure appears as a single problem entry whose ulIndex is the tag's position in the
  // request, 2.
  SizedSPropTagArray(3, del) = {3, {v[1].ulPropTag, v[22].ulPropTag, PROP_TAG(PT_LONG, 0x6FFF)}};
  LPSPropProblemArray problems = nullptr;
  ASSERT_EQ(m->DeleteProps(reinterpret_cast<LPSPropTagArray>(&del), &problems), S_OK);
  ASSERT_NE(problems, nullptr);
  ASSERT_EQ(problems->cProblem, 1u);
  EXPECT_EQ(problems->aProblem[0].ulIndex, 2u);
  EXPECT_EQ(problems->aProblem[0].scode, MAPI_E_NOT_FOUND);
  MAPIFreeBuffer(problems);
  ASSERT_EQ(m->SaveChanges(0), S_OK);
  // Dropping the object and opening the message again makes the reads below come from the store
  // and not from changes held by the old object.
  m = MapiPtr<IMessage>();
  ASSERT_EQ(OpenMessageObject(s.db, id, false, m.put()), S_OK);
  LPSPropValue one = nullptr;
  EXPECT_EQ(HrGetOneProp(m.get(), v[1].ulPropTag, &one), MAPI_E_NOT_FOUND);
  EXPECT_EQ(HrGetOneProp(m.get(), v[22].ulPropTag, &one), MAPI_E_NOT_FOUND);
  // A property that was not deleted must survive the save that removed its neighbours.
  ASSERT_EQ(HrGetOneProp(m.get(), v[0].ulPropTag, &one), S_OK);
  EXPECT_EQ(one->Value.i, -5);
  MAPIFreeBuffer(one);
  EXPECT_EQ(s.db->Check(), S_OK);
}

// A draft released without SaveChanges must leave nothing behind, and associated messages must
// count apart from normal ones.
TEST(Store, AnUnsavedMessageIsNeverSeenAndAssociatedOnesStayApart) {
  ProviderTestStore s;
  {
    MapiPtr<IMessage> m;
    ASSERT_EQ(s.folder->CreateMessage(nullptr, 0, m.put()), S_OK);
    SPropValue subject = Text(PR_SUBJECT_A, "draft");
    ASSERT_EQ(m->SetProps(1, &subject, nullptr), S_OK);
    // Counted while the draft is still open; the count after the block repeats the check once it
    // has been released.
    EXPECT_EQ(ContentCount(s.folder.get(), 0), 0u);
  }
  EXPECT_EQ(ContentCount(s.folder.get(), 0), 0u);
  // Asks the table of messages directly, since a row that the contents table merely hid would pass
  // the two counts above.
  Statement count = s.db->db().Prepare("SELECT count(*) FROM messages");
  ASSERT_EQ(count.Step(), SQLITE_ROW);
  EXPECT_EQ(count.Int(0), 0);

  s.AddMessage({Text(PR_SUBJECT_A, "normal")});
  // The final true makes the message an associated one, so it belongs to the second count below
  // and not to the first.
  s.AddMessage({Text(PR_SUBJECT_A, "hidden 1"), Text(PR_MESSAGE_CLASS_A, "IPM.X")}, {}, true);
  s.AddMessage({Text(PR_SUBJECT_A, "hidden 2")}, {}, true);
  EXPECT_EQ(ContentCount(s.folder.get(), 0), 1u);
  EXPECT_EQ(ContentCount(s.folder.get(), MAPI_ASSOCIATED), 2u);
  LPSPropValue flags = nullptr;
  MapiPtr<IMAPITable> hidden;
  ASSERT_EQ(s.folder->GetContentsTable(MAPI_ASSOCIATED, hidden.put()), S_OK);
  // Neither message was given flags here. The result shows the read and unsent bits of a new
  // message, with the associated bit added from the way it was created.
  EXPECT_EQ(testing::ReadLongColumn(hidden.get(), PR_MESSAGE_FLAGS),
            (std::vector<LONG>{MSGFLAG_READ | MSGFLAG_UNSENT | MSGFLAG_ASSOCIATED,
                               MSGFLAG_READ | MSGFLAG_UNSENT | MSGFLAG_ASSOCIATED}));
  // The folder's own count leaves associated messages out: 1 here, although the folder holds
  // three.
  ASSERT_EQ(HrGetOneProp(s.folder.get(), PR_CONTENT_COUNT, &flags), S_OK);
  EXPECT_EQ(flags->Value.l, 1);
  MAPIFreeBuffer(flags);
  EXPECT_EQ(s.db->Check(), S_OK);
}

// Names are mapped to identifiers from 0x8000 upward, in the order in which each store first sees
// them. The same name can therefore have different identifiers in two stores, and a tag must not
// be carried from one to the other.
TEST(Store, NamedPropertiesBelongToTheirStore) {
  ProviderTestStore a("A"), b("B");
  WCHAR first[] = {u'F', u'i', u'r', u's', u't', 0};
  WCHAR second[] = {u'S', u'e', u'c', 0};
  WCHAR firstLower[] = {u'f', u'i', u'r', u's', u't', 0};
  GUID set = PS_PUBLIC_STRINGS;
  MAPINAMEID n1{&set, MNID_STRING, {}}, n2{&set, MNID_STRING, {}}, n3{&set, MNID_ID, {}},
      n4{&set, MNID_STRING, {}};
  n1.Kind.lpwstrName = first;
  n2.Kind.lpwstrName = second;
  // This number is itself the name, not a property identifier. It looks like one, but store A maps
  // it to 0x8002 further down.
  n3.Kind.lID = 0x8501;
  n4.Kind.lpwstrName = firstLower;
  LPMAPINAMEID names[] = {&n1, &n2, &n3, &n4};
  // Copies the tags into a vector so that the returned array can be freed here and the results
  // compared by value.
  auto ids = [](IMAPIProp* p, ULONG count, LPMAPINAMEID* list, ULONG flags, HRESULT want) {
    LPSPropTagArray tags = nullptr;
    EXPECT_EQ(p->GetIDsFromNames(count, list, flags, &tags), want);
    std::vector<ULONG> out(tags->aulPropTag, tags->aulPropTag + tags->cValues);
    MAPIFreeBuffer(tags);
    return out;
  };
  // Unknown without create: an error tag with identifier 0, and a warning.
  EXPECT_EQ(ids(a.folder.get(), 1, names, 0, MAPI_W_ERRORS_RETURNED),
            std::vector<ULONG>{PROP_TAG(PT_ERROR, 0)});
  // The tags come back with type 0, PT_UNSPECIFIED: 0x80010000 is identifier 0x8001 without a
  // type. A caller has to add the type before using the tag to store a value.
  EXPECT_EQ(ids(a.folder.get(), 2, names, MAPI_CREATE, S_OK),
            (std::vector<ULONG>{0x80000000, 0x80010000}));
  // Store B numbers its own names from the start; B's first name is A's second.
  EXPECT_EQ(ids(b.store.get(), 1, &names[1], MAPI_CREATE, S_OK), std::vector<ULONG>{0x80000000});
  // Known names come back the same on any object of the store; names are exact, case included.
  EXPECT_EQ(
      ids(a.store.get(), 4, names, 0, MAPI_W_ERRORS_RETURNED),
      (std::vector<ULONG>{0x80000000, 0x80010000, PROP_TAG(PT_ERROR, 0), PROP_TAG(PT_ERROR, 0)}));
  // The lower-case spelling gets 0x8003 of its own instead of the 0x8000 that belongs to the
  // capitalised one.
  EXPECT_EQ(ids(a.folder.get(), 2, &names[2], MAPI_CREATE, S_OK),
            (std::vector<ULONG>{0x80020000, 0x80030000}));

  // And back: ids to names.
  SizedSPropTagArray(2, want) = {2, {PROP_TAG(PT_LONG, 0x8002), PROP_TAG(PT_LONG, 0x8009)}};
  // GetNamesFromIDs takes the address of the array pointer, so a real pointer variable is needed.
  LPSPropTagArray tags = reinterpret_cast<LPSPropTagArray>(&want);
  ULONG count = 0;
  LPMAPINAMEID* out = nullptr;
  ASSERT_EQ(a.folder->GetNamesFromIDs(&tags, nullptr, 0, &count, &out), MAPI_W_ERRORS_RETURNED);
  ASSERT_EQ(count, 2u);
  ASSERT_NE(out[0], nullptr);
  EXPECT_EQ(out[0]->ulKind, static_cast<ULONG>(MNID_ID));
  EXPECT_EQ(out[0]->Kind.lID, 0x8501);
  EXPECT_TRUE(*out[0]->lpguid == PS_PUBLIC_STRINGS);
  EXPECT_EQ(out[1], nullptr);
  // The names out points to belong to the same allocation and go with it.
  MAPIFreeBuffer(out);
}

// Each size is written through a stream to a new message, saved, and then read through another
// message object both as a stream and as a plain property.
TEST(Store, PropertyStreamsOfEverySizeRoundTrip) {
  for (size_t size : {size_t{0}, size_t{4096}, size_t{8192}, size_t{70000}}) {
    ProviderTestStore s;
    std::string data(size, '\0');
    // The pattern repeats every 26 bytes and a piece is 3000 bytes, which is 10 more than a
    // multiple of 26. A piece that was lost or repeated would shift the letters after it and show
    // up in the comparison.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 26);
    int64_t id = 0;
    {
      MapiPtr<IMessage> m;
      ASSERT_EQ(s.folder->CreateMessage(nullptr, 0, m.put()), S_OK);
      MapiPtr<IUnknown> unk;
      ASSERT_EQ(m->OpenProperty(PR_BODY_A, &IID_IStream, STGM_CREATE | STGM_WRITE,
                                MAPI_CREATE | MAPI_MODIFY, unk.put()),
                S_OK);
      auto* stream = static_cast<IStream*>(unk.get());
      // Written in uneven pieces.
      for (size_t at = 0; at < size; at += 3000) {
        ULONG put = 0;
        ULONG piece = static_cast<ULONG>(std::min<size_t>(3000, size - at));
        ASSERT_EQ(stream->Write(data.data() + at, piece, &put), S_OK);
        EXPECT_EQ(put, piece);
      }
      ASSERT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
      // The stream is released before the message is saved. Committing the stream is not enough by
      // itself, since a new message enters the store with SaveChanges.
      unk = MapiPtr<IUnknown>();
      ASSERT_EQ(m->SaveChanges(0), S_OK);
      LPSPropValue e = nullptr;
      ASSERT_EQ(HrGetOneProp(m.get(), PR_ENTRYID, &e), S_OK);
      // The last eight bytes of a message's entry identifier are its row id in the machine's byte
      // order, which is the form OpenMessageObject takes.
      std::memcpy(&id, e->Value.bin.lpb + e->Value.bin.cb - 8, 8);
      MAPIFreeBuffer(e);
    }
    MapiPtr<IMessage> m;
    ASSERT_EQ(OpenMessageObject(s.db, id, false, m.put()), S_OK);
    MapiPtr<IUnknown> unk;
    // Opened without any create flag, so size 0 succeeds here just if the empty value was really
    // stored.
    ASSERT_EQ(m->OpenProperty(PR_BODY_A, &IID_IStream, 0, 0, unk.put()), S_OK) << size;
    auto* stream = static_cast<IStream*>(unk.get());
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, size);
    std::string back;
    char buf[1000];
    ULONG got = 0;
    // The end shows as S_OK with zero bytes read, so the loop watches got and not the return code.
    // For 4096 bytes the reads give 1000 four times, then 96, then 0.
    do {
      ASSERT_EQ(stream->Read(buf, sizeof(buf), &got), S_OK);
      back.append(buf, got);
    } while (got > 0);
    EXPECT_EQ(back, data) << size;
    // Seeking with 64-bit positions, from the end.
    LARGE_INTEGER move;
    // One byte back from the end is size - 1. In an empty stream that would be before the start,
    // which must be refused and not wrapped to a huge unsigned position.
    move.QuadPart = -1;
    ULARGE_INTEGER pos{};
    if (size == 0) {
      EXPECT_EQ(stream->Seek(move, STREAM_SEEK_END, &pos), STG_E_INVALIDFUNCTION);
    } else {
      ASSERT_EQ(stream->Seek(move, STREAM_SEEK_END, &pos), S_OK);
      EXPECT_EQ(pos.QuadPart, size - 1);
    }
    // The same value through GetProps.
    LPSPropValue body = nullptr;
    // Even the 70000-byte value comes back whole from GetProps. The empty value is left to the
    // stream checks above.
    if (size) {
      ASSERT_EQ(HrGetOneProp(m.get(), PR_BODY_A, &body), S_OK);
      EXPECT_EQ(std::string(body->Value.lpszA), data);
      MAPIFreeBuffer(body);
    }
    // A read-only message refuses a writable stream.
    EXPECT_EQ(m->OpenProperty(PR_BODY_A, &IID_IStream, STGM_WRITE, MAPI_MODIFY, unk.put()),
              MAPI_E_NO_ACCESS);
    EXPECT_EQ(s.db->Check(), S_OK);
  }
}

TEST(Store, RecipientsAndAttachmentsMakeTheComputedProperties) {
  ProviderTestStore s;
  // One recipient below spells this address ME@HERE, so PR_MESSAGE_TO_ME comes out true only if
  // the comparison ignores case.
  s.db->set_identityAddress("me@here");
  MapiPtr<IMessage> m;
  ASSERT_EQ(s.folder->CreateMessage(nullptr, 0, m.put()), S_OK);
  std::vector<std::vector<SPropValue>> recips = {
      {Text(PR_DISPLAY_NAME_A, "Ann"), Long(PR_RECIPIENT_TYPE, MAPI_TO),
       Text(PR_EMAIL_ADDRESS_A, "ann@x")},
      {Text(PR_DISPLAY_NAME_A, "Me"), Long(PR_RECIPIENT_TYPE, MAPI_TO),
       Text(PR_EMAIL_ADDRESS_A, "ME@HERE")},
      {Text(PR_DISPLAY_NAME_A, "Cy"), Long(PR_RECIPIENT_TYPE, MAPI_CC),
       Text(PR_EMAIL_ADDRESS_A, "cy@x")},
  };
  // The entries of the list point into recips, which keeps ownership of the values and must stay
  // alive until ModifyRecipients returns.
  std::vector<BYTE> buf(CbNewADRLIST(3));
  auto* list = reinterpret_cast<ADRLIST*>(buf.data());
  list->cEntries = 3;
  for (size_t i = 0; i < 3; ++i)
    list->aEntries[i] = {0, static_cast<ULONG>(recips[i].size()), recips[i].data()};
  ASSERT_EQ(m->ModifyRecipients(MODRECIP_ADD, list), S_OK);
  // Remove the CC recipient by its row id (2).
  SPropValue rowId = Long(PR_ROWID, 2);
  ADRLIST remove{1, {{0, 1, &rowId}}};
  ASSERT_EQ(m->ModifyRecipients(MODRECIP_REMOVE, &remove), S_OK);

  ULONG num = 99;
  MapiPtr<IAttach> a;
  ASSERT_EQ(m->CreateAttach(nullptr, 0, &num, a.put()), S_OK);
  EXPECT_EQ(num, 0u);
  std::vector<BYTE> data(10000, 7);
  SPropValue av[2] = {Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE),
                      testing::Binary(PR_ATTACH_DATA_BIN, data)};
  ASSERT_EQ(a->SetProps(2, av, nullptr), S_OK);
  // The attachment is saved into its message first and the message into the store afterwards. In
  // the other order the message would be saved without it.
  ASSERT_EQ(a->SaveChanges(0), S_OK);
  a = MapiPtr<IAttach>();
  // KEEP_OPEN_READWRITE leaves m usable for the reads below and for the deletion and second save
  // at the end.
  ASSERT_EQ(m->SaveChanges(KEEP_OPEN_READWRITE), S_OK);

  SizedSPropTagArray(6, tags) = {6,
                                 {PR_DISPLAY_TO_A, PR_DISPLAY_CC_A, PR_HASATTACH, PR_MESSAGE_FLAGS,
                                  PR_MESSAGE_TO_ME, PR_MESSAGE_CC_ME}};
  ULONG n = 0;
  LPSPropValue v = nullptr;
  ASSERT_EQ(m->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &n, &v), S_OK);
  // The names of the To recipients are joined with "; " in the order they were added. With Cy
  // removed the Cc text is empty but present, not an error.
  EXPECT_STREQ(v[0].Value.lpszA, "Ann; Me");
  EXPECT_STREQ(v[1].Value.lpszA, "");
  EXPECT_TRUE(v[2].Value.b);
  EXPECT_EQ(v[3].Value.ul, MSGFLAG_READ | MSGFLAG_UNSENT | MSGFLAG_HASATTACH);
  EXPECT_TRUE(v[4].Value.b);
  EXPECT_FALSE(v[5].Value.b);
  MAPIFreeBuffer(v);
  LPSPropValue size = nullptr;
  ASSERT_EQ(HrGetOneProp(m.get(), PR_MESSAGE_SIZE, &size), S_OK);
  // The attachment data alone is 10000 bytes. The test asks for more than that without fixing the
  // exact figure, which also covers the other properties.
  EXPECT_GT(size->Value.ul, 10000u);
  MAPIFreeBuffer(size);

  // The contents table agrees with the message, and the attachment data reads back as a stream.
  MapiPtr<IMAPITable> t;
  ASSERT_EQ(s.folder->GetContentsTable(0, t.put()), S_OK);
  SizedSPropTagArray(3, cols) = {3, {PR_DISPLAY_TO_A, PR_MESSAGE_TO_ME, PR_HASATTACH}};
  ASSERT_EQ(t->SetColumns(reinterpret_cast<LPSPropTagArray>(&cols), 0), S_OK);
  LPSRowSet rows = nullptr;
  ASSERT_EQ(t->QueryRows(10, 0, &rows), S_OK);
  ASSERT_EQ(rows->cRows, 1u);
  EXPECT_STREQ(rows->aRow[0].lpProps[0].Value.lpszA, "Ann; Me");
  EXPECT_TRUE(rows->aRow[0].lpProps[1].Value.b);
  EXPECT_TRUE(rows->aRow[0].lpProps[2].Value.b);
  FreeProws(rows);
  ASSERT_EQ(m->OpenAttach(0, nullptr, 0, a.put()), S_OK);
  MapiPtr<IUnknown> unk;
  ASSERT_EQ(a->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0, unk.put()), S_OK);
  // Twice the size of the data, so got shows where the attachment really ends. The buffer starts
  // as zeros, so the 7 at index 9999 proves that the last byte arrived.
  std::vector<BYTE> back(20000);
  ULONG got = 0;
  ASSERT_EQ(static_cast<IStream*>(unk.get())->Read(back.data(), 20000, &got), S_OK);
  EXPECT_EQ(got, 10000u);
  EXPECT_EQ(back[9999], 7);

  // Deleting the attachment clears the flag on the next save.
  unk = MapiPtr<IUnknown>();
  a = MapiPtr<IAttach>();
  ASSERT_EQ(m->DeleteAttach(0, 0, nullptr, 0), S_OK);
  ASSERT_EQ(m->SaveChanges(0), S_OK);
  LPSPropValue has = nullptr;
  ASSERT_EQ(HrGetOneProp(m.get(), PR_HASATTACH, &has), S_OK);
  EXPECT_FALSE(has->Value.b);
  MAPIFreeBuffer(has);
  EXPECT_EQ(s.db->Check(), S_OK);
}

TEST(Store, ReadFlagChangesAtOnceAndCountsUnread) {
  ProviderTestStore s;
  // Flags can be given before the first save. 0 leaves out MSGFLAG_READ, so the message starts as
  // unread and the folder's unread count is 1.
  SPropValue flags = Long(PR_MESSAGE_FLAGS, 0);
  int64_t id = s.AddMessage({flags});
  MapiPtr<IMessage> m;
  ASSERT_EQ(OpenMessageObject(s.db, id, true, m.put()), S_OK);
  LPSPropValue unread = nullptr;
  ASSERT_EQ(HrGetOneProp(s.folder.get(), PR_CONTENT_UNREAD, &unread), S_OK);
  EXPECT_EQ(unread->Value.l, 1);
  MAPIFreeBuffer(unread);
  // No SaveChanges follows, yet the folder's unread count must already have dropped to 0.
  ASSERT_EQ(m->SetReadFlag(0), S_OK);
  ASSERT_EQ(HrGetOneProp(s.folder.get(), PR_CONTENT_UNREAD, &unread), S_OK);
  EXPECT_EQ(unread->Value.l, 0);
  MAPIFreeBuffer(unread);
  // Flags of a saved message are the store's.
  LPSPropProblemArray problems = nullptr;
  // The call itself succeeds; the refusal sits in the problem array. A caller that passes no array
  // would not learn of it.
  ASSERT_EQ(m->SetProps(1, &flags, &problems), S_OK);
  ASSERT_NE(problems, nullptr);
  EXPECT_EQ(problems->aProblem[0].scode, MAPI_E_COMPUTED);
  MAPIFreeBuffer(problems);
  EXPECT_EQ(s.db->Check(), S_OK);
}

TEST(Store, EntryIdentifiersCompareByObjectNotByFlags) {
  ProviderTestStore s;
  int64_t id = s.AddMessage({Text(PR_SUBJECT_A, "x")});
  auto a = MakeObjectEntryId(EntryKind::kMessage, s.db->guid(), id);
  auto b = a;
  b[0] = 0x80;  // flag bytes do not take part
  // This test adds no message with the next id, and the answer is still a plain FALSE: comparing
  // needs well-formed identifiers, not existing objects.
  auto c = MakeObjectEntryId(EntryKind::kMessage, s.db->guid(), id + 1);
  // 9 is neither TRUE nor FALSE, so an answer that was not written would fail the check.
  ULONG same = 9;
  ASSERT_EQ(s.store->CompareEntryIDs(
                static_cast<ULONG>(a.size()), reinterpret_cast<LPENTRYID>(a.data()),
                static_cast<ULONG>(b.size()), reinterpret_cast<LPENTRYID>(b.data()), 0, &same),
            S_OK);
  EXPECT_EQ(same, static_cast<ULONG>(TRUE));
  ASSERT_EQ(s.store->CompareEntryIDs(
                static_cast<ULONG>(a.size()), reinterpret_cast<LPENTRYID>(a.data()),
                static_cast<ULONG>(c.size()), reinterpret_cast<LPENTRYID>(c.data()), 0, &same),
            S_OK);
  EXPECT_EQ(same, static_cast<ULONG>(FALSE));
  // Three bytes cannot hold an identifier of this store, which is an error and not a mere
  // difference.
  BYTE junk[3] = {1, 2, 3};
  EXPECT_EQ(
      s.store->CompareEntryIDs(3, reinterpret_cast<LPENTRYID>(junk), static_cast<ULONG>(a.size()),
                               reinterpret_cast<LPENTRYID>(a.data()), 0, &same),
      MAPI_E_UNKNOWN_ENTRYID);
}

// A store written before the sender's address became a hot column is brought up to date when it
// opens: the column is filled from the property rows, the consistency check holds, and
// restrictions on the address see it.  A schema newer than this provider's is still refused.
TEST(Store, AStoreOfTheFirstSchemaGainsTheSenderAddressColumn) {
  testing::ProviderTestStore s;
  std::string longAddress(5000, 'a');
  longAddress += "@example.org";
  s.AddMessage({Text(PR_SENT_REPRESENTING_EMAIL_ADDRESS_A, "Ann@Example.org")});
  s.AddMessage({Text(PR_SENT_REPRESENTING_EMAIL_ADDRESS_A, longAddress.c_str())});
  // Has no sender address, so its column must stay NULL after the upgrade.
  s.AddMessage({Long(PR_IMPORTANCE, 1)});
  std::string path = s.path;
  // The folder, the store and the database are all released before the file is altered through a
  // separate connection, so no open object holds the old schema.
  s.folder.reset();
  s.store.reset();
  s.db.reset();
  {
    Database d;
    ASSERT_EQ(d.Open(path, false), S_OK);
    // Takes the file back to the first schema by dropping the column and setting both records of
    // the version, the meta row and user_version, to 1.
    ASSERT_EQ(d.Exec("ALTER TABLE messages DROP COLUMN sender_email;"
                     "UPDATE meta SET value = 1 WHERE key = 'schema_version';"
                     "PRAGMA user_version = 1;"),
              S_OK);
  }

  std::shared_ptr<StoreDb> db;
  ASSERT_EQ(StoreDb::Open(path, &db), S_OK);
  EXPECT_EQ(db->Check(), S_OK);
  Statement copies = db->db().Prepare("SELECT count(sender_email) FROM messages");
  ASSERT_EQ(copies.Step(), SQLITE_ROW);
  // count(column) skips NULL, so three messages give 2: the short address and the one of 5012
  // characters.
  EXPECT_EQ(copies.Int(0), 2);
  MapiPtr<IMAPIFolder> folder;
  {
    MapiPtr<IMsgStore> store;
    // The store object ends with this block, while the folder goes on working because it was
    // opened on the shared db.
    ASSERT_EQ(CreateStoreObject(db, true, store.put()), S_OK);
    ASSERT_EQ(OpenFolderObject(db, db->ipmSubtree(), true, folder.put()), S_OK);
  }
  MapiPtr<IMAPITable> table;
  ASSERT_EQ(folder->GetContentsTable(0, table.put()), S_OK);
  SPropValue ann = Text(PR_SENT_REPRESENTING_EMAIL_ADDRESS_A, "ann@example.org");
  SRestriction equal{};
  equal.rt = RES_PROPERTY;
  equal.res.resProperty = {RELOP_EQ, PR_SENT_REPRESENTING_EMAIL_ADDRESS_A, &ann};
  ASSERT_EQ(table->Restrict(&equal, 0), S_OK);
  ULONG rows = 0;
  EXPECT_EQ(table->GetRowCount(0, &rows), S_OK);
  EXPECT_EQ(rows, 1u) << "the store compares the address without regard to case";
  table.reset();
  folder.reset();
  db.reset();

  {
    Database d;
    ASSERT_EQ(d.Open(path, false), S_OK);
    // Nothing but the version number changes in a file that opened a moment ago, so the refusal
    // below can come from that number alone.
    ASSERT_EQ(d.Exec("PRAGMA user_version = 3;"), S_OK);
  }
  EXPECT_EQ(StoreDb::Open(path, &db), MAPI_E_CORRUPT_STORE);
}

}  // namespace
}  // namespace qv::mapi

namespace qv::mapi {
namespace {

// Messages saved between QvBeginBulk and QvEndBulk stand or fall together: FALSE discards them
// although each was saved on its own, and TRUE keeps them.
TEST(Store, BulkModeCommitsOrRollsBackEverySaveTogether) {
  testing::ProviderTestStore s;
  ASSERT_EQ(QvBeginBulk(s.store.get()), S_OK);
  // Bulk mode does not nest. The refused second call must leave the first one in force, as the
  // rollback below depends on it.
  EXPECT_EQ(QvBeginBulk(s.store.get()), MAPI_E_BUSY);
  for (int i = 0; i < 5; ++i) s.AddMessage({testing::Long(PR_IMPORTANCE, i)});
  ASSERT_EQ(QvEndBulk(s.store.get(), FALSE), S_OK);
  EXPECT_EQ(ContentCount(s.folder.get(), 0), 0u);
  ASSERT_EQ(QvBeginBulk(s.store.get()), S_OK);
  for (int i = 0; i < 7; ++i) s.AddMessage({testing::Long(PR_IMPORTANCE, i)});
  // An associated message takes part in the same commit as the seven normal ones.
  s.AddMessage({testing::Long(PR_IMPORTANCE, 9)}, {}, true);
  ASSERT_EQ(QvEndBulk(s.store.get(), TRUE), S_OK);
  EXPECT_EQ(ContentCount(s.folder.get(), 0), 7u);
  EXPECT_EQ(ContentCount(s.folder.get(), MAPI_ASSOCIATED), 1u);
  EXPECT_EQ(s.db->Check(), S_OK);
  // The bulk has already ended, so there is nothing left to close.
  EXPECT_EQ(QvEndBulk(s.store.get(), TRUE), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(QvBeginBulk(nullptr), MAPI_E_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qv::mapi
