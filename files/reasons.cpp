/*
 * Turns a file failure into a CP866 phrase. A failure goes first through the check for refused
 * non-regular files, then its errno is looked up in a fixed table, and an errno without a row
 * falls back to the system's text. The phrases are constants, and each call returns its own
 * string.
 */
#include "files/reasons.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "dos/cp866.h"

namespace files {

namespace {

struct Reason {
  int error;
  std::string_view text;  // CP866
};

// The table's rows hold only views, so these converted phrases stay at namespace scope to keep the
// bytes in place.
constexpr auto NO_SUCH_FILE = dos::cp866("нет такого файла");
constexpr auto NOT_A_FOLDER = dos::cp866("часть пути не папка");
constexpr auto NO_ACCESS = dos::cp866("нет доступа");
constexpr auto IS_FOLDER = dos::cp866("это папка");
constexpr auto NAME_TOO_LONG = dos::cp866("слишком длинное имя");
constexpr auto TOO_MANY_LINKS = dos::cp866("слишком много символических ссылок");
constexpr auto DISK_FULL = dos::cp866("нет места на диске");
constexpr auto QUOTA = dos::cp866("превышена дисковая квота");
constexpr auto TOO_LARGE = dos::cp866("файл слишком велик");
constexpr auto READ_ONLY = dos::cp866("файловая система только для чтения");
constexpr auto IO_ERROR = dos::cp866("ошибка ввода-вывода");
// Serves both EMFILE, the process's own limit, and ENFILE, the limit of the whole system.
constexpr auto TOO_MANY_OPEN = dos::cp866("слишком много открытых файлов");
constexpr auto PIPE_CLOSED = dos::cp866("канал закрыт читающей стороной");
constexpr auto NO_DEVICE = dos::cp866("нет устройства или читающей стороны канала");
constexpr auto BUSY = dos::cp866("файл занят");
constexpr auto NOT_REGULAR = dos::cp866("не обычный файл (канал или устройство)");

// One row per errno that has a phrase of its own.
constexpr Reason REASONS[] = {
    {ENOENT, NO_SUCH_FILE},   {ENOTDIR, NOT_A_FOLDER},  {EACCES, NO_ACCESS},       {EPERM, NO_ACCESS},
    {EISDIR, IS_FOLDER},      {ENAMETOOLONG, NAME_TOO_LONG}, {ELOOP, TOO_MANY_LINKS}, {ENOSPC, DISK_FULL},
    {EDQUOT, QUOTA},          {EFBIG, TOO_LARGE},       {EROFS, READ_ONLY},        {EIO, IO_ERROR},
    {EMFILE, TOO_MANY_OPEN},  {ENFILE, TOO_MANY_OPEN},  {EPIPE, PIPE_CLOSED},      {ENXIO, NO_DEVICE},
    {EBUSY, BUSY},            {ETXTBSY, BUSY},
};

}  // namespace

bool FileFailure::missing() const { return error == ENOENT && !not_regular; }

std::string reason_text(int error) {
  for (const Reason& r : REASONS)
    if (r.error == error) return std::string(r.text);
  // The system's own words (the programs keep the C locale for messages, so ASCII).
  const char* text = std::strerror(error);
  return text != nullptr ? std::string(text) : "errno " + std::to_string(error);
}

std::string failure_text(const FileFailure& failure) {
  // The flag outranks the errno except for a folder: a refused FIFO carries EINVAL and gets
  // NOT_REGULAR, while EISDIR goes on to the table for its more exact phrase.
  if (failure.not_regular && failure.error != EISDIR) return std::string(NOT_REGULAR.view());
  return reason_text(failure.error);
}

}  // namespace files
