#include "platform/fso.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <atomic>

#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/exfat_disk.h"
#include "support/fifo_deadline.h"
#include "support/flip_at_open.h"
#include "support/fso_error.h"
#include "support/temp_dir.h"
#include "support/walk_fixtures.h"
#include "platform/process.h"
#include "platform/temp_names.h"

namespace {

namespace fso = platform::fso;
namespace fs = std::filesystem;
using platform::FsoError;
using testing_support::FifoDeadline;
using testing_support::MakeDirs;
using testing_support::MakeFifo;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

void MakeReadOnly(const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0444), 0); }

TEST(Fso, ExistsTestsTellFilesFromFolders) {
  TempDir dir;
  WriteFile(dir / "file.txt", "x");
  MakeDirs(dir / "folder");
  fs::create_symlink(dir / "file.txt", dir / "link-to-file");
  fs::create_symlink(dir / "folder", dir / "link-to-folder");
  fs::create_symlink(dir / "gone", dir / "dangling");

  const struct {
    std::string path;
    bool file, folder;
  } cases[] = {
      {dir / "file.txt", true, false},
      {dir / "folder", false, true},
      {dir / "folder/", false, true},
      {dir / "link-to-file", true, false},
      {dir / "link-to-folder", false, true},
      {dir / "dangling", false, false},
      {dir / "missing", false, false},
      {dir / "file.txt/", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fso::FileExists(c.path), c.file);
    EXPECT_EQ(fso::FolderExists(c.path), c.folder);
  }
}

TEST(Fso, ListingsAreSortedByteWise) {
  TempDir dir;
  // Created in an order unlike the expected one.
  for (const char* name : {"中", "B", "a", "一", "10", "_x", "2", ".hidden"}) {
    WriteFile(dir / (std::string("files/") + name), "x");
    MakeDirs(dir / (std::string("folders/") + name));
  }
  // 一 is E4 B8 80 and 中 is E4 B8 AD in UTF-8.
  const std::vector<std::string> expected = {".hidden", "10", "2", "B", "_x", "a", "一", "中"};
  EXPECT_EQ(fso::FileNames(dir / "files"), expected);
  EXPECT_EQ(fso::SubFolderNames(dir / "folders"), expected);

  std::vector<std::string> names = {"b", "\xC3\xA9", "A", "ab", "a"};
  fso::SortNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "ab", "b", "\xC3\xA9"}));
}

TEST(Fso, ListingsSeparateFilesFromFoldersThroughLinks) {
  TempDir dir;
  WriteFile(dir / "f", "x");
  MakeDirs(dir / "d");
  fs::create_symlink(dir / "f", dir / "lf");
  fs::create_symlink(dir / "d", dir / "ld");
  fs::create_symlink(dir / "gone", dir / "dangling");
  EXPECT_EQ(fso::FileNames(dir.path()), (std::vector<std::string>{"f", "lf"}));
  EXPECT_EQ(fso::SubFolderNames(dir.path()), (std::vector<std::string>{"d", "ld"}));
}

TEST(Fso, ListingAFolderThatCannotBeReadThrowsWithPathAndReason) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir / "missing", "No such file or directory"},
      {dir / "file", "Not a directory"},
  };
  for (const auto& c : cases) {
    for (auto list : {fso::FileNames, fso::SubFolderNames}) {
      try {
        list(c.path);
        ADD_FAILURE() << "no error for " << c.path;
      } catch (const FsoError& e) {
        EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      }
    }
  }
}

