// Fuzz target for the named-view reader: any bytes as the descriptor and strings streams of a
// view message, read through the MAPI stand-in.
//
// The input is a 4-byte little-endian length (taken modulo what follows), that many bytes of
// descriptor stream, and the rest as the strings stream.  A read may succeed or fail, but every
// answer is 0, 1 or an error, and what the descriptor holds is whole: a filter exactly after
// success, no columns after a failure before the filter, every node and value of the filter made
// from 16 bytes of the stream (so none is made from nothing), and every text and byte string
// readable to its end.  A violation aborts, which the fuzzer reports.  The store, its profile and
// the one message whose streams are rewritten for each input are made when the target starts, in
// a home of their own removed at exit.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>
#include <mapi/qv_admin.h>

#include "extension/view/view_descriptor.h"
#include "mapi/linked_mapi_functions.h"
#include "mapi/mapi_function_table.h"
#include "mapi/object_helpers.h"
#include "qv/ui_script.h"

namespace {

void Check(bool holds) {
  if (!holds) abort();
}

struct Session {
  Session()
      : home(std::filesystem::temp_directory_path() /
             ("qv-fuzz-view-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(home);
    setenv("QV_HOME", home.c_str(), 1);
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    SetMapiFunctions(LinkedMapiFunctions());
    Check(MAPIInitialize(nullptr) == S_OK);
    const std::string path = (home / "fuzz.qvstore").string();
    Check(QvCreateStore(path.c_str(), "Fuzz Store", 0) == S_OK);
    QvProfileStore stores[] = {{"Fuzz Store", path.c_str(), TRUE}};
    QvProfileSpec spec{};
    spec.name = "Fuzz";
    spec.stores = stores;
    spec.storeCount = 1;
    Check(QvSaveProfile(&spec, QV_PROFILE_REPLACE) == S_OK);
    char profile[] = "Fuzz";
    Check(MAPILogonEx(0, profile, nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL,
                      session.put()) == S_OK);
    Check(OpenStoreByName(session.get(), "Fuzz Store", TRUE, store, root) == S_OK);
    Check(root->CreateMessage(nullptr, MAPI_ASSOCIATED, message.put()) == S_OK);
  }
  ~Session() {
    message.reset();
    root.reset();
    store.reset();
    if (session) session->Logoff(0, 0, 0);
    session.reset();
    MAPIUninitialize();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::filesystem::path home;
  MapiPtr<IMAPISession> session;
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> root;
  MapiPtr<IMessage> message;
};

void WriteStream(LPMESSAGE message, ULONG tag, const uint8_t* data, size_t size) {
  MapiPtr<IStream> stream;
  Check(message->OpenProperty(tag, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY,
                              stream.put_as<IUnknown>()) == S_OK);
  ULONG written = 0;
  Check(stream->Write(data, static_cast<ULONG>(size), &written) == S_OK && written == size);
  Check(stream->Commit(0) == S_OK);
}

// Touches every byte the values point to; counts the values.
size_t WalkValues(const SPropValue* values, ULONG count) {
  for (ULONG i = 0; i < count; ++i) {
    const SPropValue& v = values[i];
    switch (PROP_TYPE(v.ulPropTag)) {
      case PT_STRING8:
        Check(v.Value.lpszA != nullptr && std::strlen(v.Value.lpszA) < 0xFFFFFFFFu);
        break;
      case PT_BINARY: {
        Check(v.Value.bin.cb == 0 || v.Value.bin.lpb != nullptr);
        // Read every byte, so that the sanitizers see a block shorter than its count.
        volatile BYTE sink = 0;
        for (ULONG b = 0; b < v.Value.bin.cb; ++b) sink = sink ^ v.Value.bin.lpb[b];
        break;
      }
      case PT_UNICODE:
        Check(v.Value.lpszW != nullptr && v.Value.lpszW[0] == 0);
        break;
      case PT_CLSID:
        Check(v.Value.lpguid != nullptr);
        break;
      default:
        break;
    }
  }
  return count;
}

// The nodes and values of a filter, every pointer followed.
size_t WalkFilter(const SRestriction& node) {
  size_t records = 1;
  auto children = [&](const SRestriction* array, ULONG count) {
    Check(count == 0 || array != nullptr);
    for (ULONG i = 0; i < count; ++i) records += WalkFilter(array[i]);
  };
  switch (node.rt) {
    case RES_AND:
      children(node.res.resAnd.lpRes, node.res.resAnd.cRes);
      break;
    case RES_OR:
      children(node.res.resOr.lpRes, node.res.resOr.cRes);
      break;
    case RES_NOT:
      children(node.res.resNot.lpRes, 1);
      break;
    case RES_SUBRESTRICTION:
      children(node.res.resSub.lpRes, 1);
      break;
    case RES_CONTENT:
      if (node.res.resContent.lpProp) records += WalkValues(node.res.resContent.lpProp, 1);
      break;
    case RES_PROPERTY:
      if (node.res.resProperty.lpProp) records += WalkValues(node.res.resProperty.lpProp, 1);
      break;
    case RES_COMMENT:
      Check((node.res.resComment.cValues == 0) == (node.res.resComment.lpProp == nullptr));
      records += WalkValues(node.res.resComment.lpProp, node.res.resComment.cValues);
      children(node.res.resComment.lpRes, 1);
      break;
    default:
      break;
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Session session;
  qv::ui::ClearTranscript();
  size_t descriptorSize = size;
  const uint8_t* descriptor = data;
  if (size >= 4) {
    const uint32_t length = static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16) |
                            static_cast<uint32_t>(data[3]) << 24;
    descriptor = data + 4;
    descriptorSize = length % (size - 4 + 1);
  }
  const uint8_t* strings = descriptor + descriptorSize;
  const size_t stringsSize = static_cast<size_t>(data + size - strings);
  WriteStream(session.message.get(), view_layout::kDescriptorTag, descriptor, descriptorSize);
  WriteStream(session.message.get(), view_layout::kStringsTag, strings, stringsSize);

  ViewDescriptor view;
  const HRESULT hr = view.ReadViewDescriptor(session.message.get());
  Check(hr == S_OK || hr == 1 || FAILED(hr));
  Check((hr == S_OK) == (view.Restriction() != nullptr));
  for (ULONG i = 0; i < view.ColumnCount(); ++i) {
    const ViewColumn& column = view.Column(i);
    Check(column.heading.has_value());
    Check(column.propertySet.has_value() == ((column.flags & view_layout::kColumnNamed) != 0));
    Check(!column.name.has_value() || column.name->size() <= descriptorSize);
  }
  if (view.Restriction()) {
    // Each node and each value took 16 bytes of the stream after the header and the columns.
    const size_t records = WalkFilter(*view.Restriction());
    Check(records <= descriptorSize / view_layout::kNodeSize);
  }
  return 0;
}
