/*
 * Exercises the folder report operations end to end: templates are created in a store folder, then
 * read back as raw properties, by name, or as files extracted to the temporary directory. Errors
 * come from arming a fault on a numbered MAPI or file call just before the operation under test;
 * arming it earlier could let the setup consume it. Files in the temporary directory pile up
 * within a test, which is why later extractions get altered names. Templates that share a name are
 * told apart by their titles.
 */
#include "extension/catalogue/folder_reports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extension/catalogue/catalogue_test_support.h"

namespace {

using catalogue_testing::Bytes;
using catalogue_testing::CatalogueFixture;
using catalogue_testing::ProcessTempDir;
using catalogue_testing::ReadBytes;
using catalogue_testing::TranscriptOf;
using catalogue_testing::WriteBytes;

// Adds one folder under the store's root, which the tests fill and read, and helpers that look at
// a stored template from outside the operation that made it.
class FolderReports : public CatalogueFixture {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp only returns from that function; without this wrapper the
    // next lines would run on a root that may not have been opened.
    ASSERT_NO_FATAL_FAILURE(CatalogueFixture::SetUp());
    folder = MakeFolder(root.get(), "Inbox");
    ASSERT_TRUE(folder);
  }

  // Reports a failed open as a non-fatal failure and then returns an empty holder, because a fatal
  // assertion cannot be used in a function that returns a value. Callers test the holder before
  // using it.
  MapiPtr<IMessage> Open(const char* name) {
    MapiPtr<IMessage> message;
    EXPECT_EQ(OpenReportMessage(folder.get(), name, message), S_OK) << name;
    return message;
  }

  // Every property of the object, by tag.
  static std::map<ULONG, SPropValue> Properties(LPMAPIPROP object, MapiBuffer<SPropValue>& held) {
    ULONG count = 0;
    LPSPropValue values = nullptr;
    EXPECT_EQ(object->GetProps(nullptr, 0, &count, &values), S_OK);
    // The map copies the values but not the texts they point to, which live in this buffer. The
    // caller's holder must therefore outlive the map.
    held.reset(values);
    std::map<ULONG, SPropValue> byTag;
    for (ULONG i = 0; i < count; ++i) byTag[values[i].ulPropTag] = values[i];
    return byTag;
  }

  // Tells templates of one name apart. The answer is "(none)" both for a template without a title
  // and for one that could not be opened, though the latter also records a failure.
  std::string Title(const char* name) {
    std::optional<std::string> title, comments;
    MapiPtr<IMessage> message = Open(name);
    if (message) {
      EXPECT_EQ(ReadReportDescription(message.get(), title, comments), S_OK);
    }
    return title.value_or("(none)");
  }

  MapiPtr<IMAPIFolder> folder;
};

