/*
 * Exercises ShellOps Delete, Copy and Move on real files under a fresh TempDir, with a
 * ScriptedDialogs object playing the user: answers lists its replies in the order prompts come,
 * and shown records each prompt's kind, style and text. Delete is checked against a desktop trash
 * that TrashHere keeps in its own temp folder. Copy and Move are checked for how the destination
 * is named, replace prompts, merging of same-named folders, refusals and the 1-or-0 result. The
 * merge tests plant symbolic and hard links in the destination.
 */
#include "platform/shell_ops.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "platform/error_text.h"
#include "support/file_size_limit.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace ShellOps = platform::ShellOps;
using platform::ScriptedDialogs;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The trash of a test lives in a temp folder of its own.
class TrashHere {
 public:
  // Sets XDG_DATA_HOME to the temp folder, so the trash lands below it as Trash/files, as the
  // freedesktop trash layout places it.
  TrashHere() : env_("XDG_DATA_HOME", data_.path()) {}
  // Where a trashed entry keeps its own name, such as Files() + "/a.txt".
  std::string Files() const { return data_ / "Trash/files"; }

 private:
  // Must stay declared before env_: env_'s initializer reads data_.path(), and reverse destruction
  // restores the variable before the folder is removed.
  TempDir data_;
  testing_support::ScopedEnv env_;
};

TEST(ShellOpsDelete, AsksFirstAndMovesToTheTrashOnlyOnYes) {
  // Each answer gets a fresh folder, trash and dialog script, so the No pass leaves nothing behind
  // for the Yes pass.
  for (int answer : {platform::vbNo, platform::vbYes}) {
    TempDir dir;
    TrashHere trash;
    ScriptedDialogs dialogs;
    dialogs.answers = {answer};
    WriteFile(dir / "a.txt", "data");
    const int done = ShellOps::Delete(dir / "a.txt");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "msgbox");
    // The question must come before anything is touched, so its style and the file name in its
    // prompt are checked on both answers.
    EXPECT_EQ(dialogs.shown[0].style, platform::vbYesNo | platform::vbQuestion);
    EXPECT_NE(dialogs.shown[0].prompt.find("a.txt"), std::string::npos);
    if (answer == platform::vbNo) {
      EXPECT_EQ(done, 0);
      EXPECT_EQ(ReadFile(dir / "a.txt"), "data");
    } else {
      EXPECT_EQ(done, 1);
      EXPECT_FALSE(fs::exists(dir / "a.txt"));
      EXPECT_EQ(ReadFile(trash.Files() + "/a.txt"), "data");
    }
  }
}

TEST(ShellOpsDelete, AFolderGoesWholeAndAMissingPathIsReported) {
  TempDir dir;
  TrashHere trash;
  ScriptedDialogs dialogs;
  MakeDirs(dir / "site/sub");
  WriteFile(dir / "site/sub/p.htm", "<p>");
  dialogs.answers = {platform::vbYes};
  // The trailing slash still names the folder itself: the whole tree, down to sub/p.htm, arrives
  // in the trash under "site".
  EXPECT_EQ(ShellOps::Delete(dir / "site/"), 1);
  EXPECT_FALSE(fs::exists(dir / "site"));
  EXPECT_EQ(ReadFile(trash.Files() + "/site/sub/p.htm"), "<p>");

  dialogs.shown.clear();
  // No answers are left in the script, and the single dialog shown must be the not-found message
  // rather than a yes/no question.
  EXPECT_EQ(ShellOps::Delete(dir / "gone"), 0);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_NE(dialogs.shown[0].prompt.find("找不到"), std::string::npos);
}

TEST(ShellOpsCopy, ANewNameOrAFolderToGoInto) {
  TempDir dir;
  ScriptedDialogs dialogs;
  WriteFile(dir / "a.txt", "A");
  MakeDirs(dir / "tree/sub");
  WriteFile(dir / "tree/sub/b.txt", "B");
  MakeDirs(dir / "into");

  // The four calls show the naming rule: an existing folder as destination receives the source
  // under its own name (into/a.txt, into/tree), while a path that does not exist becomes the new
  // name (renamed.txt, tree2).
  EXPECT_EQ(ShellOps::Copy(dir / "a.txt", dir / "into/renamed.txt"), 1);
  EXPECT_EQ(ShellOps::Copy(dir / "a.txt", dir / "into"), 1);
  EXPECT_EQ(ShellOps::Copy(dir / "tree", dir / "into"), 1);
  EXPECT_EQ(ShellOps::Copy(dir / "tree", dir / "into/tree2"), 1);
  EXPECT_EQ(ReadFile(dir / "into/renamed.txt"), "A");
  EXPECT_EQ(ReadFile(dir / "into/a.txt"), "A");
  EXPECT_EQ(ReadFile(dir / "into/tree/sub/b.txt"), "B");
  EXPECT_EQ(ReadFile(dir / "into/tree2/sub/b.txt"), "B");
  // Copying leaves the source tree where it was.
  EXPECT_EQ(ReadFile(dir / "tree/sub/b.txt"), "B");
  // With no name clashes, no prompt is shown at all.
  EXPECT_TRUE(dialogs.shown.empty());
}

