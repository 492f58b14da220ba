#pragma once
// The XDG base and user folders. Each honours its environment variable when it holds an
// absolute path (relative or empty values are ignored, as the XDG base directory rules say):
//   configHome  $XDG_CONFIG_HOME, else ~/.config
//   dataHome    $XDG_DATA_HOME,   else ~/.local/share   (Application Support)
//   cacheHome   $XDG_CACHE_HOME,  else ~/.cache          (Caches)
//   videosDir   $XDG_VIDEOS_DIR, else XDG_VIDEOS_DIR from <configHome>/user-dirs.dirs
//               ("$HOME/..." or absolute), else ~/Videos  (the Movies folder)
// home() is $HOME, else the password database entry. Nothing is created here.
#include <string>

namespace pelorin::foundation {

struct XdgDirs {
    static std::string home();
    static std::string configHome();
    static std::string dataHome();
    static std::string cacheHome();
    static std::string videosDir();
};

}  // namespace pelorin::foundation