TEST_F(FolderReports, CreatedTemplateCarriesTheMessageAndAttachmentProperties) {
  std::string path = MakeReportFile("Temporary.rpt", 300);
  ASSERT_EQ(CreateReportMessage(folder.get(), "Weekly", path.c_str(), "By sender", "Every Monday"),
            S_OK);
  // The template goes into the folder's associated contents, so the ordinary count below stays at
  // zero and users do not see it among their messages.
  EXPECT_EQ(CountMessages(folder.get(), MAPI_ASSOCIATED), 1u);
  EXPECT_EQ(CountMessages(folder.get(), 0), 0u);

  MapiPtr<IMessage> message = Open("Weekly");
  ASSERT_TRUE(message);
  MapiBuffer<SPropValue> held;
  auto props = Properties(message.get(), held);
  // Looking up an absent tag inserts a zeroed value, and EXPECT_STREQ then reports its null text
  // as a mismatch instead of crashing.
  EXPECT_STREQ(props[PR_SUBJECT_A].Value.lpszA, "Temporary.rpt");
  EXPECT_STREQ(props[PR_MESSAGE_CLASS_A].Value.lpszA, "IPM.QUORVEL.REPORT.TEMPLATE");
  EXPECT_STREQ(props[PR_CONVERSATION_TOPIC_A].Value.lpszA, "Temporary.rpt");
  EXPECT_STREQ(props[PR_DISPLAY_NAME_A].Value.lpszA, "Weekly");
  EXPECT_STREQ(props[PR_COMMENT_A].Value.lpszA, "By sender");
  EXPECT_STREQ(props[PR_BODY_A].Value.lpszA, "Every Monday");
  EXPECT_EQ(props[PR_SENSITIVITY].Value.l, 0);
  EXPECT_EQ(props[PR_IMPORTANCE].Value.l, 1);
  // Presence is asserted first because two absent times would both read as zero and compare equal.
  ASSERT_EQ(props.count(PR_CLIENT_SUBMIT_TIME), 1u);
  EXPECT_EQ(props[PR_CLIENT_SUBMIT_TIME].Value.ft.dwLowDateTime,
            props[PR_MESSAGE_DELIVERY_TIME].Value.ft.dwLowDateTime);
  EXPECT_NE(props[PR_CLIENT_SUBMIT_TIME].Value.ft.dwHighDateTime, 0u);

  MapiPtr<IAttach> attachment;
  ASSERT_EQ(message->OpenAttach(0, nullptr, 0, attachment.put()), S_OK);
  MapiBuffer<SPropValue> heldAttach;
  auto attach = Properties(attachment.get(), heldAttach);
  EXPECT_STREQ(attach[PR_ATTACH_LONG_FILENAME_A].Value.lpszA, "Temporary.rpt");
  // The base name "Temporary" has nine characters and is cut to eight, while ".rpt" is kept whole.
  EXPECT_STREQ(attach[PR_ATTACH_FILENAME_A].Value.lpszA, "Temporar.rpt");
  // This is a fixed text, not the extension taken from the report file's name.
  EXPECT_STREQ(attach[PR_ATTACH_EXTENSION_A].Value.lpszA, "RPT");
  EXPECT_STREQ(attach[PR_DISPLAY_NAME_A].Value.lpszA, "Temporary.rpt");
  EXPECT_EQ(attach[PR_ATTACH_METHOD].Value.l, ATTACH_BY_VALUE);
}

TEST_F(FolderReports, EmptyTitleAndCommentsAreLeftOutAndReadAsNone) {
  std::string path = MakeReportFile("Tem1A2B.tmp", 10);
  // Both forms of "no text" must leave the properties out, as the creation code tests the pointer
  // and then its first character.
  for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(empty ? "empty texts" : "null texts");
    ASSERT_EQ(CreateReportMessage(folder.get(), "Bare", path.c_str(), empty, empty), S_OK);
    MapiPtr<IMessage> message = Open("Bare");
    ASSERT_TRUE(message);
    MapiBuffer<SPropValue> held;
    auto props = Properties(message.get(), held);
    EXPECT_EQ(props.count(PR_COMMENT_A), 0u);
    EXPECT_EQ(props.count(PR_BODY_A), 0u);
    // The stale values show that ReadReportDescription clears its out-arguments even when it finds
    // nothing to put in them.
    std::optional<std::string> title = "stale", comments = "stale";
    // GetProps reports a missing property as an entry with an error type under a warning code. The
    // warning passes the FAILED check and the entry fails the tag check, so the result is success
    // with no texts.
    EXPECT_EQ(ReadReportDescription(message.get(), title, comments), S_OK);
    EXPECT_FALSE(title);
    EXPECT_FALSE(comments);
    // Without this the second round would open the first round's template, since a lookup by name
    // takes the first match.
    ASSERT_EQ(DeleteReportMessage(folder.get(), "Bare"), S_OK);
  }
}

TEST_F(FolderReports, ListingTakesTemplateClassesInAnyCaseAndSkipsOtherMessages) {
  MakeTemplate(folder.get(), "Weekly");
  MakeAssociated(folder.get(), "Monthly", "ipm.quorvel.report.template");
  MakeAssociated(folder.get(), "Weekly view", "IPM.Folder.SavedView");
  // This class is only the beginning of the template class; the comparison ignores case but covers
  // the whole string.
  MakeAssociated(folder.get(), "Saved", "IPM.QUORVEL.REPORT");
  // A template without a display name has no text in the first column and is passed over, though
  // its class matches.
  MakeAssociated(folder.get(), nullptr, catalogue_testing::kTemplateClass);
  MakeAssociated(folder.get(), "Daily", "IPM.Quorvel.Report.Template");
  // An ordinary message is not part of the associated contents table, so the listing does not meet
  // it.
  MakeMessage(folder.get(), "Ordinary");
  // The names come in the table's order. "Monthly" and "Daily" count as entries although they have
  // no attachment, because listing looks at name and class alone.
  EXPECT_EQ(Names(folder.get()), (std::vector<std::string>{"Weekly", "Monthly", "Daily"}));
  std::vector<BYTE> entryId;
  EXPECT_EQ(FindReportEntry(folder.get(), "Monthly", entryId), S_OK);
  EXPECT_FALSE(entryId.empty());
}

