#pragma once

// A base for the fixtures that own a resource of the system (a terminal, a child process, an
// environment variable, a thread's privileges): a copy would give it back twice.
class NoCopy {
public:
    NoCopy(const NoCopy&) = delete;
    NoCopy& operator=(const NoCopy&) = delete;

protected:
    NoCopy() = default;
    ~NoCopy() = default;
};
