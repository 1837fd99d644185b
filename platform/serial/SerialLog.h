#pragma once

#include <QLoggingCategory>

// The serial control's log category ("ulvo.serial"): opened and lost ports, failed sends, and
// what the link's byte receiver swallowed.
Q_DECLARE_LOGGING_CATEGORY(lcSerial)
