// How a caught failure reaches the user: the one rule shared by the model's workflows and the screens.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace dorvik {

// True for the failures that are never shown: a cancellation, and a transfer cancelled in flight.
bool isCancellation(std::exception_ptr failure);

// True for a request that got no answer from the server at all (TransportError), a cancelled transfer included:
// the only kind of failure that says the server cannot be reached.
bool isTransportFailure(std::exception_ptr failure);

// The text to show for a failure: the Russian message of a DorvikError or of a transport error, the description
// of anything else. None for a cancellation.
std::optional<std::string> failureText(std::exception_ptr failure);

// True when a request that failed may still have been carried out by the server: a server error (5xx), an answer
// that could not be read, or a connection lost or timed out once the request could have gone out. A refusal
// (4xx), a host never reached and a local failure did nothing.
bool outcomeUnknown(std::exception_ptr failure);

// What a write does, for what its failure says when the outcome is unknown: a record added or changed in a list
// (check the list, so nobody types it again into a duplicate), a record deleted from a list, or a setting of a page
// without a list (sent again, it stores the same).
enum class WriteKind { record, deletion, setting };
inline constexpr const char* kMaybeSaved = "Запись могла сохраниться: проверьте список после восстановления связи.";
inline constexpr const char* kMaybeDeleted = "Запись могла быть удалена: проверьте список после восстановления связи.";
inline constexpr const char* kMaybeChanged = "Изменение могло сохраниться: повторить его безопасно.";

// The text to show for a failed write: as failureText, followed by the kind's sentence above when the outcome is
// unknown.
std::optional<std::string> writeFailureText(std::exception_ptr failure, WriteKind kind = WriteKind::record);

// Joins a failure's text into a longer message: ends it with a stop when it has none of its own.
std::string asSentence(std::string text);

}  // namespace dorvik
