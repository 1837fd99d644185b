// ulvo-reg: the settings store from a terminal, for technicians who need to see or reset the
// saved port or back up settings without the window.
#include "tools/ulvo-reg/RegTool.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        RegTool tool(std::cout, std::cerr);
        return tool.Run(args);
    } catch (const std::exception& error) {
        std::cerr << "ulvo-reg: " << error.what() << '\n';
        return RegTool::ExitFailed;
    }
}
