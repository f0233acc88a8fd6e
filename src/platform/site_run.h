// A generation run's hold on its site folder: one run at a time on a site,
// the run's leftovers cleared only beneath it, and one flush of its disk
// when the run is done.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/fso.h"

namespace platform {
namespace fso {

// Held for a whole run. It opens the site folder and locks that open
// folder for this run alone, and every name of the site is resolved beneath
// that same open folder while it lives (SiteFolderScope) (no file is added to the site): a second run
// on the same site, from this program or the other one, is refused before
// it changes anything, with std::runtime_error saying so. A folder that
// cannot be opened is an FsoError.
// While it lives, a folder of the site the run lists, and no folder
// elsewhere (a style, logo or cache folder, a folder a link leads out to),
// loses the files an earlier run of the programs was writing there when it
// was stopped. A file past the process's size limit fails its write with
// the error of a full file (EFBIG) rather than ending the program.
class SiteRun {
 public:
  explicit SiteRun(const std::string& site);
  ~SiteRun();
  SiteRun(const SiteRun&) = delete;
  SiteRun& operator=(const SiteRun&) = delete;

  // Writes everything the run wrote on the site's disk through to it (one
  // syncfs), so that a stick pulled once the run says it is done loses
  // nothing. Throws FsoError when the disk reports a failed write.
  void Flush();

 private:
  std::string site_;
  std::string real_;  // where the open folder lies, as the system names it
  int fd_ = -1;
  SiteRun* outer_ = nullptr;
  std::unique_ptr<SiteFolderScope> beneath_;
};

// Called with the site's path each time a run flushes its disk; returns the
// observer it replaces. For tests of what comes before and after.
using FlushObserver = std::function<void(const std::string& site)>;
FlushObserver SetFlushObserver(FlushObserver observer);

namespace detail {
// True when the open folder lies beneath the site of the run going on in
// this thread (or is that site), as the system sees the folder now.
bool BeneathRunSite(int folderFd);
// True when the file name is one the file layer gives a file while it
// writes it, made by a program no longer running.
bool IsLeftOverWrite(const std::string& name);
}  // namespace detail

}  // namespace fso
}  // namespace platform
