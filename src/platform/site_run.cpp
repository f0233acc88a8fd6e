#include "platform/site_run.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/fso.h"
#include "platform/fso_shared.h"
#include "platform/temp_names.h"

namespace platform {
namespace fso {
namespace {

thread_local SiteRun* current = nullptr;
thread_local std::string currentReal;
thread_local FlushObserver flushObserver;

// Where the open file lies now, as the system names it; "" when unknown.
std::string WhereOpen(int fd) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  std::string where(PATH_MAX, '\0');
  const ssize_t n = ::readlink(self, where.data(), where.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= where.size()) return "";
  where.resize(static_cast<std::size_t>(n));
  return where;
}

}  // namespace

SiteRun::SiteRun(const std::string& site) : site_(detail::StripTrailing(site)) {
  // A write past the size limit then fails with EFBIG, which the run
  // reports as any failed write, instead of the signal ending the program
  // with the site's entry page still set aside.
  std::signal(SIGXFSZ, SIG_IGN);
  fd_ = ::open(site_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) detail::Fail("无法打开网站文件夹", site_, errno);
  // On a disk that keeps no locks (ENOLCK, EOPNOTSUPP) the run goes on
  // without one.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd_);
    throw std::runtime_error("另一个生成过程正在处理网站 \"" + site_ + "\"，请等它结束后再试。");
  }
  real_ = WhereOpen(fd_);
  beneath_ = std::make_unique<SiteFolderScope>(site_, fd_);
  outer_ = current;
  current = this;
  currentReal = real_;
}

SiteRun::~SiteRun() {
  current = outer_;
  currentReal = outer_ ? outer_->real_ : "";
  ::close(fd_);  // lets go of the lock
}

void SiteRun::Flush() {
  if (flushObserver) flushObserver(site_);
  if (::syncfs(fd_) != 0) detail::Fail("无法把写入的文件存到网站所在的磁盘上", site_, errno);
}

FlushObserver SetFlushObserver(FlushObserver observer) {
  return std::exchange(flushObserver, std::move(observer));
}

namespace detail {

bool BeneathRunSite(int folderFd) {
  if (!current || currentReal.empty()) return false;
  const std::string where = WhereOpen(folderFd);
  if (where.size() < currentReal.size() || where.compare(0, currentReal.size(), currentReal) != 0)
    return false;
  return where.size() == currentReal.size() || currentReal == "/" || where[currentReal.size()] == '/';
}

bool IsLeftOverWrite(const std::string& name) {
  unsigned long process;
  if (!IsWriteTemporaryName(name, &process)) return false;
  if (process == static_cast<unsigned long>(::getpid()) || process > INT_MAX) return false;
  return ::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH;
}

}  // namespace detail
}  // namespace fso
}  // namespace platform
