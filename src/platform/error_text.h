// Why a system call failed, in the words a user reads: a Chinese sentence,
// with what to do where there is an obvious remedy, followed by the system's
// own English text in brackets so that a message can still be searched for.
#pragma once
#include <string>

namespace platform {

// "磁盘空间不足……（No space left on device）"; an errno without a sentence
// of its own reads "系统错误 N（…）".
std::string ErrorReason(int err);

}  // namespace platform
