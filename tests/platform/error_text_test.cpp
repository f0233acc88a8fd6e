#include "platform/error_text.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// Every reason a user may meet is a Chinese sentence, the ones with an
// obvious remedy say what to do, and the system's English text follows in
// brackets so that the message can still be searched for.
TEST(ErrorReason, SaysWhyInChineseAndKeepsTheSystemsText) {
  const struct {
    int err;
    const char* chinese;  // a part of the sentence
  } cases[] = {
      {ENOSPC, "磁盘空间不足。请删除"},
      {EDQUOT, "空间。请删除"},
      {EACCES, "没有权限。请换一个"},
      {EPERM, "不允许"},
      {EROFS, "只读的。请换一个"},
      {ENOENT, "不存在"},
      {EEXIST, "已经存在"},
      {ENOTDIR, "不是文件夹"},
      {EISDIR, "是一个文件夹"},
      {ENAMETOOLONG, "太长。请把"},
      {EFBIG, "文件太大"},
      {EIO, "读写磁盘时出错"},
      {EMFILE, "打开的文件太多"},
      {ELOOP, "链接"},
      {EXDEV, "另一个磁盘"},
      {4095, "系统错误 4095"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const std::string reason = platform::ErrorReason(c.err);
    EXPECT_NE(reason.find(c.chinese), std::string::npos) << reason;
    const std::string english = std::string("（") + std::strerror(c.err) + "）";
    ASSERT_GE(reason.size(), english.size());
    EXPECT_EQ(reason.compare(reason.size() - english.size(), english.size(), english), 0) << reason;
    EXPECT_NE(static_cast<unsigned char>(reason[0]), 0) << reason;
    EXPECT_GE(static_cast<unsigned char>(reason[0]), 0x80) << "starts in Chinese: " << reason;
  }
}

}  // namespace
