/*
 * Turns failures from below the program (an errno, a GIO or D-Bus error, an HTTP status) into one
 * Russian sentence each. Every sentence passes through withCode, so it ends with the numeric code
 * in brackets. diskFailure and keyringFailure put the caller's action text in front of a cause
 * chosen from the code, while serverStatus picks its text by status range and by specific status.
 * localDataFolder builds the folder path that the disk sentences name. The functions keep no state
 * and can be called in any order.
 */
#include "core/base/failure_texts.h"

#include <gio/gio.h>

#include <cerrno>

namespace dorvik::texts {

namespace {

// The caller's sentence must have no final stop, because this adds the code and the stop. For
// example, "X" and 28 give "X (код 28).".
std::string withCode(std::string sentence, long code) { return sentence + " (код " + std::to_string(code) + ")."; }

// A service that is not running, not installed or not answering: every call fails alike until it runs.
bool serviceAbsent(const GError* error) {
  // The domain is checked before the code because GError codes are numbered per domain: the same
  // integer means different things in G_IO_ERROR and G_DBUS_ERROR.
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_NOT_FOUND:  // no session bus at its address
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_TIMED_OUT:  // the bus could not start the service
      case G_IO_ERROR_CLOSED:
      case G_IO_ERROR_BROKEN_PIPE:
        return true;
      default:
        return false;
    }
  }
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_FILE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        return true;
      default:
        return false;
    }
  }
  // An error from any other domain counts as a reply from a running service, not as an absent one.
  return false;
}

}  // namespace

// This is built the same way as the data folder that the cache's prepare uses (the GLib user data
// directory plus "/Dorvik"), so the messages name the folder that is actually written.
std::string localDataFolder() { return std::string(g_get_user_data_dir()) + "/Dorvik"; }

std::string diskFailure(std::string_view what, int code) {
  const std::string head(what);
  // Several errno values share one sentence. Any code not listed, including 0, gets the generic
  // retry-or-contact-support text.
  switch (code) {
    case ENOSPC:
    case EDQUOT:
      return withCode(head + ": на диске не осталось места. Освободите место на диске и повторите попытку", code);
    case EROFS:
      return withCode(head + ": папка локальных данных " + localDataFolder() +
                          " доступна только для чтения. Проверьте, что диск подключён с правом записи, и повторите "
                          "попытку",
                      code);
    case EACCES:
    case EPERM:
      return withCode(head + ": нет прав на папку локальных данных " + localDataFolder() +
                          ". Проверьте, что папка принадлежит вам и открыта вам для записи",
                      code);
    case ENOTDIR:
    case EEXIST:
      return withCode(head + ": на месте папки локальных данных " + localDataFolder() +
                          " лежит файл. Переименуйте или уберите его и повторите попытку",
                      code);
    case EISDIR:
      return withCode(head + ": на месте файла в папке локальных данных " + localDataFolder() +
                          " лежит папка. Уберите её и повторите попытку",
                      code);
    case EIO:
      return withCode(head + ": диск сообщил об ошибке чтения или записи. Проверьте диск", code);
    case EMFILE:
    case ENFILE:
      return withCode(head + ": открыто слишком много файлов. Закройте лишние программы и повторите попытку", code);
    case ENOMEM:
      return withCode(head + ": не хватает памяти. Закройте лишние программы и повторите попытку", code);
    default:
      return withCode(head + ". Повторите попытку; если ошибка повторится, сообщите в поддержку", code);
  }
}

std::string keyringFailure(std::string_view what, const GError* error) {
  const std::string head(what);
  // With no error, the code shown is -1. The absence check needs a domain, so the reply-error
  // sentence is used.
  const long code = error ? error->code : -1;
  if (error && serviceAbsent(error)) {
    return withCode(head +
                        ": служба связки ключей не запущена. Войдите в сеанс рабочего стола или запустите "
                        "gnome-keyring-daemon и повторите попытку",
                    code);
  }
  return withCode(head +
                      ": служба связки ключей ответила ошибкой. Повторите попытку; если ошибка повторится, "
                      "сообщите в поддержку",
                  code);
}

std::string serverStatus(long status) {
  // Redirects are handled by range before the switch, so any 3xx (301, 307, 308) gets the same
  // sentence.
  if (status >= 300 && status < 400) {
    return withCode("Сервер направляет программу на другой адрес. Проверьте адрес сервера в настройках", status);
  }
  switch (status) {
    case 400:
    case 422:
      return withCode("Сервер не принял запрос: данные не прошли его проверку. Проверьте введённые значения", status);
    case 401:
      return withCode("Сервер не узнал учётную запись. Войдите снова", status);
    case 403:
      return withCode("Сервер отказал в доступе: у учётной записи нет прав на это действие", status);
    case 404:
      return withCode(
          "Сервер не нашёл запрошенные данные. Обновите список; если ошибка повторится, проверьте "
          "адрес сервера в настройках",
          status);
    case 408:
    case 504:
      return withCode("Сервер не дождался завершения запроса. Повторите попытку", status);
    case 409:
      return withCode("Данные на сервере уже изменились. Обновите список и повторите действие", status);
    case 413:
      return withCode("Запрос слишком велик для сервера. Уменьшите объём данных и повторите", status);
    case 429:
      return withCode("Сервер получает слишком много запросов. Подождите минуту и повторите попытку", status);
    case 502:
    case 503:
      return withCode("Сервер временно недоступен. Повторите попытку через несколько минут", status);
    default:
      break;
  }
  // This catches the 5xx statuses the switch left out, such as 500 or 501. The statuses 502, 503
  // and 504 already returned above.
  if (status >= 500 && status < 600) {
    return withCode(
        "Сервер не смог выполнить запрос. Повторите попытку позже; если ошибка повторится, сообщите "
        "администратору сервера",
        status);
  }
  // Everything else falls here: unlisted 4xx such as 405, statuses below 300, and values outside
  // the HTTP range.
  return withCode("Сервер отклонил запрос", status);
}

}  // namespace dorvik::texts