// Moves and renames never replace anything: every clash throws and leaves
// both sides as they were.
TEST(Fso, MoveOntoAnExistingNameFailsAndKeepsBoth) {
  const struct {
    const char* label;
    bool sourceIsFolder, targetIsFolder;
    const char* target;  // relative to the test folder
  } cases[] = {
      {"file onto file", false, false, "target"},
      {"folder onto folder", true, true, "target"},
      {"folder onto a file's name", true, false, "target"},
      {"file onto a folder's name", false, true, "target"},
      {"file into a folder that holds its name", false, false, "into/"},
      {"folder into a folder that holds its name", true, true, "into/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::string source = dir / "source";
    std::string target = dir / "target";
    std::string sourceContent = source + (c.sourceIsFolder ? "/inner.txt" : "");
    std::string targetContent = target + (c.targetIsFolder ? "/inner.txt" : "");
    if (std::string(c.target) == "into/") {
      // The clash is with a same-named entry inside the target folder.
      target = dir / "into/source";
      targetContent = target + (c.targetIsFolder ? "/inner.txt" : "");
    }
    WriteFile(sourceContent, "source data");
    WriteFile(targetContent, "target data");

    auto move = c.sourceIsFolder ? fso::MoveFolder : fso::MoveFile;
    EXPECT_THROW(move(source, dir / c.target), FsoError);
    EXPECT_EQ(ReadFile(sourceContent), "source data");
    EXPECT_EQ(ReadFile(targetContent), "target data");
  }
}

TEST(Fso, MoveRenamesAndMovesInto) {
  TempDir dir;
  WriteFile(dir / "a.txt", "A");
  WriteFile(dir / "tree/sub/f.txt", "F");
  MakeDirs(dir / "dest");

  fso::MoveFile(dir / "a.txt", dir / "b.txt");
  fso::MoveFile(dir / "b.txt", dir / "dest/");
  EXPECT_EQ(ReadFile(dir / "dest/b.txt"), "A");
  EXPECT_FALSE(fso::FileExists(dir / "b.txt"));

  fso::MoveFolder(dir / "tree", dir / "renamed");
  fso::MoveFolder(dir / "renamed/", dir / "dest/");
  EXPECT_EQ(ReadFile(dir / "dest/renamed/sub/f.txt"), "F");
  EXPECT_FALSE(fso::FolderExists(dir / "renamed"));

  EXPECT_THROW(fso::MoveFolder(dir / "dest", dir / "dest/renamed/inside"), FsoError);
  EXPECT_THROW(fso::MoveFile(dir / "missing", dir / "x"), FsoError);
  EXPECT_THROW(fso::MoveFile(dir / "dest", dir / "x"), FsoError);     // a folder
  EXPECT_THROW(fso::MoveFolder(dir / "dest/b.txt", dir / "x"), FsoError);  // a file
  EXPECT_THROW(fso::MoveFile(dir / "dest/b.txt", dir / "nowhere/"), FsoError);
  EXPECT_EQ(ReadFile(dir / "dest/b.txt"), "A");
}

// /dev/shm is another file system than the temporary folder on most
// machines; where it is not, the cross-device path cannot be reached here.
std::string OtherFileSystemFolder(const std::string& here) {
  struct stat a, b;
  if (stat(here.c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) return "";
  std::string tmpl = "/dev/shm/talvora-fso-XXXXXX";
  return mkdtemp(tmpl.data()) ? tmpl : "";
}

TEST(Fso, MoveAcrossFileSystemsCopiesThenRemoves) {
  TempDir dir;
  std::string other = OtherFileSystemFolder(dir.path());
  if (other.empty()) GTEST_SKIP() << "no second file system";
  struct Cleanup {
    std::string p;
    ~Cleanup() { fs::remove_all(p); }
  } cleanup{other};

  WriteFile(dir / "f.bin", std::string("\0\1\2data", 7));
  WriteFile(dir / "tree/a/deep.txt", "deep");
  WriteFile(dir / "tree/top.txt", "top");
  fs::create_symlink("top.txt", dir / "tree/link");
  WriteFile(other + "/taken", "kept");

  fso::MoveFile(dir / "f.bin", other + "/f.bin");
  EXPECT_EQ(ReadFile(other + "/f.bin"), std::string("\0\1\2data", 7));
  EXPECT_FALSE(fs::exists(dir / "f.bin"));

  fso::MoveFolder(dir / "tree", other + "/");
  EXPECT_EQ(ReadFile(other + "/tree/a/deep.txt"), "deep");
  EXPECT_EQ(ReadFile(other + "/tree/top.txt"), "top");
  EXPECT_TRUE(fs::is_symlink(other + "/tree/link"));
  EXPECT_FALSE(fs::exists(dir / "tree"));

  // No replacing across file systems either.
  WriteFile(dir / "g.txt", "mine");
  EXPECT_THROW(fso::MoveFile(dir / "g.txt", other + "/taken"), FsoError);
  MakeDirs(dir / "taken");
  EXPECT_THROW(fso::MoveFolder(dir / "taken", other + "/taken"), FsoError);
  EXPECT_EQ(ReadFile(dir / "g.txt"), "mine");
  EXPECT_EQ(ReadFile(other + "/taken"), "kept");
  EXPECT_TRUE(fso::FolderExists(dir / "taken"));
}

TEST(Fso, DeleteWithoutForceLeavesReadOnlyFiles) {
  TempDir dir;
  WriteFile(dir / "ro.txt", "keep");
  MakeReadOnly(dir / "ro.txt");
  EXPECT_THROW(fso::DeleteFile(dir / "ro.txt"), FsoError);
  EXPECT_EQ(ReadFile(dir / "ro.txt"), "keep");
  fso::DeleteFile(dir / "ro.txt", true);
  EXPECT_FALSE(fs::exists(dir / "ro.txt"));

  WriteFile(dir / "tree/a.txt", "a");
  WriteFile(dir / "tree/sub/ro.txt", "keep");
  WriteFile(dir / "tree/sub/b.txt", "b");
  MakeReadOnly(dir / "tree/sub/ro.txt");
  EXPECT_THROW(fso::DeleteFolder(dir / "tree"), FsoError);
  // What could go went; the read-only file and the folders holding it stay.
  EXPECT_EQ(ReadFile(dir / "tree/sub/ro.txt"), "keep");
  EXPECT_FALSE(fs::exists(dir / "tree/a.txt"));
  EXPECT_FALSE(fs::exists(dir / "tree/sub/b.txt"));
  fso::DeleteFolder(dir / "tree", true);
  EXPECT_FALSE(fs::exists(dir / "tree"));
}

TEST(Fso, DeleteFolderRemovesLinksNotWhatTheyPointAt) {
  TempDir dir;
  WriteFile(dir / "outside/precious.txt", "p");
  WriteFile(dir / "outside/file.txt", "f");
  WriteFile(dir / "site/a.txt", "a");
  fs::create_symlink(dir / "outside", dir / "site/link-to-folder");
  fs::create_symlink(dir / "outside/file.txt", dir / "site/link-to-file");
  fso::DeleteFolder(dir / "site");
  EXPECT_FALSE(fs::exists(dir / "site"));
  EXPECT_EQ(ReadFile(dir / "outside/precious.txt"), "p");
  EXPECT_EQ(ReadFile(dir / "outside/file.txt"), "f");
}

TEST(Fso, DeleteErrors) {
  TempDir dir;
  MakeDirs(dir / "folder");
  WriteFile(dir / "file", "x");
  EXPECT_THROW(fso::DeleteFile(dir / "missing"), FsoError);
  EXPECT_THROW(fso::DeleteFile(dir / "folder"), FsoError);
  EXPECT_THROW(fso::DeleteFolder(dir / "missing"), FsoError);
  EXPECT_THROW(fso::DeleteFolder(dir / "file"), FsoError);
  EXPECT_TRUE(fso::FolderExists(dir / "folder"));
  EXPECT_TRUE(fso::FileExists(dir / "file"));
}

TEST(Fso, CopyFileFollowsTheTargetRule) {
  TempDir dir;
  WriteFile(dir / "src.txt", "new");
  MakeDirs(dir / "into");
  WriteFile(dir / "old.txt", "old");

  fso::CopyFile(dir / "src.txt", dir / "into/");
  EXPECT_EQ(ReadFile(dir / "into/src.txt"), "new");
  fso::CopyFile(dir / "src.txt", dir / "named.txt");
  EXPECT_EQ(ReadFile(dir / "named.txt"), "new");

  EXPECT_THROW(fso::CopyFile(dir / "src.txt", dir / "old.txt", false), FsoError);
  EXPECT_EQ(ReadFile(dir / "old.txt"), "old");
  fso::CopyFile(dir / "src.txt", dir / "old.txt", true);
  EXPECT_EQ(ReadFile(dir / "old.txt"), "new");

  // Copying a file onto itself must not empty it.
  EXPECT_THROW(fso::CopyFile(dir / "src.txt", dir / "src.txt"), FsoError);
  EXPECT_THROW(fso::CopyFile(dir / "src.txt", dir.path() + "/"), FsoError);
  EXPECT_EQ(ReadFile(dir / "src.txt"), "new");

  EXPECT_THROW(fso::CopyFile(dir / "missing", dir / "x"), FsoError);
  EXPECT_THROW(fso::CopyFile(dir / "src.txt", dir / "nowhere/"), FsoError);
  EXPECT_THROW(fso::CopyFile(dir / "src.txt", dir / "into"), FsoError);  // a folder's name
}

TEST(Fso, CopyFolderFollowsTheTargetRule) {
  TempDir dir;
  WriteFile(dir / "src/a.txt", "A");
  WriteFile(dir / "src/sub/b.txt", "B");
  MakeDirs(dir / "into");

  fso::CopyFolder(dir / "src", dir / "into/");
  EXPECT_EQ(ReadFile(dir / "into/src/sub/b.txt"), "B");

  fso::CopyFolder(dir / "src", dir / "fresh");
  EXPECT_EQ(ReadFile(dir / "fresh/a.txt"), "A");
  EXPECT_EQ(ReadFile(dir / "fresh/sub/b.txt"), "B");

  // Into an existing folder of the target name: merged, replacing files.
  WriteFile(dir / "merge/a.txt", "old");
  WriteFile(dir / "merge/own.txt", "own");
  EXPECT_THROW(fso::CopyFolder(dir / "src", dir / "merge", false), FsoError);
  EXPECT_EQ(ReadFile(dir / "merge/a.txt"), "old");
  fso::CopyFolder(dir / "src", dir / "merge", true);
  EXPECT_EQ(ReadFile(dir / "merge/a.txt"), "A");
  EXPECT_EQ(ReadFile(dir / "merge/own.txt"), "own");
  EXPECT_EQ(ReadFile(dir / "merge/sub/b.txt"), "B");

  EXPECT_THROW(fso::CopyFolder(dir / "src", dir / "src/sub/inner"), FsoError);
  EXPECT_THROW(fso::CopyFolder(dir / "src", dir / "src/"), FsoError);
  EXPECT_FALSE(fs::exists(dir / "src/sub/inner"));
  EXPECT_THROW(fso::CopyFolder(dir / "missing", dir / "x"), FsoError);
}

// A write at a name where a link stands replaces the link: what it points
// at (a file or folder outside) is never written, nor created when the link
// dangles.
TEST(Fso, WritesReplaceALinkAtTheTargetName) {
  const struct {
    const char* what;
    std::string name;  // the target name, inside "in"
    std::function<void(const std::string& source, const std::string& target)> write;
  } cases[] = {
      {"WriteBytes", "page.xml",
       [](const std::string&, const std::string& t) { fso::WriteBytes(t, "written"); }},
      {"CopyFile", "page.xml",
       [](const std::string& s, const std::string& t) { fso::CopyFile(s + "/a.txt", t); }},
      {"CopyFolder into a linked sub-folder", "sub",
       [](const std::string& s, const std::string& t) { fso::CopyFolder(s, fs::path(t).parent_path().string()); }},
      {"CopyFolder onto a link", "sub",
       [](const std::string& s, const std::string& t) { fso::CopyFolder(s + "/sub", t); }},
  };
  for (const auto& c : cases) {
    for (int variant = 0; variant < 4; ++variant) {
      // Made since a run listed the folder: the run's listing lacks it.
      const bool dangling = variant & 1, madeSinceListed = variant & 2;
      SCOPED_TRACE(std::string(c.what) + (dangling ? ", dangling link" : ", live link") +
                   (madeSinceListed ? ", made since the run listed the folder" : ""));
      TempDir dir;
      WriteFile(dir / "source/a.txt", "a");
      WriteFile(dir / "source/sub/b.txt", "b");
      WriteFile(dir / "outside/a.txt", "outside");
      WriteFile(dir / "outside/b.txt", "outside");
      WriteFile(dir / "outside.file", "outside");
      MakeDirs(dir / "in");
      std::unique_ptr<fso::ListingScope> run;
      if (madeSinceListed) {
        run = std::make_unique<fso::ListingScope>();
        // The folder above tells the run how the disk matches names.
        ASSERT_FALSE(fso::SubFolderNames(dir.path()).empty());
        ASSERT_TRUE(fso::FileNames(dir / "in").empty());
      }
      const bool folder = c.name == "sub";
      const std::string pointsAt = dangling ? dir / "created" : folder ? dir / "outside" : dir / "outside.file";
      fs::create_symlink(pointsAt, dir / ("in/" + c.name));
      c.write(dir / "source", dir / ("in/" + c.name));
      EXPECT_FALSE(fs::is_symlink(dir / ("in/" + c.name)));
      EXPECT_FALSE(testing_support::Exists(dir / "created"));
      EXPECT_EQ(ReadFile(dir / "outside.file"), "outside");
      EXPECT_EQ(ReadFile(dir / "outside/a.txt"), "outside");
      EXPECT_EQ(ReadFile(dir / "outside/b.txt"), "outside");
    }
  }
}

// A confined copy takes a link only when it points inside the folders given;
// the others are named and left out.
TEST(Fso, CopyFolderWithinLeavesOutLinksPointingAway) {
  TempDir dir;
  WriteFile(dir / "allowed/shared.css", "shared");
  WriteFile(dir / "outside/secret", "secret");
  WriteFile(dir / "style/own.css", "own");
  fs::create_symlink(dir / "allowed/shared.css", dir / "style/shared.css");
  fs::create_symlink(dir / "style/own.css", dir / "style/again.css");
  fs::create_symlink(dir / "outside/secret", dir / "style/secret");
  fs::create_symlink(dir / "outside", dir / "style/away");
  std::vector<std::string> refused;
  fso::CopyFolderWithin(dir / "style", dir / "site", {dir / "allowed", dir / "style"}, refused);
  EXPECT_EQ(ReadFile(dir / "site/own.css"), "own");
  EXPECT_EQ(ReadFile(dir / "site/again.css"), "own");
  EXPECT_EQ(ReadFile(dir / "site/shared.css"), "shared");
  EXPECT_FALSE(testing_support::Exists(dir / "site/secret"));
  EXPECT_FALSE(testing_support::Exists(dir / "site/away"));
  EXPECT_EQ(refused, (std::vector<std::string>{dir / "style/away", dir / "style/secret"}));
}

TEST(Fso, CopyFolderThroughALinkToAnAncestorEnds) {
  TempDir dir;
  WriteFile(dir / "src/a/f.txt", "f");
  fs::create_symlink(dir / "src", dir / "src/a/up");
  fso::CopyFolder(dir / "src", dir / "copy");
  EXPECT_EQ(ReadFile(dir / "copy/a/f.txt"), "f");
  EXPECT_FALSE(fs::exists(dir / "copy/a/up/a"));
}

TEST(Fso, WalkWithAncestorChainEndsOnASymlinkLoop) {
  TempDir dir;
  MakeDirs(dir / "root/a/b");
  MakeDirs(dir / "root/c");
  fs::create_symlink(dir / "root", dir / "root/a/b/to-root");
  fs::create_symlink("..", dir / "root/c/parent");
  fs::create_symlink(".", dir / "root/c/self");

  std::map<std::string, int> visits;  // real path -> visits
  int entered = 0;
  fso::AncestorChain chain;
  std::function<void(const std::string&)> walk = [&](const std::string& folder) {
    if (!chain.Enter(folder)) return;
    ASSERT_LT(++entered, 100) << "the walk does not end";
    ++visits[fs::canonical(folder).string()];
    for (const std::string& name : fso::SubFolderNames(folder)) walk(folder + "/" + name);
    chain.Leave();
  };
  walk(dir / "root");

  std::string root = fs::canonical(dir / "root").string();
  std::map<std::string, int> expected = {
      {root, 1}, {root + "/a", 1}, {root + "/a/b", 1}, {root + "/c", 1}};
  EXPECT_EQ(visits, expected);
  EXPECT_FALSE(chain.Enter(dir / "missing"));
}

TEST(Fso, CreateFolder) {
  TempDir dir;
  fso::CreateFolder(dir / "new");
  EXPECT_TRUE(fso::FolderExists(dir / "new"));
  EXPECT_THROW(fso::CreateFolder(dir / "new"), FsoError);
  EXPECT_THROW(fso::CreateFolder(dir / "no/parent"), FsoError);
}

TEST(Fso, BytesAndAnsiText) {
  TempDir dir;
  const std::string binary("\0\xFF\r\n\x80z", 6);
  fso::WriteBytes(dir / "b.bin", binary);
  EXPECT_EQ(fso::ReadBytes(dir / "b.bin"), binary);
  EXPECT_EQ(fso::ReadBytes(dir / "b.bin", 3), binary.substr(0, 3));
  EXPECT_EQ(fso::ReadBytes(dir / "b.bin", 100), binary);
  EXPECT_EQ(fso::FileSize(dir / "b.bin"), 6u);
  fso::WriteBytes(dir / "b.bin", "ab");  // replaced, not overlaid
  EXPECT_EQ(fso::ReadBytes(dir / "b.bin"), "ab");

  fso::WriteAnsiText(dir / "t.txt", "中文 \xF0\x9F\x98\x80");
  EXPECT_EQ(ReadFile(dir / "t.txt"), "\xD6\xD0\xCE\xC4 ?");
  EXPECT_EQ(fso::ReadAnsiText(dir / "t.txt"), "中文 ?");

  MakeDirs(dir / "folder");
  EXPECT_THROW(fso::ReadBytes(dir / "missing"), FsoError);
  EXPECT_THROW(fso::ReadBytes(dir / "folder"), FsoError);
  EXPECT_THROW(fso::WriteBytes(dir / "missing/x", "x"), FsoError);
  EXPECT_THROW(fso::WriteBytes(dir / "folder", "x"), FsoError);
  EXPECT_THROW(fso::FileSize(dir / "missing"), FsoError);

  // A read-only file is not written over, not even by root.
  WriteFile(dir / "ro.txt", "keep");
  MakeReadOnly(dir / "ro.txt");
  EXPECT_THROW(fso::WriteBytes(dir / "ro.txt", "x"), FsoError);
  EXPECT_EQ(ReadFile(dir / "ro.txt"), "keep");
}

// Within a run's scope every answer comes from the folder listings it holds;
// after each of the layer's own changes (writes through links, copies,
// deletions, a folder deleted and made again) the answers are still those
// of the disk, for every folder, through links too.
TEST(Fso, ListingsHeldByARunFollowTheLayersOwnChanges) {
  TempDir dir;
  const std::string root = dir / "t";
  WriteFile(root + "/f", "x");
  WriteFile(root + "/d/in.txt", "x");
  MakeDirs(root + "/d/sub");
  MakeDirs(root + "/e");
  fs::create_symlink(root + "/f", root + "/lf");
  fs::create_symlink(root + "/d", root + "/ld");
  fs::create_symlink(root + "/gone", root + "/dangling");
  fs::create_symlink(root + "/d/sub", root + "/e/to-sub");
  auto sorted = [](std::vector<std::string> v) {
    fso::SortNames(v);
    return v;
  };
  // What the disk says, following links, for the folders of the tree and
  // the folders reached through its links.
  auto check = [&] {
    std::vector<std::string> folders{root};
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_directory()) folders.push_back(e.path().string());
    for (const std::string& folder : folders) {
      SCOPED_TRACE(folder);
      std::vector<std::string> files, subs, names{"missing", "missing/x", "f/x"};
      for (const auto& e : fs::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        names.push_back(name);
        if (e.is_regular_file()) files.push_back(name);
        if (e.is_directory()) subs.push_back(name);
      }
      EXPECT_EQ(fso::FileNames(folder), sorted(files));
      EXPECT_EQ(fso::SubFolderNames(folder), sorted(subs));
      for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        EXPECT_EQ(fso::FileExists(path), fs::is_regular_file(path)) << name;
        EXPECT_EQ(fso::FolderExists(path), fs::is_directory(path)) << name;
        EXPECT_EQ(fso::IsLink(path), fs::is_symlink(fs::symlink_status(path))) << name;
      }
    }
  };
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"nothing yet", [] {}},
      {"a new file", [&] { fso::WriteBytes(root + "/new", "n"); }},
      {"a file written through a folder link", [&] { fso::WriteBytes(root + "/ld/via", "v"); }},
      {"a file written through a dangling link", [&] { fso::WriteBytes(root + "/dangling", "g"); }},
      {"a file written over", [&] { fso::WriteBytes(root + "/f", "again"); }},
      {"a file deleted", [&] { fso::DeleteFile(root + "/new"); }},
      {"a link to a file deleted", [&] { fso::DeleteFile(root + "/lf"); }},
      {"a folder created", [&] { fso::CreateFolder(root + "/made"); }},
      {"a file copied in", [&] { fso::CopyFile(root + "/f", root + "/made/"); }},
      {"a folder copied", [&] { fso::CopyFolder(root + "/d", root + "/copy"); }},
      {"a folder copied over", [&] { fso::CopyFolder(root + "/made", root + "/copy/"); }},
      {"a copied folder deleted", [&] { fso::DeleteFolder(root + "/copy"); }},
      {"a link to a folder deleted", [&] { fso::DeleteFolder(root + "/ld"); }},
      {"a file moved", [&] { fso::MoveFile(root + "/f", root + "/e/f"); }},
      {"a folder moved", [&] { fso::MoveFolder(root + "/made", root + "/e/made"); }},
      {"a folder deleted and made again",
       [&] {
         fso::DeleteFolder(root + "/d");
         fso::CreateFolder(root + "/d");
         fso::CreateFolder(root + "/d/sub");
         fso::WriteBytes(root + "/d/sub/again.txt", "a");
       }},
  };
  fso::ListingScope run;
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    c.change();
    check();
  }
}

