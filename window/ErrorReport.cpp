#include "window/ErrorReport.h"

#include "platform/error/RunTimeError.h"
#include "window/MessageBox.h"

#include <exception>
#include <string>

void RunHandler(const std::function<void()>& work) {
    try {
        work();
    } catch (const platform::RunTimeError& e) {
        MsgBox("Run-time error " + std::to_string(e.Number()) + ":\n\n" + e.Description(),
               e.Source());
    } catch (const std::exception& e) {
        // Anything else is a fault of the program itself; say so rather than end without a word.
        MsgBox(std::string("Run-time error 51:\n\nInternal error: ") + e.what());
    }
}