TEST_F(FolderReports, AnotherClassWithAReportsNameIsNeitherListedNorFound) {
  MakeAssociated(folder.get(), "Weekly", "IPM.Folder.SavedView");
  EXPECT_TRUE(Names(folder.get()).empty());
  std::vector<BYTE> entryId;
  // The table was read to its end without error; the code is the lookup's starting value, kept
  // because no row matched.
  EXPECT_EQ(FindReportEntry(folder.get(), "Weekly", entryId), MAPI_E_NOT_FOUND);
  EXPECT_TRUE(entryId.empty());
}

TEST_F(FolderReports, FindingMatchesTheNameExactlyAndTakesTheFirstOfTwo) {
  // The two templates differ in nothing but the title, which makes it the way to see which of them
  // a lookup reached.
  MakeTemplate(folder.get(), "Weekly", 100, "first");
  MakeTemplate(folder.get(), "Weekly", 100, "second");
  EXPECT_EQ(Names(folder.get()), (std::vector<std::string>{"Weekly", "Weekly"}));
  EXPECT_EQ(Title("Weekly"), "first");

  std::vector<BYTE> entryId;
  // Names, unlike classes, are compared with case, and neither a trailing space nor a shared
  // beginning is accepted.
  for (const char* other : {"weekly", "WEEKLY", "Weekly ", "Week"}) {
    EXPECT_EQ(FindReportEntry(folder.get(), other, entryId), MAPI_E_NOT_FOUND) << other;
    EXPECT_TRUE(entryId.empty());
  }
  // A null folder is refused before a table is opened, with a code distinct from that of a missing
  // name.
  EXPECT_EQ(FindReportEntry(nullptr, "Weekly", entryId), E_FAIL);

  ASSERT_EQ(DeleteReportMessage(folder.get(), "Weekly"), S_OK);
  // Deletion goes by the entry identifier of the first match, so the twin survives and becomes the
  // first match itself.
  EXPECT_EQ(Title("Weekly"), "second");
  ASSERT_EQ(DeleteReportMessage(folder.get(), "Weekly"), S_OK);
  EXPECT_EQ(DeleteReportMessage(folder.get(), "Weekly"), MAPI_E_NOT_FOUND);
  EXPECT_EQ(CountMessages(folder.get(), MAPI_ASSOCIATED), 0u);
}

TEST_F(FolderReports, FailuresOfTheTableAreAnswered) {
  MakeTemplate(folder.get(), "Weekly");
  // The list is filled beforehand to show that a failing call empties it rather than leaving the
  // caller with old names.
  std::vector<std::string> names = {"stale"};
  EXPECT_EQ(ListReportNames(nullptr, names), E_FAIL);
  EXPECT_TRUE(names.empty());
  // Rows are gathered in a local list that is moved to the caller only on success, so a failure
  // during reading gives no partial list.
  ASSERT_EQ(QvFaultFailCall("IMAPITable::QueryRows", 1, MAPI_E_CALL_FAILED, QV_FAULT_ONCE), S_OK);
  names = {"stale"};
  EXPECT_EQ(ListReportNames(folder.get(), names), MAPI_E_CALL_FAILED);
  EXPECT_TRUE(names.empty());
  // Here the table cannot even be opened; the error reaches the caller unchanged through the
  // cursor's last result.
  ASSERT_EQ(QvFaultFailCall("IMAPIFolder::GetContentsTable", 1, MAPI_E_NO_ACCESS, QV_FAULT_ONCE),
            S_OK);
  std::vector<BYTE> entryId;
  EXPECT_EQ(FindReportEntry(folder.get(), "Weekly", entryId), MAPI_E_NO_ACCESS);
}