// A folder reached by two paths is listed once; a run's scope ends with
// the disk asked again.
TEST(Fso, ARunListsAFolderOnceWhateverPathLeadsThere) {
  TempDir dir;
  WriteFile(dir / "real/a.txt", "a");
  fs::create_symlink(dir / "real", dir / "alias");
  std::vector<std::string> listed;
  fso::ListingObserver previous =
      fso::SetListingObserver([&](const std::string& folder) { listed.push_back(folder); });
  {
    fso::ListingScope run;
    fso::ListingScope nested;  // an inner scope changes nothing
    for (const std::string& path : {dir / "real", dir / "real/", dir / "alias"})
      EXPECT_EQ(fso::FileNames(path), std::vector<std::string>{"a.txt"}) << path;
  }
  EXPECT_EQ(listed, std::vector<std::string>{dir / "real"});
  fso::FileNames(dir / "real");
  fso::FileNames(dir / "real");
  EXPECT_EQ(listed.size(), 3u);
  fso::SetListingObserver(previous);
}

// Makes a socket at the path, as a program listening there would.
bool MakeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return made;
}

// A device node with the numbers of /dev/null; root only.
bool MakeDevice(const std::string& path) { return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }

// A FIFO, socket or device at a name the layer writes holds no file's data:
// it is replaced by the file written, as a link there is. No write waits
// for a reader or goes into a device, whether the run's listing saw the
// thing or it came since.
TEST(Fso, WritesReplaceWhatIsNoRegularFileAtTheTargetName) {
  int reader = -1;
  const struct {
    const char* what;
    std::function<bool(const std::string&)> make;
  } kinds[] = {
      {"a FIFO", MakeFifo},
      {"a FIFO with a reader",
       [&](const std::string& p) {
         reader = MakeFifo(p) ? open(p.c_str(), O_RDONLY | O_NONBLOCK) : -1;
         return reader >= 0;
       }},
      {"a socket", MakeSocket},
      {"a device", MakeDevice},
  };
  const struct {
    const char* what;
    std::function<void(const std::string& source, const std::string& target)> write;
  } writes[] = {
      {"WriteBytes", [](const std::string&, const std::string& t) { fso::WriteBytes(t, "written"); }},
      {"CopyFile", [](const std::string& s, const std::string& t) { fso::CopyFile(s, t); }},
  };
  for (const auto& kind : kinds) {
    for (const auto& w : writes) {
      for (bool madeSinceListed : {false, true}) {
        SCOPED_TRACE(std::string(kind.what) + ", " + w.what +
                     (madeSinceListed ? ", made since the run listed the folder" : ""));
        TempDir dir;
        WriteFile(dir / "source.txt", "written");
        MakeDirs(dir / "in");
        const std::string target = dir / "in/page.xml";
        FifoDeadline deadline({target});
        std::unique_ptr<fso::ListingScope> run;
        if (madeSinceListed) {
          run = std::make_unique<fso::ListingScope>();
          // The folder above tells the run how the disk matches names.
          ASSERT_FALSE(fso::SubFolderNames(dir.path()).empty());
          ASSERT_TRUE(fso::FileNames(dir / "in").empty());
        }
        if (!kind.make(target)) {
          ADD_FAILURE() << "cannot make " << kind.what << " here";
          continue;
        }
        EXPECT_NO_THROW(w.write(dir / "source.txt", target));
        EXPECT_FALSE(deadline.Passed()) << "the write waited";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_EQ(ReadFile(target), "written");
        if (reader >= 0) close(reader);
        reader = -1;
      }
    }
  }
}

