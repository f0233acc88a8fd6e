// The run's site folders, and every path beneath them resolved by the
// kernel beneath them, in the one open that uses it: no path is looked at
// and then opened again, so a link re-pointed in between leads nowhere it
// was not let. Part of the file layer.
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include "platform/fso.h"
#include "platform/fso_shared.h"
#include "platform/held_listings.h"

namespace platform {
namespace fso {
namespace detail {

bool Below(const std::string& path, const std::string& folder, std::string& relative) {
  if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
  std::size_t from = folder.size();
  if (from < path.size() && path[from] != kSep && !EndsWithSep(folder)) return false;
  while (from < path.size() && path[from] == kSep) ++from;
  relative = from < path.size() ? path.substr(from) : ".";
  return true;
}

namespace {

// The outermost site folder the path lies beneath, and its name there.
const SiteRoot* RootOf(const std::string& path, std::string& relative) {
  const SiteRoot* outermost = nullptr;
  std::string name;
  // The folder itself is reached by its path, as the user gave it: moved
  // away or replaced by a link, it is no longer the folder held.
  for (const SiteRoot& root : SiteRoots())
    if ((!outermost || root.path.size() < outermost->path.size()) && Below(path, root.path, name) &&
        name != ".") {
      outermost = &root;
      relative = name;
    }
  return outermost;
}

struct open_how How(int flags, std::uint64_t resolve, mode_t mode) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) == O_CREAT || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
  how.resolve = resolve | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return how;
}

int OpenAt2(int folderFd, const char* name, const struct open_how& how) {
  // EAGAIN: a rename elsewhere on the disk raced the walk up a "..".
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, folderFd, name, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != EAGAIN || attempt == 16) return -1;
  }
}

void Split(const std::string& text, std::deque<std::string>& into) {
  std::deque<std::string> parts;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t to = text.find(kSep, from);
    if (to == std::string::npos) to = text.size();
    if (to > from) parts.push_back(text.substr(from, to - from));
    from = to + 1;
  }
  into.insert(into.begin(), parts.begin(), parts.end());
}

// The kernel's walk beneath the folder, one name at a time, for what it
// refuses outright: a link holding an absolute path. Such a link is
// followed when its text names a place beneath the folder's own path (as
// given, or with its links resolved); any other leads out. Each link is
// read once, from the descriptor its walk reached, so nothing is looked at
// and then resolved again.
int WalkBeneath(int folderFd, const std::string& folderPath, const std::string& relative, int flags,
                std::uint64_t resolve, mode_t mode) {
  std::vector<std::unique_ptr<Fd>> walked;
  walked.push_back(std::make_unique<Fd>(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0)));
  if (walked.back()->get() < 0) return -1;
  std::deque<std::string> names;
  Split(relative, names);
  int links = 0;
  std::string real;
  while (!names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (walked.size() == 1) return errno = EXDEV, -1;
      walked.pop_back();
      continue;
    }
    const int at = walked.back()->get();
    Fd here(::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (here.get() < 0 || fstat(here.get(), &st) != 0) return -1;
    const bool last = names.empty();
    if (S_ISLNK(st.st_mode) && !(last && (flags & O_NOFOLLOW))) {
      if ((resolve & RESOLVE_NO_SYMLINKS) || ++links > 40) return errno = ELOOP, -1;
      std::string target(static_cast<std::size_t>(st.st_size) + 256, '\0');
      const ssize_t n = ::readlinkat(here.get(), "", target.data(), target.size());
      if (n < 0) return -1;
      target.resize(static_cast<std::size_t>(n));
      if (!target.empty() && target.front() == kSep) {
        std::string below;
        if (real.empty()) {
          std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folderPath.c_str(), nullptr),
                                                               &std::free);
          real = resolved ? resolved.get() : folderPath;
        }
        if (!Below(target, folderPath, below) && !Below(target, real, below)) return errno = EXDEV, -1;
        walked.resize(1);
        target = below;
      }
      Split(target, names);
      continue;
    }
    if (last) {
      // The entry reached, opened as no link: one that took its place
      // meanwhile fails, and the walk is not made again.
      struct open_how how = How(flags, resolve | RESOLVE_NO_SYMLINKS, mode);
      if (flags & O_NOFOLLOW) how.resolve &= ~static_cast<std::uint64_t>(RESOLVE_NO_SYMLINKS);
      return OpenAt2(at, name.c_str(), how);
    }
    if (!S_ISDIR(st.st_mode)) return errno = ENOTDIR, -1;
    walked.push_back(std::make_unique<Fd>(here.Release()));
  }
  // The folder itself, or a name that came back to it.
  return OpenAt2(walked.back()->get(), ".", How(flags, resolve, mode));
}

}  // namespace

int OpenBeneath(int folderFd, const std::string& folderPath, const std::string& relative, int flags,
                std::uint64_t resolve, mode_t mode) {
  const int fd = OpenAt2(folderFd, relative.c_str(), How(flags, resolve, mode));
  // The walk one name at a time also takes over when the kernel keeps
  // giving up on a ".." because other programs rename files meanwhile: it
  // goes up by the folders it holds, which no rename elsewhere can move.
  if (fd >= 0 || (errno != EXDEV && errno != EAGAIN)) return fd;
  return WalkBeneath(folderFd, folderPath, relative, flags, resolve, mode);
}

int OpenResolved(const std::string& path, int flags, std::uint64_t resolve, mode_t mode) {
  Resolving(path);
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  std::string relative;
  if (const SiteRoot* root = RootOf(path, relative))
    return OpenBeneath(root->fd, root->path, relative, flags, resolve, mode);
  if (resolve == 0) return ::open(path.c_str(), flags | O_CLOEXEC, mode);
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) == O_CREAT ? mode : 0;
  how.resolve = resolve;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  return fd >= 0 ? static_cast<int>(fd) : -1;
}

namespace {

bool StatResolved(const std::string& path, struct stat& st, bool follow) {
  std::string relative;
  if (!RootOf(path, relative)) {
    Resolving(path);
    if (path.empty()) {
      errno = ENOENT;
      return false;
    }
    return (follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0;
  }
  Fd fd(OpenResolved(path, O_PATH | (follow ? 0 : O_NOFOLLOW)));
  return fd.get() >= 0 && fstat(fd.get(), &st) == 0;
}

}  // namespace

bool Stat(const std::string& path, struct stat& st) { return StatResolved(path, st, true); }
bool LStat(const std::string& path, struct stat& st) { return StatResolved(path, st, false); }

}  // namespace detail

using namespace detail;

SiteFolderScope::SiteFolderScope(const std::string& folder) {
  const std::string path = StripTrailing(folder);
  Resolving(path);
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  SiteRoots().push_back({path, fd});
  held_ = true;
}

SiteFolderScope::SiteFolderScope(const std::string& folder, int folderFd) {
  const int fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return;
  SiteRoots().push_back({StripTrailing(folder), fd});
  held_ = true;
}

SiteFolderScope::~SiteFolderScope() {
  if (!held_) return;
  ::close(SiteRoots().back().fd);
  SiteRoots().pop_back();
}

OpenObserver SetOpenObserver(OpenObserver observer) {
  std::swap(openObserver, observer);
  return observer;
}

}  // namespace fso
}  // namespace platform
