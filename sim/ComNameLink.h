#pragma once

#include <string>

namespace sim {

// A COM name for a device: the symbolic link <data home>/ulvo/ports/COM<n> -> device, where
// <data home> is $XDG_DATA_HOME when it is absolute, else $HOME/.local/share when HOME is
// absolute, else .local/share in the home folder the user database names: the program's rule,
// taken from platform/folders. Missing folders are made private (0700), as the program makes
// them.
// The link is removed again when the object goes, unless it has been re-pointed meanwhile.
class ComNameLink {
public:
    // Throws std::runtime_error naming the link and what to do when the name is taken or the
    // link cannot be made, or the name is not one of COM1 to COM<highest>. A link to a missing
    // device is stale and is replaced; a link to a device that exists is replaced only with
    // `force`.
    ComNameLink(const std::string& comName, const std::string& devicePath, bool force,
                int highest = DefaultHighest);
    ~ComNameLink();
    ComNameLink(const ComNameLink&) = delete;
    ComNameLink& operator=(const ComNameLink&) = delete;

    const std::string& Path() const { return path_; }
    void Remove();

    static std::string PortsDir();
    // The highest COM name the programs list unless station.conf says otherwise.
    static constexpr int DefaultHighest = 16;
    // As far as a COM name's number goes.
    static constexpr int MostHighest = 255;
    // COM1 to COM<highest>'s number; throws std::runtime_error saying so for any other name.
    static int Number(const std::string& comName, int highest = MostHighest);

private:
    std::string path_;
    std::string device_;
};

} // namespace sim
