// Another program changing the disk at the very moment the file layer
// resolves a path: no timing, the change lands between whatever the layer
// did before and the open it is about to make.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "platform/fso.h"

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

}  // namespace testing_support
