/*
 * Makes and recognises the names of the temporary files the programs leave while they download or
 * write. A download part name holds 16 lowercase hex digits, and a write name holds a process
 * number and 16 hex digits. IsWriteTemporaryName parses a write name back to its process number.
 * IsOwnTemporaryName accepts any of four forms, two of them an archiver's pattern and an earlier
 * write form, each ending in six letters or digits.
 */
#include "platform/temp_names.h"

#include <cstdio>

namespace platform {
namespace {

constexpr std::string_view kDownloadStart = ".download-";
constexpr std::string_view kDownloadEnd = ".part";
constexpr std::size_t kDownloadDigits = 16;
constexpr std::size_t kArchiverLetters = 6;  // the X's
constexpr std::string_view kArchiverPattern = kArchiverTempPattern;
// The archiver pattern without its six trailing X's, the fixed start a match must have.
constexpr std::string_view kArchiverStart =
    kArchiverPattern.substr(0, kArchiverPattern.size() - kArchiverLetters);
// The earlier writes' form, ".writing.XXXXXX".
constexpr std::string_view kEarlierWriteStart = ".writing.";
constexpr std::string_view kWriteStart = ".talvora-writing.";
// Enough decimal digits for any 64-bit unsigned long.
constexpr std::size_t kMaxProcessDigits = 20;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool IsLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The name is start + `count` characters that `fits` takes + end.
template <typename Fits>
bool HasForm(std::string_view name, std::string_view start, std::size_t count, Fits fits,
             std::string_view end) {
  // The length is checked first, so both substr calls below stay within the name.
  if (name.size() != start.size() + count + end.size()) return false;
  if (name.substr(0, start.size()) != start || name.substr(start.size() + count) != end)
    return false;
  for (char c : name.substr(start.size(), count))
    if (!fits(c)) return false;
  return true;
}

}  // namespace

std::string DownloadPartName(std::uint64_t value) {
  char digits[kDownloadDigits + 1];
  // %016llx always gives exactly 16 digits: 255 becomes "00000000000000ff", so every part name has
  // the same length.
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
  return std::string(kDownloadStart) + digits + std::string(kDownloadEnd);
}

std::string WriteTemporaryName(unsigned long process, std::uint64_t value) {
  // Room for 20 process digits, the dot, 16 hex digits and the terminator, with one to spare.
  char tail[kMaxProcessDigits + kDownloadDigits + 3];
  std::snprintf(tail, sizeof tail, "%lu.%016llx", process, static_cast<unsigned long long>(value));
  return std::string(kWriteStart) + tail;
}

bool IsWriteTemporaryName(std::string_view name, unsigned long* process) {
  if (name.size() <= kWriteStart.size() || name.substr(0, kWriteStart.size()) != kWriteStart) return false;
  std::string_view rest = name.substr(kWriteStart.size());
  const std::size_t dot = rest.find('.');
  // The process digits run up to the first dot and number 1 to 20, and exactly a dot and 16
  // lowercase hex digits must follow; after the prefix, "1234.00000000000000ff" gives 1234.
  if (dot == 0 || dot == std::string_view::npos || dot > kMaxProcessDigits ||
      !HasForm(rest.substr(dot), ".", kDownloadDigits, IsLowerHex, ""))
    return false;
  unsigned long id = 0;
  for (char c : rest.substr(0, dot)) {
    if (c < '0' || c > '9') return false;
    id = id * 10 + static_cast<unsigned long>(c - '0');
  }
  // A leading zero is refused because %lu in WriteTemporaryName never writes one.
  if (rest[0] == '0') return false;  // as the programs write it
  if (process) *process = id;
  return true;
}

bool IsOwnTemporaryName(std::string_view name) {
  // Nearly every name a walk meets fails on its first character.
  if (name.empty() || name.front() != '.') return false;
  // Matches a download part, either six-character form, or a current write name.
  return HasForm(name, kDownloadStart, kDownloadDigits, IsLowerHex, kDownloadEnd) ||
         HasForm(name, kArchiverStart, kArchiverLetters, IsLetterOrDigit, "") ||
         HasForm(name, kEarlierWriteStart, kArchiverLetters, IsLetterOrDigit, "") ||
         IsWriteTemporaryName(name);
}

}  // namespace platform
