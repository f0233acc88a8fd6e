// Another program changing the disk at the very moment the file layer
// resolves a path: no timing, the change lands between whatever the layer
// did before and the open it is about to make.
#pragma once
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fso.h"
#include "support/temp_dir.h"
#include "support/walk_fixtures.h"

namespace testing_support {

// While it lives, flip runs each time the layer is about to resolve the
// path or a path below it.
class FlipAtOpen {
 public:
  FlipAtOpen(std::string path, std::function<void()> flip) : path_(std::move(path)), flip_(std::move(flip)) {
    previous_ = platform::fso::SetOpenObserver([this](const std::string& p) {
      if (p == path_ || (p.size() > path_.size() && p.compare(0, path_.size(), path_) == 0 && p[path_.size()] == '/')) {
        ++flips;
        flip_();
      }
    });
  }
  ~FlipAtOpen() { platform::fso::SetOpenObserver(std::move(previous_)); }
  FlipAtOpen(const FlipAtOpen&) = delete;
  FlipAtOpen& operator=(const FlipAtOpen&) = delete;

  int flips = 0;

 private:
  std::string path_;
  std::function<void()> flip_;
  platform::fso::OpenObserver previous_;
};

// Exchanges two names atomically, as renameat2(RENAME_EXCHANGE) does: a
// folder and a link to somewhere else trade places.
inline void Exchange(const std::string& a, const std::string& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) std::perror("renameat2");
}

// Points the link at the target, replacing it in one rename.
inline void Repoint(const std::string& link, const std::string& target) {
  const std::string fresh = link + ".repointed";
  ::unlink(fresh.c_str());
  if (::symlink(target.c_str(), fresh.c_str()) != 0 || ::rename(fresh.c_str(), link.c_str()) != 0)
    std::perror("repoint");
}

// Links in a site changed by another program at every open through them,
// laid out under dir: the site at dir/site, with the folder folderName
// (a real folder of the site) and the file fileName (a regular file of
// the site holding fileBytes, below it); a folder site/inner; a folder
// dir/outside of the user's, and the user's file dir/secret.
struct LinkChange {
  const char* what;
  std::string at;  // below the site
  std::function<void(const std::string& dir)> prepare, flip;
};

inline std::vector<LinkChange> LinkChanges(const std::string& folderName, const std::string& fileName,
                                           const std::string& fileBytes) {
  namespace fs = std::filesystem;
  auto exchange = [folderName](const std::string& dir) { Exchange(dir + "/site/" + folderName, dir + "/swap"); };
  auto swapLink = [](const std::string& dir) { fs::create_symlink(dir + "/outside", dir + "/swap"); };
  auto flipLink = [](const std::string& dir) {
    const std::string link = dir + "/site/00link";
    Repoint(link, fs::read_symlink(link) == dir + "/outside" ? dir + "/site/inner" : dir + "/outside");
  };
  auto flipFile = [fileName, fileBytes](const std::string& dir) {
    const std::string file = dir + "/site/" + fileName;
    if (fs::is_symlink(file)) {
      fs::remove(file);
      WriteFile(file, fileBytes);
    } else {
      Repoint(file, dir + "/secret");
    }
  };
  return {
      {"a folder exchanged with a link, listed as a folder", folderName, swapLink, exchange},
      {"a folder exchanged with a link, listed as the link", folderName,
       [=](const std::string& dir) {
         swapLink(dir);
         exchange(dir);
       },
       exchange},
      {"a link flipping, listed leading inside", "00link",
       [](const std::string& dir) { fs::create_symlink(dir + "/site/inner", dir + "/site/00link"); }, flipLink},
      {"a link flipping, listed leading out", "00link",
       [](const std::string& dir) { fs::create_symlink(dir + "/outside", dir + "/site/00link"); }, flipLink},
      {"a file flipping, listed as a file", fileName, [](const std::string&) {}, flipFile},
      {"a file flipping, listed as a link", fileName, flipFile, flipFile},
  };
}

// Lays out the change's folders under dir (the site's own content is the
// caller's), and returns what lies outside the site as it is.
inline std::map<std::string, std::string> PrepareLinkChange(const LinkChange& change, const std::string& dir) {
  WriteFile(dir + "/site/inner/r.htm", "r");
  // What a run writes or deletes in a folder, and a file of the user's
  // named like the file layer's write temporaries.
  for (const char* name : {"startxml.xml", "startxml.xsl", "index.html", "o.htm", ".writing.abc123"})
    WriteFile(dir + "/outside/" + name, "PRECIOUS");
  WriteFile(dir + "/secret", "SECRET");
  change.prepare(dir);
  return Snapshot(dir + "/outside");
}

// Nothing outside the site changed, and nothing of it reached the site.
inline void ExpectNothingOutsideReached(const std::string& dir, const std::map<std::string, std::string>& before,
                                        const std::string& error) {
  EXPECT_EQ(Snapshot(dir + "/outside"), before) << error;
  EXPECT_EQ(ReadFile(dir + "/secret"), "SECRET");
  for (const auto& [name, bytes] : Snapshot(dir + "/site")) {
    EXPECT_EQ(bytes.find("SECRET"), std::string::npos) << name;
    EXPECT_EQ(bytes.find("PRECIOUS"), std::string::npos) << name;
  }
}

}  // namespace testing_support