// A FIFO, socket or device is no file to read: reading it is an error
// naming it, and never waits for a writer.
TEST(Fso, ReadsRefuseWhatIsNoRegularFile) {
  const struct {
    const char* what;
    std::function<bool(const std::string&)> make;
  } kinds[] = {{"a FIFO", MakeFifo}, {"a socket", MakeSocket}, {"a device", MakeDevice}};
  const struct {
    const char* what;
    std::function<void(const std::string& source, const std::string& target)> read;
  } reads[] = {
      {"ReadBytes", [](const std::string& s, const std::string&) { fso::ReadBytes(s); }},
      {"ReadAnsiText", [](const std::string& s, const std::string&) { fso::ReadAnsiText(s); }},
      {"CopyFile", [](const std::string& s, const std::string& t) { fso::CopyFile(s, t); }},
  };
  for (const auto& kind : kinds) {
    for (const auto& r : reads) {
      SCOPED_TRACE(std::string(kind.what) + ", " + r.what);
      TempDir dir;
      const std::string source = dir / "array.ini";
      FifoDeadline deadline({source});
      ASSERT_TRUE(kind.make(source));
      testing_support::ExpectFsoErrorNaming([&] { r.read(source, dir / "copy"); }, source);
      EXPECT_FALSE(deadline.Passed()) << "the read waited";
      EXPECT_FALSE(testing_support::Exists(dir / "copy"));
    }
  }
}