// Report files of every size around the copy's block come back byte for byte, in a new temporary
// file that is registered for deletion at unload and named after the attachment's short name.
TEST_F(FolderReports, ExtractedReportFileHoldsTheTemplatesBytes) {
  // The copy loops stop at the first read shorter than 4096 bytes. Size 0 ends on one empty read,
  // 4096 needs a second, empty read to end, and 8193 is read as 4096, 4096 and 1.
  for (size_t size : {0, 1, 4095, 4096, 4097, 8192, 8193}) {
    SCOPED_TRACE(size);
    std::string source = MakeReportFile("Temporary.rpt", size);
    const std::string name = "Report " + std::to_string(size);
    ASSERT_EQ(CreateReportMessage(folder.get(), name.c_str(), source.c_str(), nullptr, nullptr),
              S_OK);
    std::string path;
    ASSERT_EQ(ExtractReportFile(folder.get(), name.c_str(), path), S_OK);
    EXPECT_EQ(std::filesystem::path(path).parent_path(), ProcessTempDir());
    EXPECT_EQ(ReadBytes(path), Bytes(size));
    // The operation registers the file it has just made, so its path must be the last one in the
    // list.
    EXPECT_EQ(ExtensionState().temporaryFiles.Paths().back(), path);
  }
  const auto& files = ExtensionState().temporaryFiles.Paths();
  // One file for each of the seven sizes: the earlier ones are still there, which forces the
  // altered names checked below.
  ASSERT_EQ(files.size(), 7u);
  EXPECT_EQ(std::filesystem::path(files[0]).filename(), "Temporar.rpt");
  // "Temporar.rpt" is taken by now, so its base name is cut to "Tempor" and counter 1 is appended.
  // The next extraction starts again at 1, finds that name taken too and moves on to 02.
  EXPECT_EQ(std::filesystem::path(files[1]).filename(), "Tempor01.rpt");
  EXPECT_EQ(std::filesystem::path(files[2]).filename(), "Tempor02.rpt");
}

TEST_F(FolderReports, ExtractingAMissingTemplateOrAttachmentFails) {
  std::string path = "stale";
  EXPECT_EQ(ExtractReportFile(folder.get(), "Nothing", path), MAPI_E_NOT_FOUND);
  EXPECT_TRUE(path.empty());
  // This entry is found by name but has no attachment row, so extraction gives the same code as
  // for a missing template.
  MakeAssociated(folder.get(), "Empty", catalogue_testing::kTemplateClass);
  EXPECT_EQ(ExtractReportFile(folder.get(), "Empty", path), MAPI_E_NOT_FOUND);
  // A file is registered only after it has been created, and neither attempt came that far.
  EXPECT_TRUE(ExtensionState().temporaryFiles.Paths().empty());
}

// Needs no fixture, as the function works on the text of the path and touches no file. Starting
// from "ab", counters 1, 2 and 3 lengthen the base name to "ab01", "ab0102" and "ab010203";
// counter 4 then cuts it to six characters and gives "ab010204". The "/t.d/" case shows that a dot
// in a directory name is not taken for the start of an extension.
TEST(AlterFileName, AppendsOrReplacesTheBaseNamesEnd) {
  struct Case {
    const char* path;
    std::vector<std::string> sequence;  // the path after each retry, counters 1, 2, ...
  } cases[] = {
      {"/tmp/Tem1A2B.tmp", {"/tmp/Tem1A201.tmp", "/tmp/Tem1A202.tmp"}},
      {"/tmp/ab.rpt",
       {"/tmp/ab01.rpt", "/tmp/ab0102.rpt", "/tmp/ab010203.rpt", "/tmp/ab010204.rpt"}},
      {"/t.d/abcdef", {"/t.d/abcdef01", "/t.d/abcdef02"}},
      {"report.rpt", {"report01.rpt", "report02.rpt"}},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    for (size_t i = 0; i < c.sequence.size(); ++i) {
      // Each result is the next input, just as WriteAttachmentToFile retries with the name it
      // altered last.
      path = AlterFileName(path, static_cast<int>(i + 1));
      EXPECT_EQ(path, c.sequence[i]) << c.path << " retry " << i + 1;
    }
  }
  // Two digits are the minimum width, so a larger counter is written in full.
  EXPECT_EQ(AlterFileName("/tmp/ab.rpt", 123), "/tmp/ab123.rpt");
}

// Attachments whose stored file names exist already in the temporary directory.
class AttachmentFiles : public FolderReports {
 protected:
  // A template whose attachment's short file name is `fileName`, and its attachment opened.
  MapiPtr<IAttach> AttachmentNamed(const char* fileName, size_t size = 50) {
    // The source file lies in the test's own directory, apart from the temporary one, so it does
    // not occupy the name under test. The stored short name equals `fileName` only if its base
    // name has at most eight characters.
    std::string source = MakeReportFile(fileName, size);
    EXPECT_EQ(CreateReportMessage(folder.get(), fileName, source.c_str(), nullptr, nullptr), S_OK);
    message_ = Open(fileName);
    MapiPtr<IAttach> attachment;
    if (message_) {
      EXPECT_EQ(message_->OpenAttach(0, nullptr, 0, attachment.put()), S_OK);
    }
    return attachment;
  }

