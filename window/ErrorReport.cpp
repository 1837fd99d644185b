#include "window/ErrorReport.h"

#include "platform/error/RunTimeError.h"
#include "platform/toolkit/MessageBox.h"

#include <exception>
#include <string>

void RunHandler(const std::function<void()>& work) {
    try {
        work();
    } catch (const platform::RunTimeError& e) {
        platform::MsgBox("Run-time error " + std::to_string(e.Number()) + ":\n\n" + e.Description(),
                         e.Source());
    } catch (const std::exception& e) {
        // Anything else is a fault of the program itself; say so rather than end without a word.
        platform::MsgBox(std::string("Run-time error 51:\n\nInternal error: ") + e.what());
    }
}
