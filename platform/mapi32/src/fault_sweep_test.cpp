// Fault sweeps over a scenario that writes and reads a store: failing each hook point in turn
// (once, and from then on), and each allocation in turn, must end in success or an error
// answer, never a crash, and leave a store that passes the consistency check with no message
// half-written.
#include <gtest/gtest.h>

#include "mapi/qv_fault.h"
#include "testing/provider_test_store.h"

namespace qv::mapi {
namespace {

using testing::Long;
using testing::Text;

// Saves one message with a recipient and an attachment, then reads the folder back.
HRESULT Scenario(IMAPIFolder* folder) {
  MapiPtr<IMessage> m;
  if (HRESULT hr = folder->CreateMessage(nullptr, 0, m.put()); FAILED(hr)) return hr;
  SPropValue v[2] = {Text(PR_SUBJECT_A, "swept"), Long(PR_IMPORTANCE, 2)};
  if (HRESULT hr = m->SetProps(2, v, nullptr); FAILED(hr)) return hr;
  SPropValue r[2] = {Text(PR_DISPLAY_NAME_A, "Ann"), Long(PR_RECIPIENT_TYPE, MAPI_TO)};
  ADRLIST list{1, {{0, 2, r}}};
  if (HRESULT hr = m->ModifyRecipients(MODRECIP_ADD, &list); FAILED(hr)) return hr;
  ULONG num = 0;
  MapiPtr<IAttach> a;
  if (HRESULT hr = m->CreateAttach(nullptr, 0, &num, a.put()); FAILED(hr)) return hr;
  SPropValue method = Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE);
  if (HRESULT hr = a->SetProps(1, &method, nullptr); FAILED(hr)) return hr;
  if (HRESULT hr = a->SaveChanges(0); FAILED(hr)) return hr;
  if (HRESULT hr = m->SaveChanges(0); FAILED(hr)) return hr;
  MapiPtr<IMAPITable> t;
  if (HRESULT hr = folder->GetContentsTable(0, t.put()); FAILED(hr)) return hr;
  SRestriction exist{};
  exist.rt = RES_EXIST;
  exist.res.resExist.ulPropTag = PR_SUBJECT_A;
  if (HRESULT hr = t->Restrict(&exist, 0); FAILED(hr)) return hr;
  LPSRowSet rows = nullptr;
  if (HRESULT hr = t->QueryRows(10, 0, &rows); FAILED(hr)) return hr;
  FreeProws(rows);
  return S_OK;
}

// Every saved message is whole: it has its subject and its recipient.
void ExpectNothingHalfWritten(StoreDb& db) {
  Statement s = db.db().Prepare(
      "SELECT count(*) FROM messages m WHERE m.subject IS NULL OR m.display_to <> 'Ann' OR "
      "m.has_attach = 0");
  ASSERT_EQ(s.Step(), SQLITE_ROW);
  EXPECT_EQ(s.Int(0), 0);
}

TEST(FaultSweep, EveryHookPointFailingOnceOrFromThenOn) {
  ULONG points = 0;
  {
    testing::ProviderTestStore s;
    QvFaultReset();
    ASSERT_EQ(Scenario(s.folder.get()), S_OK);
    points = QvFaultCallCount("*");
  }
  ASSERT_GT(points, 5u);
  for (ULONG mode : {QV_FAULT_ONCE, QV_FAULT_FROM}) {
    for (ULONG n = 1; n <= points; ++n) {
      testing::ProviderTestStore s;
      QvFaultReset();
      ASSERT_EQ(QvFaultFailCall("*", n, MAPI_E_CALL_FAILED, mode), S_OK);
      HRESULT hr = Scenario(s.folder.get());
      QvFaultReset();
      EXPECT_TRUE(hr == S_OK || hr == MAPI_E_CALL_FAILED) << n << ": 0x" << std::hex << hr;
      EXPECT_EQ(s.db->Check(), S_OK) << n;
      ExpectNothingHalfWritten(*s.db);
    }
  }
}

TEST(FaultSweep, EveryAllocationFailing) {
  ULONG allocations = 0;
  {
    testing::ProviderTestStore s;
    QvFaultReset();
    ASSERT_EQ(Scenario(s.folder.get()), S_OK);
    allocations = QvFaultCallCount("MAPIAllocateBuffer") + QvFaultCallCount("MAPIAllocateMore");
  }
  ASSERT_GT(allocations, 5u);
  for (ULONG n = 1; n <= allocations; ++n) {
    testing::ProviderTestStore s;
    QvFaultReset();
    ASSERT_EQ(QvFaultFailAllocations(n, QV_FAULT_ONCE), S_OK);
    HRESULT hr = Scenario(s.folder.get());
    QvFaultReset();
    EXPECT_TRUE(hr == S_OK || hr == MAPI_E_NOT_ENOUGH_MEMORY) << n << ": 0x" << std::hex << hr;
    EXPECT_EQ(s.db->Check(), S_OK) << n;
    ExpectNothingHalfWritten(*s.db);
  }
}

}  // namespace
}  // namespace qv::mapi
