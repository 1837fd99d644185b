#pragma once

#include <chrono>
#include <functional>

// Runs the event loop until `done` holds or the time is up; true when `done` held. The bound is
// generous because it is only ever waited out when a test fails.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs the event loop for the time given.
void PumpFor(std::chrono::milliseconds time);
