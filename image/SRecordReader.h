#pragma once

#include "image/ImageChunks.h"

#include <QByteArray>

// Reads a Motorola S-record file strictly: every record's checksum and byte count, a known type
// (S0 header, S1/S2/S3 data, S5/S6 record count, S7/S8/S9 end), every record count matching the
// data records before it, and at most one end record with nothing after it. A file without an
// end record is whole only when a count of all its data records comes after the last of them;
// otherwise it may have lost its last lines and is refused. Every data byte must fall inside the
// flash. A pure function over the file's bytes; it throws ImageFormatError and never ends the
// process.
ImageChunks ParseSRecord(const QByteArray& text);