  std::string TempFile(const std::string& name) { return (ProcessTempDir() / name).string(); }

 private:
  // The message the opened attachment belongs to, held for as long as the test works with that
  // attachment; the next AttachmentNamed call replaces it.
  MapiPtr<IMessage> message_;
};

TEST_F(AttachmentFiles, ExistingNamesAreAlteredUntilOneIsFree) {
  struct Case {
    const char* fileName;
    std::vector<std::string> existing;
    const char* expected;
  } cases[] = {
      {"Tem1A2B.tmp", {"Tem1A2B.tmp", "Tem1A201.tmp"}, "Tem1A202.tmp"},
      {"ab.rpt", {"ab.rpt", "ab01.rpt", "ab0102.rpt"}, "ab010203.rpt"},
      {"free.rpt", {}, "free.rpt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    // The planted files hold a single 'x', so that an overwritten one would show in the check at
    // the end of the loop.
    for (const std::string& name : c.existing) WriteBytes(TempFile(name), {'x'});
    MapiPtr<IAttach> attachment = AttachmentNamed(c.fileName);
    ASSERT_TRUE(attachment);
    std::string path;
    // For "Tem1A2B.tmp" the name itself and "Tem1A201.tmp" are taken, so the third attempt, with
    // counter 2, creates "Tem1A202.tmp".
    ASSERT_EQ(WriteAttachmentToFile(attachment.get(), c.fileName, path), S_OK);
    EXPECT_EQ(path, TempFile(c.expected));
    EXPECT_EQ(ReadBytes(path), Bytes(50));
    for (const std::string& name : c.existing)
      EXPECT_EQ(ReadBytes(TempFile(name)), std::vector<char>{'x'}) << name;
  }
}

// The file name comes from a message: only its base name is used, so that nothing is written
// outside the temporary directory.
TEST_F(AttachmentFiles, OnlyTheBaseNameOfTheStoredFileNameIsUsed) {
  // One attachment serves all the cases, because the target name comes from the argument and not
  // from the attachment's stored properties.
  MapiPtr<IAttach> attachment = AttachmentNamed("plain.rpt");
  ASSERT_TRUE(attachment);
  struct Case {
    const char* fileName;
    const char* expected;  // null: refused
  } cases[] = {
      {"../../escape.rpt", "escape.rpt"},
      {"C:\\Reports\\..\\win.rpt", "win.rpt"},
      {"/etc/passwd", "passwd"},
      {"line\nbreak\t.rpt", "linebreak.rpt"},
      {"dir/..", nullptr},
      {"..", nullptr},
      {"", nullptr},
      {"\x01\x02", nullptr},
  };
  // Both slash and backslash end a directory part. "dir/.." leaves only dots and "\x01\x02" leaves
  // nothing once control characters are dropped, so both are refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    std::string path = "stale";
    HRESULT hr = WriteAttachmentToFile(attachment.get(), c.fileName, path);
    if (!c.expected) {
      // The name is checked before the stream is opened or a file is made, so a refusal leaves
      // nothing to clean up.
      EXPECT_EQ(hr, E_INVALIDARG);
      EXPECT_TRUE(path.empty());
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(path, TempFile(c.expected));
  }
  // Four of the eight cases expect a file; a fifth entry would mean that a refused name had still
  // created something.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ProcessTempDir()),
                          std::filesystem::directory_iterator()),
            4);
  EXPECT_TRUE(TranscriptOf("messagebox").empty());
}

