// qvclient: the mail client stand-in on the command line.  Without a command (or `qvclient window`)
// it opens the client's window on the profile for a person and runs until it is closed;
// `qvclient run` runs the client headless from a script, with the registered extensions loaded;
// `qvclient view set` makes a folder's current view and stores it as the folder's named view, as
// the client does when it is asked to flush its views.  docs/qvclient.md describes the commands
// and exit codes.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "cli/client_script.h"
#include "host/extension_registrations.h"
#include "host/folder_path.h"
#include "mapi/mapi.h"
#include "mapi/mapi_holders.h"
#include "qv/config.h"
#include "qv/present_window.h"
#include "views/named_view_store.h"
#include "views/view_spec.h"

namespace {

using namespace qv::mailclient;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(static_cast<ULONG>(hr)));
  return text;
}

int Fail(const std::string& what) {
  std::cerr << "qvclient: " << what << "\n";
  return kFailed;
}

// The session of the profile (empty: the default one), logged off and uninitialised when it goes.
class Logon {
 public:
  ~Logon() {
    if (session_) session_->Logoff(0, 0, 0);
    session_.reset();
    if (initialized_) MAPIUninitialize();
  }
  HRESULT Open(const std::string& profile) {
    HRESULT hr = MAPIInitialize(nullptr);
    if (FAILED(hr)) return hr;
    initialized_ = true;
    ULONG flags = MAPI_EXTENDED | MAPI_NO_MAIL | MAPI_NEW_SESSION;
    if (profile.empty()) flags |= MAPI_USE_DEFAULT;
    return MAPILogonEx(0, profile.empty() ? nullptr : const_cast<LPSTR>(profile.c_str()), nullptr,
                       flags, session_.put());
  }
  LPMAPISESSION session() const { return session_.get(); }

 private:
  bool initialized_ = false;
  MapiPtr<IMAPISession> session_;
};

int SetView(const std::string& profile, const std::string& folder_path, const std::string& name,
            ViewSpec spec) {
  if (!spec.filter.empty() && spec.filter[0] == '@') {
    std::ifstream file(spec.filter.substr(1), std::ios::binary);
    if (!file) return Fail("cannot read the filter file " + spec.filter.substr(1));
    std::ostringstream text;
    text << file.rdbuf();
    spec.filter = text.str();
  }
  FolderView view;
  std::string error;
  if (!MakeFolderView(spec, &view, &error)) return Fail(error);
  Logon logon;
  if (HRESULT hr = logon.Open(profile); FAILED(hr)) {
    return Fail(
        "cannot log on to " +
        (profile.empty() ? std::string("the default profile") : "profile \"" + profile + "\"") +
        " (" + Hex(hr) + ")");
  }
  MapiPtr<IMAPIFolder> folder;
  if (HRESULT hr = OpenFolderByPath(logon.session(), folder_path, folder.put()); FAILED(hr)) {
    return Fail("cannot open the folder \"" + folder_path + "\" (" + Hex(hr) + ")");
  }
  HRESULT hr =
      SaveNamedView(logon.session(), folder.get(), view, name.empty() ? folder_path : name);
  if (hr == MAPI_E_INVALID_PARAMETER) {
    return Fail("the view cannot be stored: a heading or filter text holds a line feed");
  }
  if (hr == MAPI_E_NOT_FOUND) return Fail("the default store has no views folder");
  if (FAILED(hr)) return Fail("the view cannot be stored (" + Hex(hr) + ")");
  return 0;
}

// Without a registry of the user's own (QV_REGISTRY, or registry.reg in the configuration), the
// client reads the one written beside it, ../etc/qv/registry.reg from its program: a build's or
// an installation's, which registers the extension built with it.
void UseRegistryBesideProgram() {
  const char* setting = std::getenv("QV_REGISTRY");
  if (setting && *setting) return;
  std::error_code error;
  std::filesystem::path config = qv::config::ConfigDir();
  if (!config.empty() && std::filesystem::exists(config / "registry.reg", error)) return;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  std::filesystem::path own = program.parent_path().parent_path() / "etc" / "qv" / "registry.reg";
  if (std::filesystem::exists(own, error)) setenv("QV_REGISTRY", own.c_str(), 1);
}