// Replacing an existing file: the answer decides, and only Yes (or Yes to
// all) replaces it.
// A copy the disk cannot hold (here a file size limit) says why in the
// user's words, with the system's own in brackets, and leaves nothing
// half-written at the target.
TEST(ShellOpsCopy, AFullDiskIsToldInChinese) {
  TempDir dir;
  ScriptedDialogs dialogs;
  // A 256 KiB source (262144 bytes) against a 16 KiB (16384 byte) limit, so the write must fail
  // partway through with EFBIG.
  WriteFile(dir / "big.dat", std::string(256 << 10, 'b'));
  int done;
  {
    // The limit lives only inside this block, so the reads and checks that follow are not held to
    // it.
    testing_support::FileSizeLimit full(16 << 10);
    done = ShellOps::Copy(dir / "big.dat", dir / "copy.dat");
  }
  EXPECT_EQ(done, 0);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].prompt,
            "无法写入“" + dir / "copy.dat" + "”：" + platform::ErrorReason(EFBIG));
  // A failed write must not leave a partial copy.dat behind.
  EXPECT_FALSE(fs::exists(dir / "copy.dat"));
}

TEST(ShellOpsCopy, AnExistingFileIsReplacedOnlyOnYes) {
  // Yes and Yes to all both replace and return 1; No and Cancel keep the old content and return 0.
  const struct {
    int answer;
    int result;
    const char* content;
  } cases[] = {
      {platform::vbYes, 1, "new"},
      {platform::vbYesToAll, 1, "new"},
      {platform::vbNo, 0, "old"},
      {platform::vbCancel, 0, "old"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ScriptedDialogs dialogs;
    dialogs.answers = {c.answer};
    WriteFile(dir / "a.txt", "new");
    MakeDirs(dir / "to");
    WriteFile(dir / "to/a.txt", "old");
    EXPECT_EQ(ShellOps::Copy(dir / "a.txt", dir / "to/a.txt"), c.result) << c.answer;
    EXPECT_EQ(ReadFile(dir / "to/a.txt"), c.content) << c.answer;
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "replace");
    // Exactly one entry must remain in "to", so no helper or temporary file may be left next to
    // a.txt, whatever the answer was.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "to"), fs::directory_iterator()), 1)
        << "a temporary file was left behind";
  }
}

TEST(ShellOpsCopy, AFolderOfTheSameNameIsMergedAskingPerFile) {
  TempDir dir;
  ScriptedDialogs dialogs;
  MakeDirs(dir / "src/A/deep");
  WriteFile(dir / "src/A/same.txt", "new");
  WriteFile(dir / "src/A/other.txt", "other");
  WriteFile(dir / "src/A/deep/d.txt", "d");
  MakeDirs(dir / "dst/A");
  WriteFile(dir / "dst/A/same.txt", "old");
  WriteFile(dir / "dst/A/mine.txt", "mine");
  // Merge the folders: yes; replace same.txt: no.
  dialogs.answers = {platform::vbYes, platform::vbNo};
  // A destination with the source's own name is merged into rather than nested (no dst/A/A). The
  // result is 0 because one file was declined, although the files without a clash were still
  // copied and the destination's own mine.txt stays.
  EXPECT_EQ(ShellOps::Copy(dir / "src/A", dir / "dst/A"), 0);
  EXPECT_EQ(ReadFile(dir / "dst/A/same.txt"), "old");
  EXPECT_EQ(ReadFile(dir / "dst/A/mine.txt"), "mine");
  EXPECT_EQ(ReadFile(dir / "dst/A/other.txt"), "other");
  EXPECT_EQ(ReadFile(dir / "dst/A/deep/d.txt"), "d");
  EXPECT_FALSE(fs::exists(dir / "dst/A/A"));
  ASSERT_EQ(dialogs.shown.size(), 2u);
}

TEST(ShellOpsCopy, IntoItselfIsRefused) {
  TempDir dir;
  ScriptedDialogs dialogs;
  MakeDirs(dir / "A/sub");
  WriteFile(dir / "A/a.txt", "a");
  // Three refusals: into its own subfolder, onto itself, and a file copied into the folder that
  // already holds it. Each must show one message and change nothing.
  EXPECT_EQ(ShellOps::Copy(dir / "A", dir / "A/sub"), 0);
  EXPECT_EQ(ShellOps::Copy(dir / "A", dir / "A"), 0);
  EXPECT_EQ(ShellOps::Copy(dir / "A/a.txt", dir / "A"), 0);
  EXPECT_FALSE(fs::exists(dir / "A/sub/A"));
  EXPECT_FALSE(fs::exists(dir / "A/A"));
  EXPECT_EQ(dialogs.shown.size(), 3u);
  EXPECT_EQ(ReadFile(dir / "A/a.txt"), "a");
}

