/*
 * Carries out the shell-style copy, move, delete and rename of one file or folder. Copy and Move
 * each build an Operation. Its Run turns the destination into a single target path and refuses
 * impossible cases before anything is touched. Transfer then walks the source onto that target
 * recursively, asking through Confirm before it replaces anything, while CopyNew, CopyFolder and
 * CopyFileData write the data through QSaveFile and Advance drives the progress window and notices
 * a cancel. The flags cancelled_, incomplete_ and yesToAll_ are shared by the whole walk; they
 * decide Run's result and whether a moved folder may be removed. Delete and MoveToTrash send items
 * to the user's trash, which EnsureTrash creates first.
 */
#include "platform/shell_ops.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressDialog>
#include <QSaveFile>
#include <QString>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dialogs.h"
#include "platform/error_text.h"
#include "platform/fso.h"
#include "platform/paths.h"

namespace platform {
namespace ShellOps {
namespace {

namespace fs = std::filesystem;

// Drops trailing separators but keeps a lone one, so "/a/b//" becomes "/a/b" and "/" stays "/";
// NameOf and ParentOf then see the last real component.
std::string Strip(std::string path) {
  while (path.size() > 1 && path.back() == kSep) path.pop_back();
  return path;
}

// The text after the last separator, or the whole path when there is none: "/a/b" gives "b".
std::string NameOf(const std::string& path) {
  const std::size_t cut = path.rfind(kSep);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// "a" gives ".", "/a" gives the root separator, and "/a/b" gives "/a".
std::string ParentOf(const std::string& path) {
  const std::size_t cut = path.rfind(kSep);
  if (cut == std::string::npos) return ".";
  return cut == 0 ? kSepStr : path.substr(0, cut);
}

// lstat does not follow links, so a dangling link still counts as existing; an empty path never
// does.
bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Two names of one file or folder (a hard link, a link, a bind mount).
bool SameFile(const std::string& a, const std::string& b) {
  // stat follows links on both sides, and a failure on either side means not the same.
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Whether path is the folder itself or lies inside it, after links are
// resolved.
bool SameOrInside(const std::string& path, const std::string& folder) {
  // weakly_canonical resolves links in the part of the path that exists, so a target not yet
  // created still compares through its existing parent.
  std::error_code ec;
  const std::string p = fs::weakly_canonical(path, ec).string();
  if (ec) return false;
  const std::string f = fs::weakly_canonical(folder, ec).string();
  if (ec) return false;
  if (p == f) return true;
  // The match must end at a separator: "/a/b/c" is inside "/a/b", but "/a/bc" is not.
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 &&
         (f.back() == kSep || p[f.size()] == kSep);
}

// Why a file of a copy failed: the system's reason in the user's words when
// the failed call left one, else Qt's own text.
std::string Why(const QFileDevice& file, int err) {
  return err != 0 ? ErrorReason(err) : file.errorString().toStdString();
}

// The shell's refusal of a name something else already holds.
std::string NameTakenText(const std::string& verb, const std::string& src, const std::string& target) {
  return "无法" + verb + "“" + src + "”：目标位置已有同名的" +
         (fso::FolderExists(target) ? "文件夹" : "文件") + "“" + target + "”。";
}

// One copy or move. It is built per call and run once, and its flags collect what happened to
// every nested item it visits.
class Operation {
 public:
  Operation(bool move, QWidget* owner) : move_(move), owner_(owner) {}

  // Returns 1 only when Transfer ends with no cancel, no failure and no declined replacement; each
  // refusal before the walk shows its message and returns 0.
  int Run(const std::string& source, const std::string& destination) {
    const std::string src = Strip(source);
    const std::string dst = Strip(destination);
    if (!Exists(src)) {
      Fail(Verb() + "失败：找不到“" + src + "”。");
      return 0;
    }
    const std::string name = NameOf(src);
    const bool srcFolder = fso::FolderExists(src);
    std::string target;
    if (fso::FolderExists(dst)) {
      // The full new path of a folder of the same name is merged with; any
      // other folder is the one to put the source into.
      const bool merge = srcFolder && NameOf(dst) == name && !SameOrInside(dst, src) &&
                         !SameOrInside(src, dst);
      // Copying "/x/docs" to the folder "/y/docs" merges into "/y/docs"; copying it to "/y"
      // targets "/y/docs".
      target = merge ? dst : fso::ChildPath(dst, name);
    } else if (Exists(dst)) {
      // An existing file is a target only for a source file of the same name, which Transfer then
      // replaces after asking.
      if (srcFolder || NameOf(dst) != name) {
        Fail("无法" + Verb() + "“" + name + "”：目标“" + dst + "”是一个文件，不是文件夹。");
        return 0;
      }
      target = dst;
    } else {
      // A new path needs its parent folder already present; nothing here creates it.
      if (!fso::FolderExists(ParentOf(dst))) {
        Fail("无法" + Verb() + "“" + name + "”：目标文件夹“" + ParentOf(dst) + "”不存在。");
        return 0;
      }
      target = dst;
    }
    // Testing the other way round tells a target equal to the source apart from one inside it.
    if (SameOrInside(target, src)) {
      if (SameOrInside(src, target))
        Fail("无法" + Verb() + "“" + name + "”：源与目标是同一个位置。");
      else
        Fail("无法" + Verb() + "“" + name + "”：目标文件夹是源文件夹的子文件夹。");
      return 0;
    }

    // Only a copy gets a progress window; a move leaves progress_ null, so Advance only counts
    // bytes.
    if (!move_) {
      total_ = SizeOf(src);
      progress_ = std::make_unique<QProgressDialog>(
          Q("正在复制“" + name + "”……"), QStringLiteral("取消"), 0, 1000, owner_);
      progress_->setWindowTitle(Q(kDefaultTitle));
      // The window shows only once the copy has taken a second, and neither closes nor resets on
      // reaching the maximum.
      progress_->setMinimumDuration(1000);
      progress_->setAutoClose(false);
      progress_->setAutoReset(false);
      progress_->setValue(0);
      clock_.start();
    }
    Transfer(src, target);
    // Closes the window before the result is returned.
    progress_.reset();
    return (cancelled_ || incomplete_) ? 0 : 1;
  }

 private:
  std::string Verb() const { return move_ ? "移动" : "复制"; }

  // Each failure shows its message and marks the run incomplete, so Run returns 0 and a merged
  // move keeps its source folder.
  void Fail(const std::string& message) {
    MsgBox(message, vbOKOnly | vbExclamation);
    incomplete_ = true;
  }

  // The shell's replace confirmation: true to go ahead.
  bool Confirm(const std::string& prompt) {
    // After Yes to all, every later replacement in this run goes ahead without asking.
    if (yesToAll_) return true;
    switch (AskReplace(prompt)) {
      case vbYesToAll:
        yesToAll_ = true;
        return true;
      case vbYes:
        return true;
      case vbNo:
        // No skips only this item, but Run still reports 0.
        incomplete_ = true;
        return false;
      default:
        // Any other answer stops the whole run.
        cancelled_ = true;
        return false;
    }
  }

  // One source onto its target, which may exist already.
  void Transfer(const std::string& src, const std::string& target) {
    if (cancelled_) return;
    const bool srcFolder = fso::FolderExists(src);
    if (!Exists(target)) {
      // Nothing is at the target: a copy creates it, and a move hands the whole item, folders
      // included, to the fso move.
      if (!move_) return CopyNew(src, target);
      try {
        if (srcFolder)
          fso::MoveFolder(src, target);
        else
          fso::MoveFile(src, target);
      } catch (const std::exception& e) {
        Fail("无法移动“" + src + "”：" + e.what());
      }
      return;
    }
    // A link in the way is an entry of its own: it is replaced, never
    // written through (it may lead back into the source).
    if (IsLink(target)) {
      if (!Confirm("此位置已包含名为“" + NameOf(target) + "”的链接。\n\n是否用“" + src +
                   "”替换该链接？"))
        return;
      if (::unlink(target.c_str()) != 0) {
        Fail("无法替换链接“" + target + "”。");
        return;
      }
      // With the link removed, the item is transferred again onto what is now a free name.
      return Transfer(src, target);
    }
    // Checked only after links, so a source that is another name of the target is refused rather
    // than copied onto itself.
    if (SameFile(src, target)) {
      Fail("无法" + Verb() + "“" + src + "”：它与“" + target + "”是同一个文件。");
      return;
    }
    // A folder against a file, or a file against a folder, is refused rather than replaced.
    if (srcFolder != fso::FolderExists(target)) {
      Fail(NameTakenText(Verb(), src, target));
      return;
    }
    if (!srcFolder) {
      if (!Confirm("此位置已包含名为“" + NameOf(target) + "”的文件。\n\n是否用“" + src +
                   "”替换“" + target + "”？"))
        return;
      // A file moved onto an existing one is copied first, and the source is deleted only when
      // that copy committed.
      if (CopyFileData(src, target) && move_) {
        try {
          fso::DeleteFile(src, true);
        } catch (const std::exception& e) {
          Fail("“" + src + "”已复制到“" + target + "”，但原文件无法删除：" + e.what());
        }
      }
      return;
    }
    if (!Confirm("此位置已包含名为“" + NameOf(target) + "”的文件夹。\n\n是否把“" + src +
                 "”合并到其中？其中同名的文件将逐一询问是否替换。"))
      return;
    std::vector<std::string> folders, files;
    try {
      folders = fso::SubFolderNames(src);
      files = fso::FileNames(src);
    } catch (const std::exception& e) {
      Fail("无法读取文件夹“" + src + "”：" + e.what());
      return;
    }
    // Folders first, then files, each through Transfer, so every clash inside is asked about in
    // turn.
    for (const std::string& f : folders) Transfer(fso::ChildPath(src, f), fso::ChildPath(target, f));
    for (const std::string& f : files) Transfer(fso::ChildPath(src, f), fso::ChildPath(target, f));
    // What was not moved keeps the source folder, so nothing is lost.
    if (move_ && !cancelled_ && !incomplete_ && ::rmdir(src.c_str()) != 0)
      Fail("无法删除已移空的文件夹“" + src + "”。");
  }

  // A copy where nothing is in the way yet.
  void CopyNew(const std::string& src, const std::string& target) {
    // A file goes straight to CopyFileData; a folder starts a fresh AncestorChain, which
    // CopyFolder uses to stop at links that loop back.
    if (!fso::FolderExists(src)) {
      CopyFileData(src, target);
      return;
    }
    fso::AncestorChain chain;
    CopyFolder(src, target, chain);
  }

  void CopyFolder(const std::string& src, const std::string& target, fso::AncestorChain& chain) {
    if (cancelled_) return;
    if (!chain.Enter(src)) return;  // a link back to a folder being copied
    struct stat st {};
    ::stat(src.c_str(), &st);
    // The new folder gets the source's permission bits plus full owner access, so its contents can
    // be written even when the source is read-only.
    if (!fso::FolderExists(target) && ::mkdir(target.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) {
      Fail("无法创建文件夹“" + target + "”。");
      // Every successful Enter needs its Leave on each way out, or the chain would still hold this
      // folder.
      chain.Leave();
      return;
    }
    try {
      for (const std::string& f : fso::SubFolderNames(src))
        CopyFolder(fso::ChildPath(src, f), fso::ChildPath(target, f), chain);
      for (const std::string& f : fso::FileNames(src)) {
        if (cancelled_) break;
        // A file already at the target, as in a merge, goes through Transfer to be confirmed; any
        // other file is written directly.
        if (Exists(fso::ChildPath(target, f)))
          Transfer(fso::ChildPath(src, f), fso::ChildPath(target, f));
        else
          CopyFileData(fso::ChildPath(src, f), fso::ChildPath(target, f));
      }
    } catch (const std::exception& e) {
      Fail("无法读取文件夹“" + src + "”：" + e.what());
    }
    chain.Leave();
  }

  // The data of one file into the target, through a temporary file that
  // takes the target's place only when complete: a cancelled or failed copy
  // leaves whatever was there before.
  bool CopyFileData(const std::string& src, const std::string& target) {
    QFile in(Q(src));
    // errno is cleared before each call, so Why can tell a system reason left by that call from
    // Qt's own error text.
    errno = 0;
    if (!in.open(QIODevice::ReadOnly)) {
      Fail("无法读取“" + src + "”：" + Why(in, errno));
      return false;
    }
    QSaveFile out(Q(target));
    errno = 0;
    if (!out.open(QIODevice::WriteOnly)) {
      Fail("无法写入“" + target + "”：" + Why(out, errno));
      return false;
    }
    // Data moves in 1 MiB chunks, and each chunk calls Advance, so a cancel is noticed within one
    // chunk.
    std::vector<char> buffer(1 << 20);
    for (;;) {
      errno = 0;
      const qint64 n = in.read(buffer.data(), static_cast<qint64>(buffer.size()));
      if (n < 0) {
        // The reason is taken before cancelWriting, so it describes the failed read and not what
        // follows.
        const std::string why = Why(in, errno);
        out.cancelWriting();
        Fail("无法读取“" + src + "”：" + why);
        return false;
      }
      if (n == 0) break;
      errno = 0;
      if (out.write(buffer.data(), n) != n) {
        const std::string why = Why(out, errno);
        out.cancelWriting();
        Fail("无法写入“" + target + "”：" + why);
        return false;
      }
      Advance(n);
      // A cancel discards the temporary file and leaves the target as it was; false also keeps a
      // move from deleting the source.
      if (cancelled_) {
        out.cancelWriting();
        return false;
      }
    }
    errno = 0;
    // Only here does the completed temporary file take the target's place.
    if (!out.commit()) {
      Fail("无法写入“" + target + "”：" + Why(out, errno));
      return false;
    }
    // Permissions and the modified time are copied after the commit; a failure of either is
    // ignored.
    QFile::setPermissions(Q(target), in.permissions());
    std::error_code ec;
    fs::last_write_time(target, fs::last_write_time(src, ec), ec);
    return true;
  }

  // With total_ at 4,000,000 and done_ at 1,000,000 the bar shows 250 of 1000, and the min caps it
  // at 1000 if files grew after SizeOf counted them. Events are processed at most every 50 ms so
  // the window repaints and its cancel button responds.
  void Advance(qint64 bytes) {
    done_ += bytes;
    if (!progress_) return;
    if (total_ > 0) progress_->setValue(static_cast<int>(std::min<qint64>(1000, done_ * 1000 / total_)));
    if (clock_.elapsed() >= 50) {
      QCoreApplication::processEvents();
      clock_.restart();
    }
    if (progress_->wasCanceled()) cancelled_ = true;
  }

  // Adds up the file sizes below path, visiting each folder once through the ancestor chain.
  // Unreadable files and folders count as 0, so the total is only a guide for the bar.
  static qint64 SizeOf(const std::string& path) {
    fso::AncestorChain chain;
    return SizeBelow(path, chain);
  }

  static qint64 SizeBelow(const std::string& path, fso::AncestorChain& chain) {
    if (!fso::FolderExists(path)) {
      try {
        return static_cast<qint64>(fso::FileSize(path));
      } catch (...) {
        return 0;
      }
    }
    // A link back to a folder already on the chain adds nothing.
    if (!chain.Enter(path)) return 0;
    qint64 size = 0;
    try {
      for (const std::string& f : fso::SubFolderNames(path)) size += SizeBelow(fso::ChildPath(path, f), chain);
      for (const std::string& f : fso::FileNames(path)) size += SizeBelow(fso::ChildPath(path, f), chain);
    } catch (...) {
    }
    chain.Leave();
    return size;
  }

  bool move_;
  QWidget* owner_;
  // Set by a Yes to all answer and kept for the rest of this run.
  bool yesToAll_ = false;
  // Set by a cancel in the replace dialog or the progress window; it stops every further transfer.
  bool cancelled_ = false;
  // Set by any failure or any No; it turns Run's result into 0 without stopping the walk.
  bool incomplete_ = false;
  std::unique_ptr<QProgressDialog> progress_;
  QElapsedTimer clock_;
  // Bytes expected for a copy, from SizeOf; 0 keeps the bar where it is.
  qint64 total_ = 0;
  qint64 done_ = 0;
};

// The trash's two folders. Without them Qt would fall back to a place of
// its own choosing.
bool EnsureTrash() {
  const QString trash = Q(TrashFolder());
  QDir dir;
  // The trash folder itself is left open to its owner alone.
  return dir.mkpath(trash + "/files") && dir.mkpath(trash + "/info") &&
         QFile::setPermissions(trash, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
}

}  // namespace

// A fresh Operation for each call, so a Yes to all never carries over to the next copy.
int Copy(const std::string& source, const std::string& destination, QWidget* owner) {
  return Operation(false, owner).Run(source, destination);
}

int Move(const std::string& source, const std::string& destination, QWidget* owner) {
  return Operation(true, owner).Run(source, destination);
}

// Returns 0 when the item is missing, when the user answers anything but Yes, or when MoveToTrash
// throws FsoError; only that exception is caught here.
int Delete(const std::string& path, QWidget* owner) {
  const std::string p = Strip(path);
  if (!Exists(p)) {
    MsgBox("无法删除“" + p + "”：找不到该文件或文件夹。", vbOKOnly | vbExclamation);
    return 0;
  }
  const std::string name = NameOf(p);
  const std::string prompt = fso::FolderExists(p)
                                 ? "确实要把文件夹“" + name + "”及其中的全部内容放入回收站吗？"
                                 : "确实要把“" + name + "”放入回收站吗？";
  if (MsgBox(prompt, vbYesNo | vbQuestion) != vbYes) return 0;
  try {
    MoveToTrash(p);
  } catch (const FsoError& e) {
    MsgBox(std::string("无法删除“") + name + "”：" + e.what(), vbOKOnly | vbCritical);
    return 0;
  }
  return 1;
}

int Rename(const std::string& path, const std::string& newPath) {
  const std::string src = Strip(path);
  // Checked first so a taken name gets the same message a paste onto it would get.
  if (Exists(newPath)) {
    MsgBox(NameTakenText("重命名", src, newPath), vbOKOnly | vbExclamation);
    return 0;
  }
  try {
    // Both moves refuse a name taken meanwhile: nothing is replaced.
    if (fso::FolderExists(src) && !IsLink(src))
      fso::MoveFolder(src, newPath);
    else
      fso::MoveFile(src, newPath);
  } catch (const std::exception& e) {
    MsgBox("无法重命名“" + src + "”：" + e.what(), vbOKOnly | vbExclamation);
    return 0;
  }
  return 1;
}

std::string MoveToTrash(const std::string& path) {
  if (!EnsureTrash()) throw FsoError("回收站“" + TrashFolder() + "”无法创建。");
  QString inTrash;
  // Cleared so that a refusal with no system error is reported as no usable trash, not with a
  // stale reason.
  errno = 0;
  if (!QFile::moveToTrash(Q(path), &inTrash)) {
    const int err = errno;
    throw FsoError("无法把“" + path + "”放入回收站：" +
                   (err != 0 ? ErrorReason(err) : std::string("找不到可用的回收站")) + "。");
  }
  return inTrash.toStdString();
}

std::string TrashFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // XDG_DATA_HOME is used only when it is an absolute path; otherwise the trash lies under HOME's
  // .local/share.
  if (data && data[0] == kSep) return std::string(data) + "/Trash";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/share/Trash";
}

}  // namespace ShellOps
}  // namespace platform
