#pragma once

#include <functional>

namespace platform {

// Ends the program at once: no window unload step runs and nothing is saved.
void EndProgram();

// Test seam: while a handler is set, EndProgram calls it instead of ending the process and then
// returns, so a test can see that the program would have ended here.
void SetEndProgramHandler(std::function<void()> handler);

} // namespace platform
