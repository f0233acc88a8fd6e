#include "platform/folder_visits.h"

#include "platform/error_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fso.h"
#include "platform/fso_shared.h"
#include "platform/paths.h"

namespace platform {
namespace fso {
namespace {

[[noreturn]] void CannotEnter(const std::string& folder, int err) {
  throw FsoError("无法进入文件夹 \"" + folder + "\"：" + ErrorReason(err));
}

// The folder's path with every link resolved.
std::string RealPath(const std::string& folder) {
  detail::Resolving(folder);
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
  if (!real) CannotEnter(folder, errno);
  return real.get();
}

std::pair<std::uint64_t, std::uint64_t> Identity(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

FolderVisits::FolderVisits(const std::string& root)
    : root_(RealPath(root)), given_(detail::StripTrailing(root)) {
  rootFd_ = ::open(given_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (rootFd_ < 0) CannotEnter(root, errno);
  struct stat st;
  if (fstat(rootFd_, &st) != 0) CannotEnter(root, errno);
  seen_.insert(Identity(st));
}

FolderVisits::~FolderVisits() {
  if (rootFd_ >= 0) ::close(rootFd_);
}

bool FolderVisits::Enter(const std::string& folder) {
  // A real folder the walk has met inside the start folder: it lies inside.
  std::pair<std::uint64_t, std::uint64_t> id;
  if (HeldFolderIdentity(folder, id)) return seen_.insert(id).second;
  std::string relative;
  if (detail::Below(folder, given_, relative) && relative != ".") {
    // Opened beneath the start folder: the kernel follows a link only
    // while it stays there, and what it reached is what is counted.
    detail::Resolving(folder);
    detail::Fd fd(detail::OpenBeneath(rootFd_, given_, relative, O_PATH));
    struct stat st;
    if (fd.get() < 0 && errno == EXDEV) return false;  // a link that leads out
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0) CannotEnter(folder, errno);
    if (!S_ISDIR(st.st_mode)) return false;
    return seen_.insert(Identity(st)).second;
  }
  struct stat st;
  detail::Resolving(folder);
  if (::lstat(folder.c_str(), &st) != 0) CannotEnter(folder, errno);
  if (S_ISLNK(st.st_mode)) {
    // A real folder below a visited one lies inside; a link must be
    // followed to see where it leads.
    const std::string real = RealPath(folder);
    const bool inside = root_ == kSepStr ||
                        (real.size() > root_.size() && real.compare(0, root_.size(), root_) == 0 &&
                         real[root_.size()] == kSep);
    if (!inside) return false;
    if (::stat(real.c_str(), &st) != 0) CannotEnter(folder, errno);
  }
  if (!S_ISDIR(st.st_mode)) return false;
  return seen_.insert(Identity(st)).second;
}

}  // namespace fso
}  // namespace platform
