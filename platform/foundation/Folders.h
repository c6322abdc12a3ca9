#pragma once
// Per-user folders of the application, created on first use.

#include <QString>

namespace mv {

inline constexpr const char* kBundleIdentifier = "com.quembrix.mirovantel";

// $XDG_CACHE_HOME/com.quembrix.mirovantel (default ~/.cache/...).
QString cachesFolder();
// $XDG_DATA_HOME/com.quembrix.mirovantel (default ~/.local/share/...).
QString applicationSupportFolder();
// $XDG_CONFIG_HOME/com.quembrix.mirovantel (default ~/.config/...): the user defaults live here.
QString configFolder();

} // namespace mv
