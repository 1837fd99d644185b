#pragma once

#include <string>

// A line of text that a long export keeps up to date with the key it is writing, so the
// technician sees it progress. The window hands in a text box behind this; tests a recorder.
class ExportDisplay {
public:
    virtual ~ExportDisplay() = default;
    virtual void setText(const std::string& text) = 0;
};
