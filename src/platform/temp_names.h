// The names the programs give a file while they write it, before it takes
// its real name in one rename: a download's body beside its target, the
// archiver's output (an archive being packed, an entry being unpacked), and
// every file the file layer writes whole.
// A run broken off (killed, the machine switched off) leaves such a file
// behind; it is never content of a site, so every walk that lists a site's
// files for pages, picture or media tests, or an archive leaves it out.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// ".download-<16 lower-case hex digits>.part": a download's body beside
// its target, with the 64-bit value chosen for it.
std::string DownloadPartName(std::uint64_t value);

// The archiver's files, as mkstemp's pattern: ".rartemp.XXXXXX".
inline constexpr char kArchiverTempPattern[] = ".rartemp.XXXXXX";

// A file the file layer writes beside its real name, where the disk cannot
// hold a file without a name: ".talvora-writing.<process id>.<16 lower-case
// hex digits>", with the id of the process writing it and a value chosen
// for it. The id tells a write that is going on from one a stopped
// program left behind.
std::string WriteTemporaryName(unsigned long process, std::uint64_t value);

// True when the file name (no folder) has WriteTemporaryName's form; the
// process that made it goes to process.
bool IsWriteTemporaryName(std::string_view name, unsigned long* process = nullptr);

// True when the file name (no folder) has one of the forms above, as the
// programs make them (the hex digits in lower case, the six characters in
// place of the X's letters or digits), or the form ".writing.XXXXXX" the
// file layer's writes had before.
bool IsOwnTemporaryName(std::string_view name);

}  // namespace platform
