#pragma once

#include <string>

namespace platform {

// How a port's failure tells its user to look at the ports again, in the words of the program
// that shows it: the window and the station have a "Reload" button, ulvo-flash looks at its
// ports each time it is run. One choice for the whole process, made at its start.
class RetryAdvice {
public:
    enum class Program {
        // The window's words, and the station's: "press Reload".
        ReloadButton,
        // A command run again: "try again".
        RunAgain,
    };

    static void Use(Program program);
    // The words for the program named so, as a download record names it: "ulvo-flash" is run
    // again, every other program (the window, the station) has a Reload button.
    static Program For(const std::string& programName);

    // Ends "Plug the adapter in and ...": "press Reload" or "try again".
    static std::string LookAgain();
    // Ends "Plug the adapter in...", after the port was lost while open: ", press Reload and
    // open the port again" or " and try again".
    static std::string OpenAgain();
};

} // namespace platform
