#pragma once

#include <string>

// The window's modal message box: the text, one OK button and the error icon. Returns when the
// user has closed it; events go on being delivered meanwhile. The title is the program's name
// when the caller gives none.
void MsgBox(const std::string& text, const std::string& title = std::string());