TEST_F(AttachmentFiles, AFileThatCannotBeMadeIsToldAndFails) {
  MapiPtr<IAttach> attachment = AttachmentNamed("plain.rpt");
  ASSERT_TRUE(attachment);
  // Armed after the template is made, since storing the report file calls CreateFileA as well and
  // would use up the fault.
  ASSERT_TRUE(QvFileFaultFailCall("CreateFileA", 1, ERROR_ACCESS_DENIED, QV_FILE_FAULT_ONCE));
  std::string path;
  // Only an existing file leads to a retry under another name. Any other error ends the call at
  // once with E_FAIL, and the system's code appears in the message box alone.
  EXPECT_EQ(WriteAttachmentToFile(attachment.get(), "plain.rpt", path), E_FAIL);
  EXPECT_TRUE(path.empty());
  EXPECT_TRUE(ExtensionState().temporaryFiles.Paths().empty());
  // The transcript writes the message's line break as a backslash and an n, hence the doubled
  // backslash in the expected text.
  EXPECT_EQ(TranscriptOf("messagebox"),
            std::vector<std::string>{
                "messagebox caption=\"Quorvel Reports Client Extension\" text=\"File " +
                TempFile("plain.rpt") +
                " cannot be create\\nError Code: 00000005\" buttons=OK icon=EXCLAMATION "
                "default=IDOK answer=IDOK by=default"});
}

// A write that fails, on the first block or a later one, fails the call with a message instead
// of leaving a cut report file taken for whole.
TEST_F(AttachmentFiles, AFailedWriteIsToldAndFails) {
  // 9000 bytes are written as blocks of 4096, 4096 and 808, so the three rounds below each fail a
  // different block, the short last one included.
  MapiPtr<IAttach> attachment = AttachmentNamed("plain.rpt", 9000);
  ASSERT_TRUE(attachment);
  for (DWORD failing : {1u, 2u, 3u}) {
    SCOPED_TRACE(failing);
    // The transcript is cleared in each round so that the count of one box below refers to this
    // round alone.
    qv::ui::ClearTranscript();
    QvFileFaultReset();
    ASSERT_TRUE(QvFileFaultFailCall("WriteFile", failing, ERROR_DISK_FULL, QV_FILE_FAULT_ONCE));
    std::string path = "stale";
    HRESULT hr = WriteAttachmentToFile(attachment.get(), "plain.rpt", path);
    // A failed write gives the system error as an HRESULT, whereas a file that cannot be created
    // gives a plain E_FAIL.
    EXPECT_EQ(hr, MAKE_HRESULT(1, 7, ERROR_DISK_FULL));
    EXPECT_TRUE(path.empty());
    auto boxes = TranscriptOf("messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    // Just the end of the text is compared because the file name changes: the failed files stay,
    // so the rounds use "plain.rpt", "plain01.rpt" and "plain002.rpt". The code 112 of a full disk
    // is shown in hexadecimal as 70.
    EXPECT_NE(boxes[0].find("cannot be written\\nError Code: 00000070\""), std::string::npos)
        << boxes[0];
  }
}

TEST_F(AttachmentFiles, AFailingStreamReadGivesItsError) {
  MapiPtr<IAttach> attachment = AttachmentNamed("plain.rpt", 9000);
  ASSERT_TRUE(attachment);
  // The first block has already been written when the second read fails, so a partial file exists.
  ASSERT_EQ(QvFaultFailCall("IStream::Read", 2, MAPI_E_CORRUPT_DATA, QV_FAULT_ONCE), S_OK);
  std::string path = "stale";
  EXPECT_EQ(WriteAttachmentToFile(attachment.get(), "plain.rpt", path), MAPI_E_CORRUPT_DATA);
  EXPECT_TRUE(path.empty());
  // The caller gets no path, yet the partial file is registered, since registration comes before
  // the copy; that is how it still gets deleted at unload.
  ASSERT_EQ(ExtensionState().temporaryFiles.Paths().size(), 1u);
}

TEST_F(FolderReports, CreationFailuresLeaveNoTemplate) {
  // 5000 bytes take two blocks, which the fault on the second ReadFile further down depends on.
  std::string path = MakeReportFile("Temporary.rpt", 5000);
  EXPECT_EQ(CreateReportMessage(nullptr, "Weekly", path.c_str(), nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(CreateReportMessage(folder.get(), "Weekly", nullptr, nullptr, nullptr), E_INVALIDARG);
  // The report file is opened after the message and its attachment have been created, so this also
  // covers giving up on a half-built message.
  EXPECT_EQ(CreateReportMessage(folder.get(), "Weekly", home_.file("missing.rpt").c_str(), nullptr,
                                nullptr),
            E_FAIL);
  struct Fault {
    const char* method;
    HRESULT code;
    HRESULT expected;
  } faults[] = {
      {"IMAPIFolder::CreateMessage", MAPI_E_NO_ACCESS, MAPI_E_NO_ACCESS},
      {"IMessage::CreateAttach", MAPI_E_CALL_FAILED, MAPI_E_CALL_FAILED},
      {"IStream::Write", MAPI_E_DISK_ERROR, MAPI_E_DISK_ERROR},
      {"IStream::Commit", MAPI_E_DISK_ERROR, MAPI_E_DISK_ERROR},
      {"IAttach::SaveChanges", MAPI_E_CALL_FAILED, MAPI_E_CALL_FAILED},
      {"IMessage::SaveChanges", MAPI_E_CALL_FAILED, MAPI_E_CALL_FAILED},
  };
  // Each fault stops the creation at a different step, in the order in which the steps run, and
  // its code must come back unchanged.
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.method);
    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall(f.method, 1, f.code, QV_FAULT_ONCE), S_OK);
    EXPECT_EQ(CreateReportMessage(folder.get(), "Weekly", path.c_str(), nullptr, nullptr),
              f.expected);
  }
  QvFaultReset();
  ASSERT_TRUE(QvFileFaultFailCall("ReadFile", 2, ERROR_READ_FAULT, QV_FILE_FAULT_ONCE));
  // A failing file read is answered with E_FAIL whatever the system error was, unlike the MAPI
  // errors above.
  EXPECT_EQ(CreateReportMessage(folder.get(), "Weekly", path.c_str(), nullptr, nullptr), E_FAIL);
  // Saving the message is the last step of creation, and until it succeeds the folder does not
  // hold the message. The count therefore covers every attempt above.
  EXPECT_EQ(CountMessages(folder.get(), MAPI_ASSOCIATED), 0u);
}

