#pragma once

#include <cstring>
#include <gtest/gtest.h>
#include <string>

// The one line a port ends with when its records cannot be kept in `stateFolder` (read-only, or
// not writable for the user): it starts with the refusal and the records folder, and names the
// system's own reason.
inline void ExpectUnkeptRecordsLine(const std::string& text, const std::string& stateFolder) {
    EXPECT_EQ(text.rfind("The download records cannot be kept, so nothing was sent: " +
                             stateFolder + "/ulvo",
                         0),
              0u)
        << text;
    EXPECT_TRUE(text.find(std::strerror(EROFS)) != std::string::npos ||
                text.find(std::strerror(EACCES)) != std::string::npos)
        << text;
}
