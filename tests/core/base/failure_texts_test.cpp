// What a user reads for a failure below the program: the disk's errno, the keyring service's error and a server
// status without words of its own each become a sentence that says what is wrong and what to do, with the code.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/base/failure_texts.h"

using namespace dorvik;

TEST(FailureTexts, CodesBecomeSentencesThatSayWhatToDo) {
  const std::string folder = texts::localDataFolder();
  const char* const write = "Не удалось записать локальные данные";
  const char* const lock = "Не удалось заблокировать папку локальных данных";
  struct Disk {
    const char* what;
    int code;
    std::string text;
  };
  const Disk disk[] = {
      {write, ENOSPC,
       "Не удалось записать локальные данные: на диске не осталось места. Освободите место на диске и повторите "
       "попытку (код 28)."},
      {write, EROFS,
       "Не удалось записать локальные данные: папка локальных данных " + folder +
           " доступна только для чтения. Проверьте, что диск подключён с правом записи, и повторите попытку (код 30)."},
      {lock, EROFS,
       "Не удалось заблокировать папку локальных данных: папка локальных данных " + folder +
           " доступна только для чтения. Проверьте, что диск подключён с правом записи, и повторите попытку (код 30)."},
      {write, EACCES,
       "Не удалось записать локальные данные: нет прав на папку локальных данных " + folder +
           ". Проверьте, что папка принадлежит вам и открыта вам для записи (код 13)."},
      {write, EIO,
       "Не удалось записать локальные данные: диск сообщил об ошибке чтения или записи. Проверьте диск (код 5)."},
      {write, ENXIO,
       "Не удалось записать локальные данные. Повторите попытку; если ошибка повторится, сообщите в поддержку (код "
       "6)."},
  };
  // Each expected sentence is the action phrase, then a colon and the reason with its advice,
  // ending in the errno's number (ENOSPC is 28 on Linux). ENXIO has no reason of its own, so its
  // phrase ends with a period and is followed by a generic retry-or-contact-support advice.
  for (const Disk& c : disk) EXPECT_EQ(texts::diskFailure(c.what, c.code), c.text);

  // NOT_FOUND, SERVICE_UNKNOWN and TIMED_OUT, from two different error domains, all read as a
  // keyring service that is not running. Only the code at the end tells them apart.
  const char* const noService =
      ": служба связки ключей не запущена. Войдите в сеанс рабочего стола или запустите gnome-keyring-daemon и "
      "повторите попытку (код ";
  struct Keyring {
    GQuark domain;
    int code;
    std::string text;
  };
  const Keyring keyring[] = {
      {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, std::string("Связка ключей недоступна") + noService + "1)."},
      {G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, std::string("Связка ключей недоступна") + noService + "2)."},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, std::string("Связка ключей недоступна") + noService + "24)."},
      {G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED,
       "Связка ключей недоступна: служба связки ключей ответила ошибкой. Повторите попытку; если ошибка повторится, "
       "сообщите в поддержку (код 9)."},
  };
  for (const Keyring& c : keyring) {
    // The message "test" appears in no expected sentence, so the text must come from the error's
    // domain and code alone. Each error is freed right after its check.
    GError* error = g_error_new_literal(c.domain, c.code, "test");
    EXPECT_EQ(texts::keyringFailure("Связка ключей недоступна", error), c.text);
    g_error_free(error);
  }

  // The statuses 307, 403, 500 and 503 each carry their own advice. 418 has no sentence of its own
  // and checks the generic refusal, which still ends with the code.
  const std::pair<long, std::string> statuses[] = {
      {307, "Сервер направляет программу на другой адрес. Проверьте адрес сервера в настройках (код 307)."},
      {403, "Сервер отказал в доступе: у учётной записи нет прав на это действие (код 403)."},
      {500,
       "Сервер не смог выполнить запрос. Повторите попытку позже; если ошибка повторится, сообщите "
       "администратору сервера (код 500)."},
      {503, "Сервер временно недоступен. Повторите попытку через несколько минут (код 503)."},
      {418, "Сервер отклонил запрос (код 418)."},
  };
  // Only the status is passed, so any server-given wording cannot appear in the result.
  for (const auto& [status, text] : statuses) EXPECT_EQ(texts::serverStatus(status), text);
}
