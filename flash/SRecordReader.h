#pragma once

#include "flash/ImageChunks.h"

#include <QByteArray>

// Reads a Motorola S-record file strictly: every record's checksum and byte count, a known type
// (S0 header, S1/S2/S3 data, S5/S6 record count, S7/S8/S9 end), a record count that matches, and
// exactly one end record with nothing after it. Every data byte must fall inside the flash. A
// pure function over the file's bytes; it throws ImageFormatError and never ends the process.
ImageChunks ParseSRecord(const QByteArray& text);
