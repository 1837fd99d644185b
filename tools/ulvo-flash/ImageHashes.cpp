#include "tools/ulvo-flash/ImageHashes.h"

#include "image/ImageLoader.h"
#include "platform/error/RunTimeError.h"
#include "worker/ExitStatus.h"

#include <cstdio>

namespace {

// sha256sum's own escape for a name holding a backslash or a line feed, which marks its line
// with a leading "\"; any other name is written as it is.
std::string Escaped(const std::string& name, bool& escaped) {
    std::string out;
    escaped = false;
    for (const char c : name) {
        if (c == '\\') {
            out += "\\\\";
            escaped = true;
        } else if (c == '\n') {
            out += "\\n";
            escaped = true;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

int PrintImageHashes(const std::vector<std::string>& files) {
    int status = exit_status::Completed;
    for (const std::string& file : files) {
        try {
            const FirmwareImage image = ImageLoader::FromFile(file);
            for (const std::string& warning : image.warnings) {
                std::fprintf(stderr, "ulvo-flash: %s\n", warning.c_str());
            }
            bool escaped = false;
            const std::string name = Escaped(file, escaped);
            std::printf("%s%s  %s\n", escaped ? "\\" : "", image.sha256.c_str(), name.c_str());
        } catch (const platform::RunTimeError& error) {
            std::fprintf(stderr, "ulvo-flash: %s\n", error.Description().c_str());
            status = exit_status::SetUpError;
        }
    }
    std::fflush(stdout);
    return status;
}
