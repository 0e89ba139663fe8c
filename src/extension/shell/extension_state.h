// The process-wide state of one loaded extension: the texts and paths found at load, the selection
// the viewer's commands last saw, and the temporary report files made since load.
//
// One instance per loaded library (ExtensionState()), filled by the library's attach and emptied
// by its detach; every part of the extension reads it on the client's user-interface thread, one
// call at a time, so nothing here is locked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <windows.h>

class ReportCommands;

// Identifiers of the extension's strings.
enum ExtensionStringId : UINT {
  kStringTemplateClass = 1,       // "IPM.QUORVEL.REPORT.TEMPLATE"
  kStringObjectsError = 2,        // "Unable to get Exchange Objects."
  kStringCaption = 3,             // "Quorvel Reports Client Extension"
  kStringNoAttachedReport = 5,    // "Cannot find attached report file in the selected message."
  kStringUpdateReportFailed = 6,  // "Unable to update folder report. Error %08X returned."
  kStringCreateReportFailed = 7,  // "Unable to create folder report. Error %08X returned."
  kStringDeleteReportFailed = 8,  // "Unable to delete folder report. Error %08X returned."
};

// The temporary report files the extension made, deleted when the library unloads.  Holds copies
// of the paths; a path is never removed on its own.
class TemporaryFiles {
 public:
  void Add(const std::string& path) { paths_.push_back(path); }
  const std::vector<std::string>& Paths() const { return paths_; }
  // Deletes every file in the order added; each that cannot be deleted is told in a message box
  // (no owner, information icon) and left on disk.  The list is empty afterwards.
  void DeleteAll();

 private:
  std::vector<std::string> paths_;
};

struct ExtensionStateData {
  HINSTANCE moduleInstance = nullptr;  // the library's instance: every resource comes from it
  std::string templateMessageClass;    // class of report-template messages (at most 255 bytes)
  std::string objectsErrorText;        // shown when the client's session or object is missing
  std::string messageCaption;          // caption of every message box of the extension
  std::string programDirectory;        // where the designer and viewer programs are
  std::string templateDirectory;       // where the template reports are
  std::string templateReportPath;      // templateDirectory + "/Template.rpt"
  std::string helpFilePath;            // the extension's help file
  std::string designerPath;            // built on first use; empty until then
  std::string viewerPath;              // built on first use; empty until then
  // The commands object of the viewer that installed its commands last, or null.  Its owner
  // clears this when that object goes, so it never dangles.
  ReportCommands* activeCommands = nullptr;
  std::optional<std::string> profileName;        // the session's profile, once read
  std::optional<std::string> currentFolderPath;  // table location of the selected folder or store
  bool selectionIsStore = false;  // the last selected item was a store rather than a folder
  TemporaryFiles temporaryFiles;
};

// The state of this loaded library.
ExtensionStateData& ExtensionState();