TEST(ShellOpsMove, AnExistingNameIsNeverOverwrittenWithoutAYes) {
  const struct {
    int answer;
    int result;
  } cases[] = {
      {platform::vbNo, 0},
      {platform::vbCancel, 0},
      {platform::vbYes, 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ScriptedDialogs dialogs;
    dialogs.answers = {c.answer};
    WriteFile(dir / "a.txt", "moving");
    MakeDirs(dir / "to");
    WriteFile(dir / "to/a.txt", "staying");
    // The destination is a folder already holding a.txt, so the move asks first. Only Yes moves,
    // and No and Cancel keep both files where they were.
    EXPECT_EQ(ShellOps::Move(dir / "a.txt", dir / "to"), c.result) << c.answer;
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "replace");
    if (c.result == 1) {
      EXPECT_EQ(ReadFile(dir / "to/a.txt"), "moving");
      EXPECT_FALSE(fs::exists(dir / "a.txt"));
    } else {
      EXPECT_EQ(ReadFile(dir / "to/a.txt"), "staying");
      EXPECT_EQ(ReadFile(dir / "a.txt"), "moving");
    }
  }
}

TEST(ShellOpsMove, MovesIntoAFolderOrToANewName) {
  TempDir dir;
  ScriptedDialogs dialogs;
  MakeDirs(dir / "A/sub");
  WriteFile(dir / "A/sub/x.txt", "x");
  WriteFile(dir / "f.txt", "f");
  MakeDirs(dir / "B");
  // Order matters here: the second move targets B/A, which exists only because the first move put
  // A there.
  EXPECT_EQ(ShellOps::Move(dir / "A", dir / "B"), 1);
  EXPECT_EQ(ShellOps::Move(dir / "f.txt", dir / "B/A/g.txt"), 1);
  EXPECT_EQ(ReadFile(dir / "B/A/sub/x.txt"), "x");
  EXPECT_EQ(ReadFile(dir / "B/A/g.txt"), "f");
  EXPECT_FALSE(fs::exists(dir / "A"));
  EXPECT_FALSE(fs::exists(dir / "f.txt"));
  EXPECT_TRUE(dialogs.shown.empty());
}

// Each refusal shows a message and leaves both sides as they were.
TEST(ShellOpsMove, OntoAFileOrIntoItselfIsRefused) {
  TempDir dir;
  ScriptedDialogs dialogs;
  MakeDirs(dir / "A/sub");
  WriteFile(dir / "A/a.txt", "a");
  WriteFile(dir / "other.txt", "o");
  const struct {
    // Unlike a clash inside a destination folder, which prompts, a file path as the destination is
    // refused outright. So are a folder into itself or its subfolder, a missing parent folder and
    // a missing source.
    std::string source, destination;
  } cases[] = {
      {dir / "A/a.txt", dir / "other.txt"},
      {dir / "A", dir / "other.txt"},
      {dir / "A", dir / "A/sub"},
      {dir / "A", dir / "A"},
      {dir / "A", dir / "missing/A"},
      {dir / "gone.txt", dir / "A"},
  };
  for (const auto& c : cases) {
    // One dialog object serves all cases, so each case clears shown and then expects exactly one
    // message of its own.
    dialogs.shown.clear();
    EXPECT_EQ(ShellOps::Move(c.source, c.destination), 0) << c.source << " -> " << c.destination;
    ASSERT_EQ(dialogs.shown.size(), 1u) << c.source << " -> " << c.destination;
    EXPECT_EQ(dialogs.shown[0].kind, "msgbox");
  }
  EXPECT_EQ(ReadFile(dir / "A/a.txt"), "a");
  EXPECT_EQ(ReadFile(dir / "other.txt"), "o");
  EXPECT_TRUE(fs::is_directory(dir / "A/sub"));
  EXPECT_FALSE(fs::exists(dir / "A/sub/A"));
}

