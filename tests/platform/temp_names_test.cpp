/*
 * Checks which file names IsOwnTemporaryName claims as the programs' own and which it leaves to
 * the user. The names come from the name builders, a real mkstemp file and hand-written
 * lookalikes. The cases show each accepted family needs its exact leading dot, its prefix and a
 * fixed-length suffix: sixteen lowercase hex digits, or six letters and digits. The
 * write-temporary form also carries a decimal process number without leading zeros.
 * IsWriteTemporaryName accepts only the last form, and can hand back its process number.
 */
#include "platform/temp_names.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using platform::IsOwnTemporaryName;

// The names the programs make are known again; names that merely look
// like them are the user's.
TEST(OwnTemporaryNames, TheProgramsNamesAreKnownAndLookalikesAreNot) {
  testing_support::TempDir dir;
  std::string made = dir / platform::kArchiverTempPattern;
  // mkstemp replaces the pattern's trailing X characters in place, so the name on disk is one the
  // archiver pattern really produces.
  const int fd = mkstemp(made.data());
  ASSERT_GE(fd, 0);
  close(fd);
  // Only the base name after the last '/' is tested, since the check takes names and not paths.
  const std::string archiverName = made.substr(made.rfind('/') + 1);

  const struct {
    std::string name;
    bool own;
  } cases[] = {
      {platform::DownloadPartName(0), true},
      {platform::DownloadPartName(0xFEDCBA9876543210ull), true},
      {".download-0123456789abcdef.part", true},
      {archiverName, true},
      {".rartemp.aZ09xy", true},
      {".writing.aZ09xy", true},
      {platform::WriteTemporaryName(1, 0), true},
      {platform::WriteTemporaryName(4194304, 0xFEDCBA9876543210ull), true},
      {".talvora-writing.42.0123456789abcdef", true},
      {".talvora-writing.042.0123456789abcdef", false},
      {".talvora-writing..0123456789abcdef", false},
      {".talvora-writing.4x.0123456789abcdef", false},
      {".talvora-writing.42.0123456789ABCDEF", false},
      {".talvora-writing.42.0123456789abcde", false},
      {".talvora-writing.42", false},
      {"talvora-writing.42.0123456789abcdef", false},
      {".writing.abcde", false},
      {".writing.ab-def", false},
      {"writing.abcdef", false},
      {"", false},
      {".download-0123456789ABCDEF.part", false},
      {".download-0123456789abcde.part", false},
      {".download-0123456789abcdef0.part", false},
      {".download-0123456789abcdeg.part", false},
      {"download-0123456789abcdef.part", false},
      {".download-0123456789abcdef.part.htm", false},
      {"x.download-0123456789abcdef.part", false},
      {".rartemp.abcde", false},
      {".rartemp.abcdefg", false},
      {".rartemp.ab-def", false},
      {".rartemp.XXXXX.", false},
      {"rartemp.abcdef", false},
      {".rartemp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOwnTemporaryName(c.name), c.own) << c.name;
  // Of those, only the file layer's own now are its writes, and they name
  // the process writing them; the earlier form is the user's to remove.
  unsigned long process = 0;
  // The process number is parsed back through the out parameter: 4194304 goes in and comes back
  // unchanged.
  EXPECT_TRUE(platform::IsWriteTemporaryName(platform::WriteTemporaryName(4194304, 7), &process));
  EXPECT_EQ(process, 4194304u);
  // The second value is written as sixteen zero-padded lowercase hex digits, so 0x1f becomes
  // 000000000000001f.
  EXPECT_EQ(platform::WriteTemporaryName(42, 0x1f), ".talvora-writing.42.000000000000001f");
  for (const std::string& other : {std::string(".writing.aZ09xy"), std::string(".rartemp.aZ09xy"), platform::DownloadPartName(0)})
    EXPECT_FALSE(platform::IsWriteTemporaryName(other)) << other;
  EXPECT_EQ(platform::DownloadPartName(0x1f), ".download-000000000000001f.part");
}

}  // namespace
