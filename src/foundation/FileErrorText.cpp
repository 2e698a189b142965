/*
 * Turns a system error number into a reason for the user: common file errors get fixed wording,
 * and EACCES and EPERM share one text.
 */
#include "foundation/FileErrorText.h"

#include <cerrno>
#include <cstring>

namespace korvel {

std::string FileErrorReason(int AErrno)
{
    switch (AErrno) {
    case EACCES:
    case EPERM:
        return "немає дозволу";
    case ENOENT:
        return "файл не знайдено";
    case ENOTDIR:
        return "частина шляху є файлом, а не папкою";
    case EISDIR:
        return "це папка, а не файл";
    case ELOOP:
        return "забагато символьних посилань";
    case EROFS:
        return "файлова система лише для читання";
    case ENOSPC:
        return "немає місця на диску";
    case ENAMETOOLONG:
        return "задовгий шлях";
    default:
        // Any other code, such as EIO, keeps its number and the C library's own text, so no detail
        // is lost.
        return "системна помилка " + std::to_string(AErrno) + " (" + std::strerror(AErrno) + ")";
    }
}

}  // namespace korvel
