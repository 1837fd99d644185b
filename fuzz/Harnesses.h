#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A harness runs one input through one parser by its real entry point and checks that parser's
// own invariants. It returns an empty text when they hold, else what was broken. The libFuzzer
// programs (scripts/fuzz) and the corpus replay in the suite both run them.
using Harness = std::string (*)(const std::uint8_t* data, std::size_t size);

// The link's byte receiver, fed through the port's receive notification.
std::string CheckLinkReceiver(const std::uint8_t* data, std::size_t size);
// The controller's frame assembler, with arrival times taken from the input.
std::string CheckSimFrameAssembler(const std::uint8_t* data, std::size_t size);
// The controller's --fault syntax.
std::string CheckSimFaultSyntax(const std::uint8_t* data, std::size_t size);
// The image loader: raw images, Intel HEX and S-records.
std::string CheckImageLoader(const std::uint8_t* data, std::size_t size);
// The registry text import, into a store of its own.
std::string CheckRegistryImport(const std::uint8_t* data, std::size_t size);
// The telnet codec of network ports, fed in pieces of sizes taken from the input.
std::string CheckTelnetCodec(const std::uint8_t* data, std::size_t size);

// The scanner of download record lines, against Qt's JSON parser.
std::string CheckRecordScanner(const std::uint8_t* data, std::size_t size);
// The station configuration's reader, and what its result lets a station send.
std::string CheckStationConfig(const std::uint8_t* data, std::size_t size);

struct HarnessEntry {
    const char* target; // the fuzz target's name, also its corpus folder under fuzz/corpus
    Harness check;
};

inline constexpr HarnessEntry Harnesses[] = {
    {"link_receiver", &CheckLinkReceiver},      {"sim_frame_assembler", &CheckSimFrameAssembler},
    {"sim_fault_syntax", &CheckSimFaultSyntax}, {"image_loader", &CheckImageLoader},
    {"registry_import", &CheckRegistryImport},  {"telnet_codec", &CheckTelnetCodec},
    {"record_scanner", &CheckRecordScanner},    {"station_config", &CheckStationConfig},
};