// Once a run has listed a folder, nothing is written, created or deleted
// through its path when another folder, or a link to one, has taken its
// place since: each change is an error naming the folder, and neither the
// folder moved away nor the one now at its path is touched.
TEST(Fso, NothingChangesThroughAFolderReplacedSinceTheRunListedIt) {
  const struct {
    const char* what;
    std::function<void(const std::string& folder, const std::string& loose)> change;
  } changes[] = {
      {"a file written", [](const std::string& d, const std::string&) { fso::WriteBytes(d + "/new.txt", "x"); }},
      {"a file written over", [](const std::string& d, const std::string&) { fso::WriteBytes(d + "/f.txt", "x"); }},
      {"a file copied in", [](const std::string& d, const std::string& l) { fso::CopyFile(l, d + "/copy.txt"); }},
      {"a file moved in", [](const std::string& d, const std::string& l) { fso::MoveFile(l, d + "/moved.txt"); }},
      {"a file deleted", [](const std::string& d, const std::string&) { fso::DeleteFile(d + "/f.txt"); }},
      {"a folder made", [](const std::string& d, const std::string&) { fso::CreateFolder(d + "/made"); }},
      {"a folder deleted", [](const std::string& d, const std::string&) { fso::DeleteFolder(d + "/sub"); }},
      {"a folder copied in", [](const std::string& d, const std::string& l) {
         fso::CopyFolder(fs::path(l).parent_path().string() + "/tree", d + "/tree");
       }},
  };
  for (bool byLink : {true, false}) {
    for (const auto& c : changes) {
      SCOPED_TRACE(std::string(c.what) + (byLink ? ", a link in its place" : ", another folder in its place"));
      TempDir dir;
      const std::string folder = testing_support::MakeFolderToSwap(dir.path());
      fso::ListingScope run;
      ASSERT_EQ(fso::FileNames(folder), std::vector<std::string>{"f.txt"});
      ASSERT_EQ(fso::SubFolderNames(folder), std::vector<std::string>{"sub"});
      ASSERT_EQ(rename(folder.c_str(), (dir / "away").c_str()), 0);
      if (byLink)
        fs::create_symlink(dir / "outside", folder);
      else
        WriteFile(folder + "/other.txt", "another folder");
      const auto outside = testing_support::Snapshot(dir / "outside");
      const auto away = testing_support::Snapshot(dir / "away");
      const auto now = testing_support::Snapshot(dir / "site");
      testing_support::ExpectSiteChangedNaming([&] { c.change(folder, dir / "loose.txt"); }, folder);
      EXPECT_EQ(testing_support::Snapshot(dir / "outside"), outside);
      EXPECT_EQ(testing_support::Snapshot(dir / "away"), away);
      EXPECT_EQ(testing_support::Snapshot(dir / "site"), now);
      EXPECT_EQ(ReadFile(dir / "loose.txt"), "loose");
    }
  }
}

// Where a disk folds case (exFAT, FAT, Windows disks), a run's listing finds
// a name whatever the case of its ASCII letters, as the disk itself does;
// where it does not, byte for byte. Whether it does is found out once per
// disk, by looking a listed name up in the other case: here the probe
// answers for the disk.
TEST(Fso, HeldListingsMatchNamesAsTheirDiskDoes) {
  TempDir dir;
  WriteFile(dir / "A/WELCOME.HTML", "own");
  WriteFile(dir / "Nested/INDEX.HTML", "own");
  WriteFile(dir / "05电子课本/INDEX.HTML", "own");
  WriteFile(dir / "05电子课本/课文.htm", "x");
  for (bool folds : {true, false}) {
    SCOPED_TRACE(folds ? "a disk that folds case" : "a disk that does not");
    std::vector<std::string> asked;
    fso::CaseProbe previous = fso::SetCaseProbe([&](const std::string& path) {
      asked.push_back(path);
      return folds;
    });
    {
      fso::ListingScope run;
      const struct {
        std::string path;
        bool file, folder;
      } cases[] = {
          {dir / "A/WELCOME.HTML", true, false},
          {dir / "A/welcome.html", folds, false},
          {dir / "A/Welcome.Html", folds, false},
          {dir / "A/welcome.htm", false, false},
          {dir / "nested", false, folds},
          {dir / "Nested/index.html", folds, false},
          {dir / "05电子课本/index.html", folds, false},
          {dir / "05电子课本/课文.HTM", folds, false},
          {dir / "05电子课本/课本.htm", false, false},
      };
      for (const auto& c : cases) {
        EXPECT_EQ(fso::FileExists(c.path), c.file) << c.path;
        EXPECT_EQ(fso::FolderExists(c.path), c.folder) << c.path;
      }
      EXPECT_EQ(fso::FileNames(dir / "A"), std::vector<std::string>{"WELCOME.HTML"});
      // The rule the run's own names follow too.
      EXPECT_EQ(fso::FoldsCase(dir / "A"), folds);
    }
    EXPECT_FALSE(fso::FoldsCase(dir / "A"));  // known only while the run lasts
    EXPECT_EQ(asked.size(), 1u);
    fso::SetCaseProbe(previous);
  }
}

// A folder the run has made is the folder it writes in: one swapped for a
// link the moment it is made is an error naming it, and nothing is written
// through it.
TEST(Fso, NothingIsWrittenThroughAFolderSwappedTheMomentTheRunMadeIt) {
  const struct {
    const char* what;
    std::function<void(const std::string& made, const std::string& tree)> make;
  } makes[] = {
      {"a folder made", [](const std::string& m, const std::string&) { fso::CreateFolder(m); }},
      {"a folder copied in", [](const std::string& m, const std::string& t) { fso::CopyFolder(t, m); }},
  };
  for (const auto& c : makes) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string site = dir / "site", made = site + "/made";
    WriteFile(site + "/f.txt", "f");
    WriteFile(dir / "tree/t.txt", "t");
    WriteFile(dir / "victim/t.txt", "precious");
    const auto victim = testing_support::Snapshot(dir / "victim");
    fso::ListingScope run;
    ASSERT_EQ(fso::FileNames(site), std::vector<std::string>{"f.txt"});
    bool swapped = false;
    fso::FolderMadeObserver previous = fso::SetFolderMadeObserver([&](const std::string& folder) {
      if (folder != made || swapped) return;
      swapped = true;
      ASSERT_EQ(rename(made.c_str(), (dir / "away").c_str()), 0);
      fs::create_symlink(dir / "victim", made);
    });
    testing_support::ExpectSiteChangedNaming(
        [&] {
          c.make(made, dir / "tree");
          fso::WriteBytes(made + "/t.txt", "written");
        },
        made);
    fso::SetFolderMadeObserver(previous);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(testing_support::Snapshot(dir / "victim"), victim);
  }
}

