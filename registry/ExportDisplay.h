#pragma once

#include <string>

// A line of text that a long export keeps up to date with the key it is writing, so the
// technician sees it progress. A caller that shows the export hands in its display; tests hand in
// a recorder.
class ExportDisplay {
public:
    virtual ~ExportDisplay() = default;
    virtual void setText(const std::string& text) = 0;
};
