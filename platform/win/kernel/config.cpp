// Where the stand-ins keep their files (see qv/config.h).
#include "qv/config.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qv::config {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::filesystem::path HomeDir() {
  std::string home = Environment("HOME");
  if (!home.empty()) return home;
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return {};
}

// Makes dir and its missing parents; the directories made get mode 0700.  The directory (or what
// a link there points to) must be a directory owned by this user, so that one planted by someone
// else in a shared place such as /tmp is never used.  Answers dir, or empty.
std::filesystem::path MakePrivateDir(const std::filesystem::path& dir) {
  if (dir.empty() || !dir.is_absolute()) return {};
  std::filesystem::path so_far;
  for (const std::filesystem::path& part : dir) {
    so_far /= part;
    if (mkdir(so_far.c_str(), 0700) != 0 && errno != EEXIST) return {};
  }
  struct stat status;
  if (stat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid()) {
    return {};
  }
  return dir;
}

// QV_HOME/leaf when QV_HOME is set, else $xdg_variable/qv, else fallback/qv.
std::filesystem::path Resolve(const char* leaf, const char* xdg_variable,
                              const std::filesystem::path& fallback) {
  std::string home = Environment("QV_HOME");
  std::string xdg = Environment(xdg_variable);
  std::filesystem::path base;
  if (!home.empty()) {
    base = home;
  } else if (!xdg.empty() && xdg[0] == '/') {
    base = xdg;
    leaf = "qv";
  } else {
    // A relative XDG path is invalid and is ignored, as the XDG rules say.
    base = fallback;
    leaf = "qv";
  }
  // The base must be this user's too: a directory inside someone else's is not private.
  if (MakePrivateDir(base).empty()) return {};
  return MakePrivateDir(base / leaf);
}

}  // namespace

std::filesystem::path ConfigDir() {
  std::filesystem::path home = HomeDir();
  return Resolve("config", "XDG_CONFIG_HOME", home.empty() ? home : home / ".config");
}

std::filesystem::path DataDir() {
  std::filesystem::path home = HomeDir();
  return Resolve("data", "XDG_DATA_HOME", home.empty() ? home : home / ".local" / "share");
}

std::filesystem::path RuntimeDir() {
  return Resolve("runtime", "XDG_RUNTIME_DIR",
                 std::filesystem::path("/tmp") / ("qv-runtime-" + std::to_string(geteuid())));
}

}  // namespace qv::config