// A folder the run holds as real, swapped for a link before its own first
// listing, is not listed through the link: an error names it, and nothing
// is written there.
TEST(Fso, AFolderHeldAsRealThatBecameALinkIsNotListedThroughIt) {
  TempDir dir;
  const std::string site = dir / "site", folder = site + "/d";
  WriteFile(folder + "/f.txt", "listed");
  WriteFile(dir / "outside/secret.txt", "outside");
  const auto outside = testing_support::Snapshot(dir / "outside");
  fso::ListingScope run;
  ASSERT_EQ(fso::SubFolderNames(site), std::vector<std::string>{"d"});
  ASSERT_EQ(rename(folder.c_str(), (dir / "away").c_str()), 0);
  fs::create_symlink(dir / "outside", folder);
  testing_support::ExpectSiteChangedNaming([&] { fso::FileNames(folder); }, folder);
  testing_support::ExpectSiteChangedNaming([&] { fso::WriteBytes(folder + "/new.txt", "x"); }, folder);
  EXPECT_EQ(testing_support::Snapshot(dir / "outside"), outside);
}

// A run lets go of the folders it has not used for longest and opens them
// again from the folder above when it needs them: a folder opened again is
// still the folder listed, and one replaced by a link meanwhile is an error
// naming it.
TEST(Fso, AFolderOpenedAgainIsStillTheFolderListed) {
  TempDir dir;
  const std::string site = dir / "site";
  std::vector<std::string> folders;
  for (int i = 0; i < 300; ++i) {
    folders.push_back(site + "/" + std::to_string(1000 + i));
    WriteFile(folders.back() + "/f.txt", "f");
  }
  WriteFile(dir / "outside/g.txt", "outside");
  const auto outside = testing_support::Snapshot(dir / "outside");
  fso::ListingScope run;
  for (const std::string& folder : folders) ASSERT_EQ(fso::FileNames(folder), std::vector<std::string>{"f.txt"});
  fso::WriteBytes(folders[1] + "/new.txt", "written");
  EXPECT_EQ(ReadFile(folders[1] + "/new.txt"), "written");
  ASSERT_EQ(rename(folders[0].c_str(), (dir / "away").c_str()), 0);
  fs::create_symlink(dir / "outside", folders[0]);
  testing_support::ExpectSiteChangedNaming([&] { fso::WriteBytes(folders[0] + "/new.txt", "x"); }, folders[0]);
  EXPECT_EQ(testing_support::Snapshot(dir / "outside"), outside);
}

// A file the run listed as a regular file is read as one: a link put in
// its place since is not followed to what it points at, and the read or
// copy is an error naming the file.
TEST(Fso, AFileListedAsRegularIsNotReadThroughALinkPutInItsPlace) {
  const struct {
    const char* what;
    std::function<void(const std::string& file, const std::string& target)> read;
  } reads[] = {
      {"read", [](const std::string& f, const std::string&) { fso::ReadBytes(f); }},
      {"copied", [](const std::string& f, const std::string& t) { fso::CopyFile(f, t); }},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = dir / "site/welcome.txt", target = dir / "site/copy.txt";
    WriteFile(file, "own");
    WriteFile(dir / "secret.txt", "secret");
    fso::ListingScope run;
    ASSERT_TRUE(fso::FileExists(file));
    ASSERT_FALSE(fso::IsLink(file));
    ASSERT_EQ(unlink(file.c_str()), 0);
    fs::create_symlink(dir / "secret.txt", file);
    testing_support::ExpectSiteChangedNaming([&] { c.read(file, target); }, file);
    EXPECT_FALSE(fs::exists(target));
  }
}