// A replaced template is made anew before the old one goes: a failure leaves the old one, and
// of two templates of one name only the one found is replaced.
TEST_F(FolderReports, ReplacingMakesTheNewTemplateBeforeDeletingTheOld) {
  MakeTemplate(folder.get(), "Weekly", 100, "old");
  std::string path = MakeReportFile("Other.rpt", 2000);

  EXPECT_EQ(ReplaceReportMessage(folder.get(), "Weekly", "Weekly", home_.file("gone.rpt").c_str(),
                                 "new", nullptr),
            E_FAIL);
  EXPECT_EQ(Names(folder.get()), std::vector<std::string>{"Weekly"});
  EXPECT_EQ(Title("Weekly"), "old");

  // Failing the final save of the new message tests the latest point at which the creation can
  // still go wrong.
  ASSERT_EQ(QvFaultFailCall("IMessage::SaveChanges", 1, MAPI_E_CALL_FAILED, QV_FAULT_ONCE), S_OK);
  EXPECT_EQ(ReplaceReportMessage(folder.get(), "Weekly", "Weekly", path.c_str(), "new", nullptr),
            MAPI_E_CALL_FAILED);
  EXPECT_EQ(Title("Weekly"), "old");

  // The old template is looked up first, so a wrong old name ends the call before anything new is
  // made.
  EXPECT_EQ(ReplaceReportMessage(folder.get(), "Missing", "Weekly", path.c_str(), "new", nullptr),
            MAPI_E_NOT_FOUND);
  EXPECT_EQ(Names(folder.get()), std::vector<std::string>{"Weekly"});

  // Old and new share the name here, and for a moment the folder holds both.
  ASSERT_EQ(ReplaceReportMessage(folder.get(), "Weekly", "Weekly", path.c_str(), "new", "notes"),
            S_OK);
  EXPECT_EQ(Names(folder.get()), std::vector<std::string>{"Weekly"});
  EXPECT_EQ(Title("Weekly"), "new");
  std::string extracted;
  ASSERT_EQ(ExtractReportFile(folder.get(), "Weekly", extracted), S_OK);
  // The old template's file had 100 bytes, so these 2000 can come only from the new one.
  EXPECT_EQ(ReadBytes(extracted), Bytes(2000));

  // The twin is added second, so the lookup finds the earlier "Weekly" and replaces that one. The
  // replacement is appended at the end of the table, which gives the order checked below.
  MakeTemplate(folder.get(), "Weekly", 100, "twin");
  ASSERT_EQ(ReplaceReportMessage(folder.get(), "Weekly", "Renamed", path.c_str(), "moved", nullptr),
            S_OK);
  EXPECT_EQ(Names(folder.get()), (std::vector<std::string>{"Weekly", "Renamed"}));
  EXPECT_EQ(Title("Weekly"), "twin");
  EXPECT_EQ(Title("Renamed"), "moved");
}

