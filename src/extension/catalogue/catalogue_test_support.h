// A fixture for the report catalogue's tests: a real store (the MAPI stand-in's one-store
// profile), the extension's state as its load leaves it (template class, caption, the strings
// the catalogue shows, the chooser's dialog), a temporary directory of the test's own and the
// headless user interface with its transcript cleared.
//
// The temporary directory is fixed once per process (the extension asks for it once per load),
// so it is emptied at the start of every test instead.
#pragma once

#include <gtest/gtest.h>
#include <mapi/mapi.h>
#include <win/file_faults.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>

#include "extension/catalogue/catalogue_resources.h"
#include "extension/catalogue/folder_reports.h"
#include "extension/shell/extension_state.h"
#include "mapi/testing/store_fixture.h"
#include "qv/ui_script.h"

namespace catalogue_testing {

inline constexpr char kTemplateClass[] = "IPM.QUORVEL.REPORT.TEMPLATE";
inline constexpr char kCaption[] = "Quorvel Reports Client Extension";

// The strings of the extension that the catalogue shows.
inline const QvStringResource kStrings[] = {
    {5, "Cannot find attached report file in the selected message."},
    {8, "Unable to delete folder report. Error %08X returned."},
};
inline const QvResourceTable kStringTable = {kStrings, 2, nullptr, 0, nullptr, 0, nullptr, 0};

// The extension's temporary directory for this process, made on first use and removed when the
// process ends.  The system's temporary directory names it only while the extension asks for it
// (once per load), so that the directories of later tests land elsewhere.
inline const std::filesystem::path& ProcessTempDir() {
  static const qv::testing::TempDir directory;
  static const bool asked = [] {
    const char* previous = ::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", directory.path().c_str(), 1);
    TemporaryDirectory();
    if (previous) {
      ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    return true;
  }();
  (void)asked;
  return directory.path();
}

inline std::vector<char> Bytes(size_t size) {
  std::vector<char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

inline void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The transcript lines of one kind ("messagebox", "dialog", ...).
inline std::vector<std::string> TranscriptOf(const std::string& kind) {
  std::vector<std::string> lines;
  for (const std::string& line : qv::ui::Transcript())
    if (line.rfind(kind + " ", 0) == 0) lines.push_back(line);
  return lines;
}

class CatalogueFixture : public testing_store::StoreFixture {
 protected:
  void SetUp() override {
    const std::filesystem::path& temp = ProcessTempDir();
    for (const auto& entry : std::filesystem::directory_iterator(temp))
      std::filesystem::remove_all(entry.path());
    ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
    QvFileFaultReset();
    ExtensionState() = ExtensionStateData{};
    ExtensionState().moduleInstance = GetModuleHandleA(nullptr);
    ExtensionState().templateMessageClass = kTemplateClass;
    ExtensionState().messageCaption = kCaption;
    static const bool registered = QvRegisterResources(GetModuleHandleA(nullptr), &kStringTable) &&
                                   RegisterCatalogueResources(GetModuleHandleA(nullptr));
    ASSERT_TRUE(registered);
    ASSERT_EQ(TemporaryDirectory(), temp.string() + "/");
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    qv::ui::ClearAnswers();
    qv::ui::ClearTranscript();
  }

  void TearDown() override {
    QvFileFaultReset();
    qv::ui::ClearAnswers();
    StoreFixture::TearDown();
  }

  // A report file of `size` bytes named `name` in the test's own directory; its path.
  std::string MakeReportFile(const std::string& name, size_t size) {
    std::string path = home_.file(name);
    WriteBytes(path, Bytes(size));
    return path;
  }

  // A folder-associated message with the given display name (none when null) and class.
  void MakeAssociated(LPMAPIFOLDER folder, const char* displayName, const char* messageClass) {
    MapiPtr<IMessage> message;
    ASSERT_EQ(folder->CreateMessage(nullptr, MAPI_ASSOCIATED, message.put()), S_OK);
    SPropValue props[2] = {};
    props[0].ulPropTag = PR_MESSAGE_CLASS_A;
    props[0].Value.lpszA = const_cast<LPSTR>(messageClass);
    props[1].ulPropTag = PR_DISPLAY_NAME_A;
    props[1].Value.lpszA = const_cast<LPSTR>(displayName);
    ASSERT_EQ(message->SetProps(displayName ? 2 : 1, props, nullptr), S_OK);
    ASSERT_EQ(message->SaveChanges(0), S_OK);
  }

  // A template named `name` holding a report file of `size` bytes.
  void MakeTemplate(LPMAPIFOLDER folder, const char* name, size_t size = 100,
                    const char* title = nullptr, const char* comments = nullptr) {
    std::string path = MakeReportFile("Temporary.rpt", size);
    ASSERT_EQ(CreateReportMessage(folder, name, path.c_str(), title, comments), S_OK) << name;
  }

  std::vector<std::string> Names(LPMAPIFOLDER folder) {
    std::vector<std::string> names;
    EXPECT_EQ(ListReportNames(folder, names), S_OK);
    return names;
  }
};

}  // namespace catalogue_testing
