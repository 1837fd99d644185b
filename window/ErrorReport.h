#pragma once

#include <functional>

// Runs an event handler's work; a run-time error that leaves it is shown in a modal message box
// (title: the error's source; text: "Run-time error N:" and the description) and the program
// goes on running. Qt cannot carry exceptions through its event loop, so every handler of a
// window or control event goes through here.
void RunHandler(const std::function<void()>& work);
