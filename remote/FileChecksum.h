#pragma once
// The whole-file checksum of the link: the word sum of PacketChecksum over
// the file from its first byte, read in even-sized blocks so that every word
// keeps its place relative to the file's start.

#include <atomic>
#include <cstdint>
#include <string_view>

// 0 when the file cannot be opened; present (when given) tells whether it
// opened.
uint16_t FileChecksum(std::string_view path, bool* present = nullptr);

// The same, given up between blocks once stop is set: false then (and when
// the file cannot be opened), with sum unchanged.
bool FileChecksum(std::string_view path, const std::atomic<bool>* stop, uint16_t& sum);
