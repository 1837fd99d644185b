#pragma once

namespace platform {

// Handles every event that is pending right now (window input, serial notifications, timer
// ticks), each to its end, then returns. A handler running inside may call it again.
void DoEvents();

// Like DoEvents, but when nothing is pending it sleeps until the next event arrives and then
// handles what is pending. Waits that poll flags use it so they do not spin the processor: the
// flags only ever change inside events.
void WaitForEvents();

} // namespace platform
