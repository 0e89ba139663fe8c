// Where the stand-ins keep their files: configuration, data and runtime directories.
//
// QV_HOME=DIR puts all three under DIR (DIR/config, DIR/data, DIR/runtime); otherwise they are
// $XDG_CONFIG_HOME/qv, $XDG_DATA_HOME/qv and $XDG_RUNTIME_DIR/qv, with the XDG defaults
// (~/.config, ~/.local/share, /tmp/qv-runtime-UID) when those are unset.  Each call creates the
// directory (mode 0700) when it is missing and answers an empty path when it cannot.
#pragma once

#include <filesystem>

#include "win/types.h"

namespace qv::config {

QV_EXPORT std::filesystem::path ConfigDir();
QV_EXPORT std::filesystem::path DataDir();
QV_EXPORT std::filesystem::path RuntimeDir();

}  // namespace qv::config
