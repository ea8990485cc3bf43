#pragma once
// The whole-file checksum of the link: the word sum of PacketChecksum over
// the file from its first byte, read in even-sized blocks so that every word
// keeps its place relative to the file's start.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// Called before each block of a file is read, with the stop flag the
// reading heeds (tests slow the reading down with it); may be empty.
using FileBlockHook = std::function<void(const std::atomic<bool>* stop)>;

// 0 when the file cannot be opened; present (when given) tells whether it
// opened.
uint16_t FileChecksum(std::string_view path, bool* present = nullptr);

// The same, given up between blocks once stop is set: false then (and when
// the file cannot be opened), with sum unchanged.
bool FileChecksum(std::string_view path, const std::atomic<bool>* stop, uint16_t& sum);

enum class FileRead : uint8_t { Done, Missing, Stopped };

// FileChecksum with a hook before each block: Missing (sum 0) when the file
// cannot be opened, Stopped once stop is set.
FileRead SumWholeFile(std::string_view path, const std::atomic<bool>* stop, const FileBlockHook& eachBlock,
                      uint16_t& sum);

// The checksums of blocks 1..n of p bytes that follow the first r bytes, as
// if the file were cut or padded with zeros to r + n x p bytes (a missing
// file reads as zeros). whole: every block was there in full.
FileRead SumFileBlocks(std::string_view path, uint32_t r, uint32_t p, uint32_t n, const std::atomic<bool>* stop,
                       const FileBlockHook& eachBlock, std::vector<uint16_t>& sums, bool& whole);
