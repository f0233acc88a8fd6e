/*
 * Turns an errno into the text a user sees. Sentence picks a fixed Chinese sentence for each known
 * code, and ErrorReason adds the system's own message for the code in full-width brackets.
 */
#include "platform/error_text.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace platform {
namespace {

const char* Sentence(int err) {
  switch (err) {
    case ENOSPC: return "磁盘空间不足。请删除一些不用的文件，或换一个有空间的磁盘后再试";
    case EDQUOT: return "已用完这个磁盘上分给您的空间。请删除一些不用的文件，或换一个磁盘后再试";
    case EACCES: return "没有权限。请换一个您可以写入的文件夹，或请管理员给您权限";
    case EPERM: return "系统不允许这个操作。请换一个您可以写入的文件夹，或请管理员给您权限";
    case EROFS: return "磁盘是只读的。请换一个可以写入的磁盘，或打开 U 盘的写保护后再试";
    case ENOENT: return "文件或文件夹不存在，可能已被移走或删除";
    case EEXIST: return "同名的文件或文件夹已经存在";
    case ENOTDIR: return "路径中有一项不是文件夹";
    case EISDIR: return "这是一个文件夹，不是文件";
    case ENAMETOOLONG: return "名字或路径太长。请把文件夹的名字改短，或把它移到路径更短的地方";
    case EFBIG: return "文件太大，超出了这个磁盘或系统允许的大小。请换一个磁盘，或把文件拆小";
    case EIO: return "读写磁盘时出错，磁盘可能已损坏或被拔出。请检查磁盘后再试";
    case EMFILE: return "同时打开的文件太多。请关闭一些程序后再试";
    case ENFILE: return "整个系统同时打开的文件太多。请关闭一些程序后再试";
    case ELOOP: return "路径中的链接太多，或遇到了不允许经过的链接";
    case EXDEV: return "它在另一个磁盘上，或经由链接通向所在文件夹之外";
    case ENOTEMPTY: return "文件夹不是空的";
    case EBUSY: return "它正被系统或其他程序使用";
    case ETXTBSY: return "它正被其他程序使用";
    case ENOMEM: return "内存不足。请关闭一些程序后再试";
    case EINVAL: return "名字或参数无效";
    case ENXIO: return "它不是普通文件（可能是管道、设备或套接字）";
    case ENODEV: return "设备不存在或已被拔出";
    case ENOSYS:
    case EOPNOTSUPP: return "这个磁盘或系统不支持这个操作";
    case EAGAIN: return "暂时无法完成，请稍后再试";
    case EINTR: return "操作被打断，请再试一次";
    case ETIMEDOUT: return "等待超时";
    // Codes missing from the switch return null, and the caller writes a generic text for them
    // instead.
    default: return nullptr;
  }
}

}  // namespace

std::string ErrorReason(int err) {
  // The generic category gives the standard strerror-style English text, so even an unlisted code
  // keeps a readable reason.
  std::string english = std::error_code(err, std::generic_category()).message();
  const char* sentence = Sentence(err);
  // With no sentence, the Chinese part is the fixed words for system error followed by the decimal
  // errno.
  std::string chinese = sentence ? sentence : "系统错误 " + std::to_string(err);
  return chinese + "（" + english + "）";
}

}  // namespace platform
