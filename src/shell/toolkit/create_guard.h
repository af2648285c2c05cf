// The guard against a record created twice when the answer to its create was lost: one rule for every form that
// creates records on the server (the record editor, a point added to a route, a pay adjustment, a staff account, a
// courier's file).
//
// A create whose answer was lost is kept by the record it makes, as its list will show it, with the rows listed
// before it went out. A create of the same record then looks for it in the list read anew from the server: there,
// it is stored and nothing goes out again; not there, the user is told so once and the next press sends it. A form
// without a list to look in asks once the same way. A create of any other record goes out at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_value.h"

namespace dorvik {

inline constexpr const char* kCannotCheck =
    "Нет связи с сервером: не удалось проверить, сохранилась ли запись. Повторите, когда связь восстановится.";
inline constexpr const char* kNotListedResend =
    "Ответ на прошлую отправку этой записи не получен, и в списке на сервере её нет. Нажмите ещё раз, чтобы отправить "
    "её снова.";
inline constexpr const char* kResendAsked =
    "Ответ на прошлую отправку этой записи не получен: она могла сохраниться. Проверьте список; если её там нет, "
    "нажмите ещё раз, и она будет отправлена снова.";

// The position in `rows` of the record a create sent as `row`, when it is there: a row that `before` did not hold
// (by "id", or whole for rows without one) whose members read as those of `row` that it also carries. A server's
// plain normalisations still read the same: blanks at either end, inner runs of blanks, line breaks written
// "\r\n", a phone number in another form (of a member named for a phone), the letter case of a login or e-mail
// address, a number written as text. Anything more tells another record: other words or letters, a letter case
// changed elsewhere, a member sent with something in it that the row holds empty. Lists of texts (a client's
// phones) hold the same items, in any order. A "password" is never listed and is not compared; a row sharing no
// member with something in it with `row` is not it.
std::optional<std::size_t> storedCreate(const JSONArray& rows, const JSONValue& row, const JSONArray& before);

class CreateGuard {
 public:
  // A create of `row` in `workspace` whose answer was lost; `before`: the rows listed when it went out.
  void lost(JSONValue row, JSONArray before, std::string workspace);
  // Whether a create of `row` in `workspace` follows a lost one of the same record.
  bool holds(const JSONValue& row, std::string_view workspace) const;

  enum class Next { stored, ask, send };
  // For a create that holds: `rows` is the list read anew from the server (none: there is no list to look in).
  // stored: the record is there (at `*found`); ask: it is not, the first time; send: it is not, and the user was
  // told. Stored and send forget the lost create.
  Next next(const JSONValue& row, const JSONArray* rows, std::size_t* found = nullptr);
  // The create of `row` was answered: nothing is held for it any more.
  void settled(const JSONValue& row);

 private:
  struct Lost {
    JSONValue row;
    JSONArray before;
    std::string workspace;
    bool told = false;
  };
  std::vector<Lost> lost_;
};

}  // namespace dorvik