// A folder a run holds, moved away, replaced by a link or by another
// folder, is the site changing under the run; the same folder moved away
// outside a run, or in a run that never listed it, is only a failure of
// the write, which a routine that passes over failures may pass over.
TEST(Fso, OnlyAFolderTheRunHoldsChangingIsTheSiteChanging) {
  const struct {
    const char* what;
    std::function<void(const std::string& folder, const std::string& dir)> change;
  } changes[] = {
      {"moved away", [](const std::string& f, const std::string& d) { fs::rename(f, d + "/away"); }},
      {"a link in its place",
       [](const std::string& f, const std::string& d) {
         fs::rename(f, d + "/away");
         fs::create_symlink(d + "/away", f);
       }},
      {"another folder in its place",
       [](const std::string& f, const std::string& d) {
         fs::rename(f, d + "/away");
         MakeDirs(f);
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string site = dir / "site", folder = site + "/startxml.files";
    WriteFile(folder + "/a.css", "a");
    fso::ListingScope run;
    fso::FileNames(site);
    fso::FileNames(folder);
    c.change(folder, dir.path());
    testing_support::ExpectSiteChangedNaming([&] { fso::WriteBytes(folder + "/b.css", "b"); }, folder);
    EXPECT_FALSE(fs::exists(dir / "away/b.css"));
  }
  for (bool inARun : {false, true}) {
    SCOPED_TRACE(inARun ? "in a run that never listed it" : "outside a run");
    TempDir dir;
    WriteFile(dir / "a/f.txt", "f");
    std::unique_ptr<fso::ListingScope> run;
    if (inARun) run = std::make_unique<fso::ListingScope>();
    fs::rename(dir / "a", dir / "b");
    try {
      fso::WriteBytes(dir / "a/g.txt", "g");
      ADD_FAILURE() << "written into a folder that is not there";
    } catch (const platform::FsoError& e) {
      EXPECT_EQ(dynamic_cast<const platform::SiteChangedError*>(&e), nullptr) << e.what();
    }
  }
}

// The two ways the layer writes a file whole over a name: the source's
// bytes written, and the source copied.
struct WholeWrite {
  const char* what;
  std::function<void(const std::string& file, const std::string& source)> write;
};
const WholeWrite kWholeWrites[] = {
    {"bytes written", [](const std::string& f, const std::string& s) { fso::WriteBytes(f, ReadFile(s)); }},
    {"a file copied over", [](const std::string& f, const std::string& s) { fso::CopyFile(s, f); }},
};

// A write broken off half-way leaves the name as it was: the old content,
// or nothing. What it left is one of the programs' own temporary files,
// which the next run's listing does not hold and removes.
TEST(Fso, AWriteBrokenOffHalfWayLeavesTheNameAsItWas) {
  const std::vector<std::string> kBoth{"other.htm", "page.html"}, kOther{"other.htm"};
  for (const auto& c : kWholeWrites) {
    for (bool existed : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (existed ? ", written over" : ", a new file"));
      TempDir dir;
      const std::string site = dir / "site", file = site + "/page.html", source = dir / "new.html";
      WriteFile(site + "/other.htm", "o");
      WriteFile(source, "the whole new page");
      if (existed) WriteFile(file, "the old page");
      fso::WriteStop previous = fso::SetWriteStop([&](const std::string& path) { return path == file; });
      EXPECT_THROW(c.write(file, source), FsoError);
      fso::SetWriteStop(previous);
      if (existed)
        EXPECT_EQ(ReadFile(file), "the old page");
      else
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
      {
        fso::ListingScope run;
        const std::vector<std::string> names = fso::FileNames(site);
        EXPECT_EQ(names, existed ? kBoth : kOther);
      }
      std::set<std::string> left;
      for (const auto& entry : fs::directory_iterator(site)) left.insert(entry.path().filename().string());
      EXPECT_EQ(std::vector<std::string>(left.begin(), left.end()), existed ? kBoth : kOther);
      c.write(file, source);
      EXPECT_EQ(ReadFile(file), "the whole new page");
    }
  }
}

// The files of the process open for writing in the folder, unnamed or
// under the file layer's own names, with their permission bits.
std::vector<mode_t> WritesUnderWay(const std::string& folder) {
  std::vector<mode_t> modes;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (ec || target.compare(0, folder.size() + 1, folder + "/") != 0) continue;
    const std::string name = target.substr(folder.size() + 1);
    const bool unnamed = name.find(" (deleted)") != std::string::npos;
    struct stat st;
    if ((unnamed || platform::IsWriteTemporaryName(name)) && ::stat(entry.path().c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
      modes.push_back(st.st_mode & 07777);
  }
  return modes;
}

// Why this process cannot read a file as another user (it must be root,
// with setpriv installed); "" when it can.
std::string WhyNoOtherUser() {
  if (geteuid() != 0) return "reading as another user needs root to start it (setpriv)";
  if (!fs::exists("/usr/bin/setpriv") || !fs::exists("/usr/bin/test")) return "setpriv or test is not installed";
  return "";
}

// True when the user nobody may read the file.
bool NobodyReads(const std::string& file) {
  const platform::ProcessResult read = platform::SpawnAndWait(
      "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/test", "-r", file}, true);
  return read.started && read.exitCode == 0;
}

// A file is written with the permission bits it will have from its first
// byte on: a private page rewritten, or a private file copied, is never
// open to other users while it is written, also where it is written under
// a name of its own beside the real one (on FUSE and FAT disks), which
// another user then cannot read.
TEST(Fso, AFileIsWrittenWithItsOwnPermissionsFromTheStart) {
  const struct {
    const char* what;
    bool existed;
    std::function<void(const std::string& file, const std::string& source)> write;
  } writes[] = {
      {"a private page written over", true, kWholeWrites[0].write},
      {"a private file copied over a page", true, kWholeWrites[1].write},
      {"a private file copied to a new name", false,
       [](const std::string& f, const std::string& s) { fso::CopyFile(s, f); }},
  };
  const std::string whyNoOtherUser = WhyNoOtherUser();
  const mode_t oldMask = ::umask(022);
  for (bool unnamed : {true, false}) {
    const bool previousNaming = fso::SetUnnamedWrites(unnamed);
    for (const auto& c : writes) {
      SCOPED_TRACE(std::string(c.what) + (unnamed ? "" : ", under a name of its own"));
      TempDir dir;
      const std::string site = dir / "site", file = site + "/page.html", source = dir / "private.html";
      WriteFile(source, "the new private page");
      ASSERT_EQ(::chmod(source.c_str(), 0600), 0);
      MakeDirs(site);
      // Another user could reach every name in the folder.
      ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
      ASSERT_EQ(::chmod(site.c_str(), 0755), 0);
      if (c.existed) {
        WriteFile(file, "the old private page");
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
      }
      std::vector<mode_t> seen;
      std::vector<std::string> readByNobody;
      fso::WriteStop previous = fso::SetWriteStop([&](const std::string&) {
        seen = WritesUnderWay(site);
        if (whyNoOtherUser.empty())
          for (const auto& entry : fs::directory_iterator(site))
            if (NobodyReads(entry.path().string())) readByNobody.push_back(entry.path().filename().string());
        return false;
      });
      c.write(file, source);
      fso::SetWriteStop(previous);
      EXPECT_EQ(seen, std::vector<mode_t>{0600});
      EXPECT_EQ(readByNobody, std::vector<std::string>{});
      EXPECT_EQ(ReadFile(file), "the new private page");
      struct stat st;
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    fso::SetUnnamedWrites(previousNaming);
  }
  ::umask(oldMask);
  if (!whyNoOtherUser.empty()) GTEST_SKIP() << "not read as another user: " << whyNoOtherUser;
}

// A disk that cannot keep permission bits (FAT through FUSE refuses them
// with ENOSYS, others with EPERM or EOPNOTSUPP) takes a write or a copy
// all the same; any other failure to set them fails both alike, and leaves
// the old file and nothing else.
TEST(Fso, ADiskThatCannotKeepPermissionsTakesWritesAndCopiesAlike) {
  const struct {
    int err;
    bool written;
  } disks[] = {{ENOSYS, true}, {EPERM, true}, {EOPNOTSUPP, true}, {EIO, false}};
  std::vector<WholeWrite> writes(std::begin(kWholeWrites), std::end(kWholeWrites));
  writes.push_back({"a file copied to a new name",
                    [](const std::string& f, const std::string& s) { fso::CopyFile(s, f + ".copy", false); }});
  for (const auto& disk : disks) {
    for (const auto& c : writes) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::strerror(disk.err));
      TempDir dir;
      const std::string file = dir / "site/page.html", source = dir / "new.html";
      WriteFile(file, "old");
      WriteFile(source, "new");
      const int previous = fso::SetChmodFailure(disk.err);
      if (disk.written) {
        EXPECT_NO_THROW(c.write(file, source));
      } else {
        EXPECT_THROW(c.write(file, source), FsoError);
      }
      fso::SetChmodFailure(previous);
      const std::string written = fs::exists(file + ".copy") ? file + ".copy" : file;
      EXPECT_EQ(ReadFile(written), disk.written ? "new" : "old");
      std::set<std::string> left;
      for (const auto& entry : fs::directory_iterator(dir / "site")) left.insert(entry.path().filename().string());
      EXPECT_EQ(left.size(), written == file || !disk.written ? 1u : 2u);
    }
  }
}

// A write that fails at the last step, on a folder put at the name behind
// the run's back, leaves the folder and nothing of its own beside it.
TEST(Fso, AWriteThatFailsLeavesNoTemporaryBehind) {
  for (bool unnamed : {true, false}) {
    const bool previousNaming = fso::SetUnnamedWrites(unnamed);
    for (const auto& c : kWholeWrites) {
      SCOPED_TRACE(std::string(c.what) + (unnamed ? "" : ", under a name of its own"));
      TempDir dir;
      const std::string site = dir / "site", file = site + "/page.html", source = dir / "new.html";
      WriteFile(site + "/other.htm", "o");
      WriteFile(source, "new");
      fso::ListingScope run;
      ASSERT_EQ(fso::FileNames(site), std::vector<std::string>{"other.htm"});
      MakeDirs(file);  // past the layer: the run's listing lacks it
      EXPECT_THROW(c.write(file, source), FsoError);
      std::set<std::string> left;
      for (const auto& entry : fs::directory_iterator(site)) left.insert(entry.path().filename().string());
      EXPECT_EQ(left, (std::set<std::string>{"other.htm", "page.html"}));
      EXPECT_TRUE(fs::is_directory(file));
    }
    fso::SetUnnamedWrites(previousNaming);
  }
}