// Logs on, loads the registered extensions, opens the session context and one viewer, runs
// `body` on them and shuts down (viewer, contexts, then libraries); body's exit code.
int RunClient(const std::string& profile, const std::string& title,
              const std::function<int(Viewer&, LPMAPISESSION, CurrentViews&)>& body) {
  UseRegistryBesideProgram();
  Logon logon;
  if (HRESULT hr = logon.Open(profile); FAILED(hr)) {
    return Fail(
        "cannot log on to " +
        (profile.empty() ? std::string("the default profile") : "profile \"" + profile + "\"") +
        " (" + Hex(hr) + ")");
  }
  ExtensionRegistrations registrations = ReadExtensionRegistrations();
  for (const std::string& skipped : registrations.skipped) {
    std::cerr << "qvclient: extension " << skipped << "\n";
  }
  int code = 0;
  {
    ExtensionHost host;
    host.Load(registrations.registrations);
    ClientCallback session_callback;
    session_callback.SetSession(logon.session(), nullptr);
    host.Open(EECONTEXT_SESSION, &session_callback, 0);
    CurrentViews views;
    std::unique_ptr<Viewer> viewer = Viewer::Open(host, logon.session(), views, title);
    code = viewer ? body(*viewer, logon.session(), views) : Fail("cannot open a viewer window");
    for (const std::string& problem : host.problems()) {
      std::cerr << "qvclient: extension " << problem << "\n";
    }
    viewer.reset();
    host.Shutdown();
  }
  return code;
}

int RunScript(const std::string& profile, const std::string& path) {
  std::ostringstream script;
  if (path == "-") {
    script << std::cin.rdbuf();
  } else {
    std::ifstream file(path, std::ios::binary);
    if (!file) return Fail("cannot read the script " + path);
    script << file.rdbuf();
  }
  return RunClient(profile, "Viewer",
                   [&](Viewer& viewer, LPMAPISESSION session, CurrentViews& views) {
                     ClientScript runner(viewer, session, views, std::cout);
                     std::string error;
                     return runner.Run(script.str(), &error) ? 0 : Fail(error);
                   });
}

// The window a person uses: the viewer shown (on `folder` when one is given) until it is closed.
int RunWindow(const std::string& profile, const std::string& folder) {
  return RunClient(profile, "Viewer", [&](Viewer& viewer, LPMAPISESSION, CurrentViews&) {
    std::string error;
    if (!folder.empty() && !viewer.ShowFolder(folder, &error)) return Fail(error);
    if (!qv::ui::PresentWindow(viewer.window(), [&] { return viewer.closed(); })) {
      return Fail(
          "no window can be shown here (no display, or QV_UI=headless); "
          "qvclient run SCRIPT drives the client without one");
    }
    return 0;
  });
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"The mail client stand-in: folder views for the report extension."};
  app.require_subcommand(0, 1);
  std::string profile;
  app.add_option("--profile", profile,
                 "Without a command: the profile the window opens on (default: the default one).");
  auto* view = app.add_subcommand("view", "A folder's current view.");
  view->require_subcommand(1);
  auto* set =
      view->add_subcommand("set", "Make the folder's current view and store it as its named view.");
  std::string folder, name;
  ViewSpec spec;
  set->add_option("--profile", profile, "The profile (default: the default profile).");
  set->add_option("--folder", folder,
                  "The folder's table path, such as \"Personal Folders@Inbox\".")
      ->required();
  set->add_option("--column", spec.columns,
                  "A column TAG[:WIDTH[c]][:HEADING], repeated in order (c: width in characters).")
      ->required();
  set->add_option("--sort", spec.sort, "The sort column's index, INDEX[:asc|:desc].");
  set->add_option("--group", spec.groups, "asc or desc for each grouping level, level 1 first.");
  set->add_option("--filter", spec.filter, "The filter as JSON, or @FILE.");
  set->add_option("--name", name, "The view's name (default: the folder path).");
  set->add_option("--link", spec.link, "Store a link to this message (entry id in hexadecimal).");
  auto* run = app.add_subcommand(
      "run", "Run the client headless from a script, with the registered extensions loaded.");
  std::string script;
  run->add_option("--profile", profile, "The profile (default: the default profile).");
  run->add_option("script", script, "The script file, or - for standard input.")->required();
  auto* window = app.add_subcommand(
      "window",
      "Open the client's window on the profile and run until it is closed (the default).");
  std::string window_folder;
  window->add_option("--profile", profile, "The profile (default: the default profile).");
  window->add_option("--folder", window_folder,
                     "The folder to show first, such as \"Personal Folders@Inbox\".");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kUsage;
  }
  if (*run) return RunScript(profile, script);
  if (*set) return SetView(profile, folder, name, spec);
  return RunWindow(profile, window_folder);
}
