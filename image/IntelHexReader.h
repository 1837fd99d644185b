#pragma once

#include "image/ImageChunks.h"

#include <QByteArray>

// Reads an Intel HEX file (records 00 to 05) strictly: every record's checksum, its length, a
// known type, extended segment and linear addresses, and exactly one end record with nothing
// after it. Every data byte must fall inside the flash. A pure function over the file's bytes,
// so it can be fed anything; it throws ImageFormatError and never ends the process.
ImageChunks ParseIntelHex(const QByteArray& text);