// A copy that must not replace anything and fails half-way, on a disk that
// fills up, leaves nothing under the name it was copying to.
TEST(Fso, ACopyThatFillsTheDiskLeavesNothingUnderItsName) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir dir;
  const std::string disk = dir / "small", source = dir / "big.bin";
  MakeDirs(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  WriteFile(source, std::string(1 << 20, 'b'));
  for (const std::string& target : {disk + "/big.bin", disk + "/"}) {
    SCOPED_TRACE(target);
    try {
      fso::CopyFile(source, target, false);
      ADD_FAILURE() << "the copy went through";
    } catch (const FsoError& e) {
      EXPECT_NE(std::string(e.what()).find("big.bin"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_empty(disk));
  }
  umount2(disk.c_str(), MNT_DETACH);
}

// The check meant for disks that number their folders afresh (FAT, exFAT)
// does not let another file system pass: a copy bind-mounted over a listed
// folder, holding the same names, is another folder.
TEST(Fso, ACopyMountedOverAListedFolderIsAnotherFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "bind-mounting a folder needs root";
  TempDir dir;
  const std::string folder = dir / "site/d", copy = dir / "copy";
  WriteFile(folder + "/f.txt", "listed");
  WriteFile(copy + "/f.txt", "the copy");
  fso::ListingScope run;
  ASSERT_EQ(fso::FileNames(folder), std::vector<std::string>{"f.txt"});
  if (mount(copy.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
  testing_support::ExpectSiteChangedNaming([&] { fso::WriteBytes(folder + "/startxml.xml", "x"); }, folder);
  EXPECT_FALSE(fs::exists(copy + "/startxml.xml"));
  umount2(folder.c_str(), MNT_DETACH);
  EXPECT_FALSE(fs::exists(folder + "/startxml.xml"));
}

// While a run holds its site folder, a path through a link in the site is
// resolved by the kernel beneath the site, in the open that uses it: a
// link that stays inside is followed, one that leads out reaches nothing,
// also when another program re-points it at the very moment of the open.
TEST(Fso, ALinkInTheSiteReachesOnlyWhatLiesBeneathTheSite) {
  const struct {
    const char* what;
    std::function<void(const std::string& link)> act;
  } acts[] = {
      {"listed", [](const std::string& l) {
         for (const std::string& name : fso::FileNames(l)) EXPECT_NE(name, "o.htm");
       }},
      {"asked about", [](const std::string& l) { EXPECT_FALSE(fso::FileExists(l + "/o.htm")); }},
      {"read", [](const std::string& l) { EXPECT_NE(fso::ReadBytes(l + "/startxml.xml"), "PRECIOUS"); }},
      {"written", [](const std::string& l) { fso::WriteBytes(l + "/startxml.xml", "written"); }},
      {"deleted", [](const std::string& l) { fso::DeleteFile(l + "/startxml.xml"); }},
      {"a folder made in it", [](const std::string& l) { fso::CreateFolder(l + "/made"); }},
  };
  const struct {
    const char* what;
    bool leadsOut;  // at the start
    bool flips;     // to the other folder at every open through it
  } links[] = {
      {"leading inside", false, false},
      {"leading out", true, false},
      {"leading inside, re-pointed out at the open", false, true},
      {"leading out, re-pointed inside at the open", true, true},
  };
  for (const auto& l : links) {
    for (const auto& c : acts) {
      for (bool relative : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + " through a link " + l.what +
                     (relative ? ", relative" : ", absolute"));
        TempDir dir;
        const std::string site = dir / "site", link = site + "/00link", outside = dir / "outside";
        const std::string toInside = relative ? "inner" : site + "/inner";
        const std::string toOutside = relative ? "../outside" : outside;
        WriteFile(site + "/inner/startxml.xml", "inner");
        WriteFile(outside + "/startxml.xml", "PRECIOUS");
        WriteFile(outside + "/o.htm", "PRECIOUS");
        // A file of the user's named like the layer's write temporaries.
        WriteFile(outside + "/.writing.abc123", "PRECIOUS");
        fs::create_symlink(l.leadsOut ? toOutside : toInside, link);
        const auto before = testing_support::Snapshot(outside);
        fso::ListingScope run;
        fso::SiteFolderScope beneath(site);
        // A link that leads out is no folder of the site's.
        const std::vector<std::string> folders =
            l.leadsOut ? std::vector<std::string>{"inner"} : std::vector<std::string>{"00link", "inner"};
        EXPECT_EQ(fso::SubFolderNames(site), folders);
        testing_support::FlipAtOpen flip(link, [&] {
          if (l.flips)
            testing_support::Repoint(link, fs::read_symlink(link) == toOutside ? toInside : toOutside);
        });
        try {
          c.act(link);
        } catch (const FsoError& e) {
          EXPECT_TRUE(l.leadsOut || l.flips) << e.what();
        }
        EXPECT_EQ(testing_support::Snapshot(outside), before);
        // One that stays inside is followed.
        if (!l.leadsOut && !l.flips) {
          EXPECT_TRUE(fso::FolderExists(link));
        }
      }
    }
  }
}

// The kernel gives up a walk beneath the site that goes up a ".." while
// anything on the machine renames a file (EAGAIN). Another program busy
// renaming on the same machine, as every program that writes a file whole
// does, never makes a file of the site reached through such a link look
// missing or fail the run.
TEST(Fso, ALinkUpAndAcrossIsFollowedWhileTheMachineRenamesElsewhere) {
  TempDir dir;
  const std::string site = dir / "site", busy = dir / "busy";
  // f0/up leads to f1, f1/up to f2, ...: a walk of many "..".
  const int depth = 8;
  std::string path = site + "/f0";
  for (int i = 0; i < depth; ++i) {
    MakeDirs(site + "/f" + std::to_string(i));
    fs::create_symlink("../f" + std::to_string(i + 1), site + "/f" + std::to_string(i) + "/up");
    path += "/up";
  }
  WriteFile(site + "/f" + std::to_string(depth) + "/page.htm", "page");
  path += "/page.htm";
  std::atomic<bool> stop{false};
  std::vector<std::thread> renamers;
  // More renaming threads than the machine has cores, so that the walks
  // are cut off by the scheduler too, as on a loaded machine.
  const int threads = 2 * static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));
  for (int t = 0; t < threads; ++t) {
    const std::string x = busy + std::to_string(t) + "/x", y = busy + std::to_string(t) + "/y";
    WriteFile(x, "x");
    renamers.emplace_back([&stop, x, y] {
      while (!stop) {
        ::rename(x.c_str(), y.c_str());
        ::rename(y.c_str(), x.c_str());
      }
    });
  }
  int missed = 0;
  std::string failure;
  {
    fso::SiteFolderScope beneath(site);
    for (int i = 0; i < 2000; ++i) {
      try {
        if (fso::ReadBytes(path) != "page") ++missed;
      } catch (const FsoError& e) {
        ++missed;
        failure = e.what();
      }
    }
  }
  stop = true;
  for (std::thread& t : renamers) t.join();
  EXPECT_EQ(missed, 0) << failure;
}

// On a disk that numbers a folder afresh once the system lets go of it
// (exFAT here), a folder opened again is matched by its names. A link that
// led to the folder listed, re-pointed to a copy holding the same names,
// is still another folder: nothing is written into the copy.
TEST(Fso, OnADiskThatRenumbersFoldersALinkToACopyIsAnotherFolder) {
  testing_support::ExfatDisk disk;
  if (!disk.Unavailable().empty()) GTEST_SKIP() << "no exFAT disk to run on: " << disk.Unavailable();
  TempDir dir;
  WriteFile(disk.path() + "/d/f.txt", "listed");
  WriteFile(disk.path() + "/copy/f.txt", "listed");
  const std::string folder = dir / "d";
  fs::create_symlink(disk.path() + "/d", folder);
  fso::ListingScope run;
  ASSERT_EQ(fso::FileNames(folder), std::vector<std::string>{"f.txt"});
  testing_support::Repoint(folder, disk.path() + "/copy");
  testing_support::ExpectSiteChangedNaming([&] { fso::WriteBytes(folder + "/new.txt", "x"); }, folder);
  EXPECT_EQ(testing_support::Snapshot(disk.path() + "/copy"), (std::map<std::string, std::string>{{"f.txt", "listed"}}));
}

}  // namespace