TEST(ShellOpsMove, AMergeKeepsWhatWasNotMoved) {
  TempDir dir;
  ScriptedDialogs dialogs;
  MakeDirs(dir / "src/A");
  WriteFile(dir / "src/A/same.txt", "new");
  WriteFile(dir / "src/A/free.txt", "free");
  MakeDirs(dir / "dst/A");
  WriteFile(dir / "dst/A/same.txt", "old");
  // Yes to merging the folders, No to replacing same.txt. free.txt moves, same.txt stays in the
  // source, and src/A is kept because it is not empty, so the result is 0.
  dialogs.answers = {platform::vbYes, platform::vbNo};
  EXPECT_EQ(ShellOps::Move(dir / "src/A", dir / "dst"), 0);
  EXPECT_EQ(ReadFile(dir / "dst/A/same.txt"), "old");
  EXPECT_EQ(ReadFile(dir / "dst/A/free.txt"), "free");
  EXPECT_EQ(ReadFile(dir / "src/A/same.txt"), "new");
  EXPECT_FALSE(fs::exists(dir / "src/A/free.txt"));

  // Yes to all: the rest goes, and the emptied source folder with it.
  dialogs.answers = {platform::vbYesToAll};
  EXPECT_EQ(ShellOps::Move(dir / "src/A", dir / "dst"), 1);
  EXPECT_EQ(ReadFile(dir / "dst/A/same.txt"), "new");
  EXPECT_FALSE(fs::exists(dir / "src/A"));
}

// A merge meets a link in the destination that points back into the source:
// the link is replaced (after its prompt), nothing is written through it,
// and the source's only copy of a file is never the one removed.
TEST(ShellOpsMerge, ALinkInTheDestinationIsReplacedNotWrittenThrough) {
  // The link is created at b/X/<link>, pointing at a/X/<target>; each case runs once as a move and
  // once as a copy.
  const struct {
    const char* what;
    bool move;
    const char* link;    // below b/X
    const char* target;  // what it points to, below a/X
  } cases[] = {
      {"move, a link to the file", true, "only.txt", "only.txt"},
      {"copy, a link to the file", false, "only.txt", "only.txt"},
      {"move, a link to the folder", true, "sub", "sub"},
      {"copy, a link to the folder", false, "sub", "sub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ScriptedDialogs dialogs;
    WriteFile(dir / "a/X/only.txt", "only");
    WriteFile(dir / "a/X/sub/deep.txt", "deep");
    MakeDirs(dir / "b/X");
    fs::create_symlink(dir / (std::string("a/X/") + c.target), dir / (std::string("b/X/") + c.link));
    // Eight Yes answers are more than any case needs, so the count of prompts is not fixed by the
    // test; only the prompt naming the link is required.
    for (int i = 0; i < 8; ++i) dialogs.answers.push_back(platform::vbYes);
    const int done = c.move ? ShellOps::Move(dir / "a/X", dir / "b/X")
                            : ShellOps::Copy(dir / "a/X", dir / "b/X");
    EXPECT_EQ(done, 1);
    // The link itself was asked about.
    bool askedForTheLink = false;
    for (const auto& shown : dialogs.shown)
      if (shown.kind == "replace" && shown.prompt.find(c.link) != std::string::npos) askedForTheLink = true;
    EXPECT_TRUE(askedForTheLink);
    // The destination holds real entries now, with the data.
    EXPECT_FALSE(fs::is_symlink(dir / (std::string("b/X/") + c.link)));
    EXPECT_EQ(ReadFile(dir / "b/X/only.txt"), "only");
    EXPECT_EQ(ReadFile(dir / "b/X/sub/deep.txt"), "deep");
    if (c.move) {
      // For a move, the whole source is gone, which is only acceptable because the data now lives
      // in b/X itself.
      EXPECT_FALSE(fs::exists(dir / "a/X"));
    } else {
      EXPECT_EQ(ReadFile(dir / "a/X/only.txt"), "only");
      EXPECT_EQ(ReadFile(dir / "a/X/sub/deep.txt"), "deep");
    }
  }
}

// The same file reached by two names (a hard link) is never removed as the
// "moved" source: the move stops there and says so.
TEST(ShellOpsMerge, TheSameFileUnderTwoNamesIsKept) {
  TempDir dir;
  ScriptedDialogs dialogs;
  WriteFile(dir / "a/X/only.txt", "only");
  MakeDirs(dir / "b/X");
  // b/X/only.txt and a/X/only.txt become one file under two names, so replacing one with the other
  // would delete the only data.
  fs::create_hard_link(dir / "a/X/only.txt", dir / "b/X/only.txt");
  dialogs.answers = {platform::vbYes, platform::vbYes};
  // The move returns 0, both names still read "only", and the last dialog shown is the message
  // saying why it stopped.
  EXPECT_EQ(ShellOps::Move(dir / "a/X", dir / "b/X"), 0);
  EXPECT_EQ(ReadFile(dir / "a/X/only.txt"), "only");
  EXPECT_EQ(ReadFile(dir / "b/X/only.txt"), "only");
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(dialogs.shown.back().kind, "msgbox");
}

}  // namespace
