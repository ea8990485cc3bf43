#pragma once
// Maps the design's Windows paths onto this host. Records, files and packets
// keep the texts they carry; only file system calls see the mapped path.
//
//   "X:\a\b"  ->  $BRINEMAP_ROOT/X/a/b   (drive letter upper-cased)
//   "/a/b"    ->  "/a/b"                 (POSIX absolute paths stay)
//   "a\b"     ->  "a/b"                  (relative paths keep their base)
//
// Both separators are accepted; runs of separators collapse to one.

#include <string>
#include <string_view>

// The root folder for mapped drive paths: $BRINEMAP_ROOT, else ~/.brinemap.
std::string BrinemapRoot();

// Maps one path. An empty text stays empty.
std::string HostPath(std::string_view path);

// Joins a folder and a name with exactly one separator between them.
std::string JoinPath(std::string_view folder, std::string_view name);
