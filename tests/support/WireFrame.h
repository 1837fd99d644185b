#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// Link frames built by the tests themselves, from docs/protocol.md, independently of both the
// link's and the virtual controller's code: [length][type | sequence][body...][checksum], the
// length counting the whole frame, the checksum the sum of every byte before it modulo 256.
std::vector<std::uint8_t> WireFrame(std::uint8_t typeAndSequence,
                                    const std::vector<std::uint8_t>& body);

// The pieces one after the other, as they would follow each other on the line.
std::vector<std::uint8_t> Joined(std::initializer_list<std::vector<std::uint8_t>> pieces);
