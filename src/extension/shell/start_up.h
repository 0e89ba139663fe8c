// Loading and unloading the extension: the print engine, the three standard texts, and the three
// places the extension cannot work without (the designer's and viewer's directory, the template
// reports and the help file), found through the registry and the Windows directory.  Unloading
// deletes the temporary report files and closes the engine.
//
// Everything found goes to ExtensionState().  Paths use "/"; a "\" in a registry text is taken as
// a separator too, so a registry written for Windows still reads.
#pragma once

#include <optional>
#include <string>

#include <windows.h>

// Fills the MAPI function table, registers the resources, opens the engine and fills the state.
// False when the engine does not open (without a message) or a needed place is missing (after its
// message, owned by the active window).
bool AttachExtension(HINSTANCE instance);
// Forgets the selection texts, deletes the temporary files (telling each that cannot be deleted)
// and closes the engine.
void DetachExtension();

// The directory of the program that `command` starts: its first word (up to the closing quote
// when it starts with one, else up to the first blank), without the last separator and what
// follows it.  None when the word holds no separator.
std::optional<std::string> ProgramDirectoryOfCommand(const std::string& command);
// The help file beside the library that a registration text ("4.0;PATH;ENTRY") names: the text
// after the first ";", up to its last separator, and "/QVEXT.HLP"; the bare name "QVEXT.HLP" when
// that text holds no separator.
std::string HelpFileOfRegistration(const std::string& registration);

// The directory from the open command of the report file type.
std::optional<std::string> FindProgramDirectory();
// The directory holding "Template.rpt": the program directory, else the Windows directory's
// "quorvel".
std::optional<std::string> FindTemplateDirectory(const std::string& programDirectory);
// The help file from the extension's registration; none when the registration key exists but
// lacks the value.
std::optional<std::string> FindHelpFile();
