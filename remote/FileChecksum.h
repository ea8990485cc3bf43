#pragma once
// The whole-file checksum of the link: the word sum of PacketChecksum over
// the file from its first byte, read in even-sized blocks so that every word
// keeps its place relative to the file's start.

#include <cstdint>
#include <string_view>

// 0 when the file cannot be opened; present (when given) tells whether it
// opened.
uint16_t FileChecksum(std::string_view path, bool* present = nullptr);
