#pragma once

#include <string>

namespace platform {

// The per-user folders of the XDG base directory rule, resolved in one place for every program
// of the system: the data folder holds the COM names and the registry store, the state folder
// holds the download records, the config folder the user's station configuration.
//
// The rule: the variable when it is set to an absolute path; otherwise HOME when that is
// absolute; otherwise the home folder the user database names for the current user. An unset,
// empty or relative variable is ignored, as the XDG rule asks. Only when none of these gives an
// absolute folder does a call throw a RunTimeError (FileNotFound) that says which variables to
// set.
std::string HomeFolder();
std::string DataHome();  // $XDG_DATA_HOME or ~/.local/share
std::string StateHome(); // $XDG_STATE_HOME or ~/.local/state
std::string ConfigHome(); // $XDG_CONFIG_HOME or ~/.config

// The system's own folders beneath them.
std::string UlvoDataFolder();  // DataHome()/ulvo
std::string UlvoStateFolder(); // StateHome()/ulvo
std::string UlvoConfigFolder(); // ConfigHome()/ulvo

} // namespace platform
