#pragma once

#include <chrono>
#include <string>

// Waits until the records folder changes (a record appended, a file moved aside, compressed or
// made), as the kernel tells it through inotify, or until the process is asked to stop
// (SIGTERM, SIGINT), or a time is up. Nothing polls. The stop signals are blocked for the
// whole process while the watch lives and read from a descriptor, so a stop asked in the middle
// of a batch ends the program between batches.
class RecordFolderWatch {
public:
    enum class Woken { Changed, Stop, TimeUp };

    // Throws RunTimeError when the folder cannot be watched.
    explicit RecordFolderWatch(const std::string& folder);
    ~RecordFolderWatch();
    RecordFolderWatch(const RecordFolderWatch&) = delete;
    RecordFolderWatch& operator=(const RecordFolderWatch&) = delete;

    // Until the folder changes, a stop is asked or `most` has passed (forever when negative).
    // The changes told are taken, so the next wait waits for a new one.
    Woken Wait(std::chrono::milliseconds most);
    // Whether a stop was asked, without waiting.
    bool StopAsked();

private:
    void Close();

    int watch_ = -1;
    int signals_ = -1;
    bool stop_ = false;
};
