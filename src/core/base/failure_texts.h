// The Russian sentences for failures that come from below the program: the disk (an errno), the keyring service
// (a D-Bus or Secret Service error) and the server's HTTP status when its answer carries no message of its own.
// Each says what failed, what is wrong and what to do; the code follows in brackets for support. This is the one
// place where such codes become text: the cache, the secure store and the API client all ask here.
#pragma once

#include <string>
#include <string_view>

typedef struct _GError GError;

namespace dorvik::texts {

// `what` is the action that failed, without a final stop ("Не удалось записать локальные данные"); `code` an errno.
// For example, with ENOSPC: "Не удалось записать локальные данные: на диске не осталось места. Освободите место на
// диске и повторите попытку (код 28)."
std::string diskFailure(std::string_view what, int code);

// The same for a call of the keyring service; `error` as the service's library gave it (none: an unknown cause).
std::string keyringFailure(std::string_view what, const GError* error);

// What a server's refusal means when its answer says nothing itself.
std::string serverStatus(long status);

// The folder of the program's local data (the workspace caches), as the sentences above name it.
std::string localDataFolder();

}  // namespace dorvik::texts
