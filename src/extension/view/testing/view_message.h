// For the view tests: messages holding a named view's two streams, written either by the mail
// client's own view writer or as hand-made bytes.  The messages belong to the caller.
#pragma once

#include <gtest/gtest.h>
#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>

#include <string>

#include "extension/view/view_descriptor_layout.h"
#include "views/view_descriptor_writer.h"

namespace view_testing {

inline void WriteViewStream(LPMESSAGE message, ULONG tag, const std::string& bytes) {
  MapiPtr<IStream> stream;
  ASSERT_EQ(message->OpenProperty(tag, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY,
                                  stream.put_as<IUnknown>()),
            S_OK);
  ULONG written = 0;
  ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
  ASSERT_EQ(written, bytes.size());
  ASSERT_EQ(stream->Commit(0), S_OK);
}

// A saved message of `folder` (associated unless `createFlags` says otherwise) holding the two
// streams.
inline MapiPtr<IMessage> ViewMessage(LPMAPIFOLDER folder, const std::string& descriptor,
                                     const std::string& strings,
                                     ULONG createFlags = MAPI_ASSOCIATED) {
  MapiPtr<IMessage> message;
  EXPECT_EQ(folder->CreateMessage(nullptr, createFlags, message.put()), S_OK);
  if (!message) return message;
  WriteViewStream(message.get(), view_layout::kStringsTag, strings);
  WriteViewStream(message.get(), view_layout::kDescriptorTag, descriptor);
  EXPECT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  return message;
}

// The same for a view as the mail client writes it.
inline MapiPtr<IMessage> ViewMessage(LPMAPIFOLDER folder, const qv::mailclient::FolderView& view) {
  qv::mailclient::ViewStreams streams;
  EXPECT_EQ(qv::mailclient::WriteViewStreams(view, &streams), S_OK);
  return ViewMessage(folder, streams.descriptor, streams.strings);
}

// A column as the client keeps it, showing the field of that name.
inline qv::mailclient::ViewColumn ClientColumn(const char* heading, SHORT width,
                                               bool inCharacters = false, bool descending = false) {
  qv::mailclient::ViewColumn column;
  column.tag = PR_SUBJECT_A;
  column.heading = heading;
  column.width = width;
  column.width_in_characters = inCharacters;
  column.descending = descending;
  return column;
}

}  // namespace view_testing