TEST_F(FolderReports, AFailedDeleteAfterTheNewTemplateIsAnswered) {
  MakeTemplate(folder.get(), "Weekly", 100, "old");
  std::string path = MakeReportFile("Other.rpt", 10);
  ASSERT_EQ(QvFaultFailCall("IMAPIFolder::DeleteMessages", 1, MAPI_E_NO_ACCESS, QV_FAULT_ONCE),
            S_OK);
  EXPECT_EQ(ReplaceReportMessage(folder.get(), "Weekly", "Renamed", path.c_str(), "new", nullptr),
            MAPI_E_NO_ACCESS);
  // The new template is already saved when the deletion fails and is not taken back. A caller that
  // receives this error must expect to find both.
  EXPECT_EQ(Names(folder.get()), (std::vector<std::string>{"Weekly", "Renamed"}));
  // The earlier fault was used up by the replacement, so it has to be armed again for the direct
  // deletion.
  ASSERT_EQ(QvFaultFailCall("IMAPIFolder::DeleteMessages", 1, MAPI_E_NO_ACCESS, QV_FAULT_ONCE),
            S_OK);
  EXPECT_EQ(DeleteReportMessage(folder.get(), "Weekly"), MAPI_E_NO_ACCESS);
  EXPECT_EQ(Title("Weekly"), "old");
}

// Every MAPI call of a replacement failing in turn: each run ends in success or the injected
// error, and the folder always holds a whole template of the old or the new report (both when
// only the final delete failed), never none and never one without its report file.
TEST_F(FolderReports, ReplacementWithAnyCallFailingKeepsAWholeTemplate) {
  // The old report has 300 bytes and the new one 5000, so the size shows which file a template
  // carries, and the new one needs more than one block.
  const std::string newFile = MakeReportFile("New.rpt", 5000);
  const HRESULT injected = MAPI_E_CALL_FAILED;
  bool sawFailure = false;
  // No upper bound is needed: n grows by one each round until the replacement makes fewer than n
  // calls.
  for (ULONG n = 1;; ++n) {
    SCOPED_TRACE(n);
    QvFaultReset();
    // A folder of its own for each round keeps the templates left by earlier failures out of the
    // checks.
    MapiPtr<IMAPIFolder> sweep = MakeFolder(root.get(), ("Sweep " + std::to_string(n)).c_str());
    ASSERT_TRUE(sweep);
    MakeTemplate(sweep.get(), "Weekly", 300, "old");
    // Restarts the call count after the template has been made, so that n counts the calls of the
    // replacement alone.
    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall("*", n, injected, QV_FAULT_ONCE), S_OK);
    HRESULT hr =
        ReplaceReportMessage(sweep.get(), "Weekly", "Renamed", newFile.c_str(), "new", nullptr);
    // Read before the reset below, which starts the count anew.
    const bool fired = QvFaultCallCount("*") >= n;
    // In the last round the fault has not struck and is still armed; without this reset it could
    // hit the listing or extraction that follows.
    QvFaultReset();
    // Success is possible even when the fault struck, because the creation ignores the result of
    // SetReadFlag.
    ASSERT_TRUE(hr == S_OK || hr == injected) << std::hex << hr;
    std::vector<std::string> names = Names(sweep.get());
    if (hr == S_OK) {
      EXPECT_EQ(names, std::vector<std::string>{"Renamed"});
    } else {
      sawFailure = true;
      EXPECT_TRUE(names == std::vector<std::string>{"Weekly"} ||
                  names == (std::vector<std::string>{"Weekly", "Renamed"}))
          << testing::PrintToString(names);
    }
    for (const std::string& name : names) {
      std::string path;
      ASSERT_EQ(ExtractReportFile(sweep.get(), name.c_str(), path), S_OK) << name;
      // Extracting each listed template in full is what proves it whole; a name in the list would
      // not show a missing or cut report file.
      EXPECT_EQ(ReadBytes(path), Bytes(name == "Weekly" ? 300 : 5000)) << name;
    }
    // The loop ends on an unused fault and not on success, since a failed SetReadFlag also gives
    // success while later calls remain to be tested.
    if (!fired) break;
  }
  // Guards against a sweep that checks nothing: had no fault come through as an error, the checks
  // above would still have passed.
  EXPECT_TRUE(sawFailure);
}

}  // namespace
