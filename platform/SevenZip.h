#pragma once
// Packing a file into a 7z archive with the 7-Zip command-line program.
//
//   <7z> a -t7z -mx9 -y -bd -spd -- <archive>.part <file>
//
// The program is Debian's 7z (package p7zip-full) unless the setting names
// another; BRINEMAP_7Z in the environment sets it at start-up. Both paths
// are made absolute; "-spd" turns off wildcard matching and "--" ends the
// switches, so a file name with blanks, ";", "$(...)", "*" or a leading "-"
// is packed as it is. The archive holds the file under its own name.
//
// The archive is written under "<archive>.part" and renamed when 7z reports
// success (exit status 0); on any failure or a stop the partial archive is
// removed and nothing is left under the final name.

#include <atomic>
#include <string>
#include <string_view>

inline constexpr const char* kDefaultSevenZipProgram = "/usr/bin/7z";

// The archiver's path: the last SetSevenZipProgram, else $BRINEMAP_7Z, else
// the default.
std::string SevenZipProgram();
void SetSevenZipProgram(std::string program);

// Packs filePath into a new archive at archivePath (paths in the design's
// form, mapped through HostPath). An archive already there is replaced.
// False with a one-line reason in error when the archive was not made.
bool PackFile7z(std::string_view archivePath, std::string_view filePath, const std::atomic<bool>* stop,
                std::string& error);

// Unpacks an archive into a folder with the 7-Zip command-line program:
//
//   <7z> x -y -bd -spd -o<folder> -- <archive>
//
// Both paths are made absolute (in the design's form, mapped through
// HostPath); the program gets them as arguments, never through a command
// interpreter, so a name holding ";" or "$(...)" names a file and nothing
// else. False with a one-line reason in error when 7z did not succeed.
bool ExtractFile7z(std::string_view archivePath, std::string_view outputFolder, const std::atomic<bool>* stop,
                   std::string& error);

// The same, telling apart why nothing was unpacked: a file that 7-Zip
// cannot open as an archive of any kind it knows (a received file that is
// not an archive: nothing to unpack), a stop (the program was not started
// or was ended), and any other failure (error says what).
enum class UnpackResult { Unpacked, NotAnArchive, Stopped, Failed };
UnpackResult UnpackArchive7z(std::string_view archivePath, std::string_view outputFolder, const std::atomic<bool>* stop,
                             std::string& error);
