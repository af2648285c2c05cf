/*
 * Classifies a caught failure by rethrowing it and matching its type: whether it is a cancellation
 * or a transport failure, what text to show, and whether the server may still have carried out the
 * request. writeFailureText combines failureText and outcomeUnknown, and asSentence tidies a
 * text's ending before it is joined into a longer message.
 */
#include "core/api/failure.h"

#include "core/api/transport_error.h"
#include "core/base/errors.h"

namespace dorvik {

bool isCancellation(std::exception_ptr failure) {
  // A null pointer counts as no failure and is never rethrown.
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const CancelledError&) {
    return true;
  } catch (const TransportError& e) {
    // A transfer cancelled in flight is hidden just like a CancelledError.
    return e.code() == TransportError::Code::Cancelled;
  } catch (...) {
    return false;
  }
}

bool isTransportFailure(std::exception_ptr failure) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const TransportError&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::optional<std::string> failureText(std::exception_ptr failure) {
  // Cancellation is checked first, so a cancelled TransportError gives none rather than its
  // message.
  if (!failure || isCancellation(failure)) return std::nullopt;
  try {
    std::rethrow_exception(failure);
  } catch (const DorvikError& e) {
    return e.message();
  } catch (const TransportError& e) {
    return e.message();
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("Не удалось завершить действие.");
  }
}

bool outcomeUnknown(std::exception_ptr failure) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const DorvikError& e) {
    // For example, 503 gives true and 404 gives false; readBody's oversized-answer error, with
    // status 0, gives false.
    return e.status() >= 500;
  } catch (const TransportError& e) {
    switch (e.code()) {
      case TransportError::Code::TimedOut:
      case TransportError::Code::NetworkConnectionLost:
      case TransportError::Code::BadServerResponse:
      case TransportError::Code::Unknown:
        return true;
      default:
        return false;
    }
  } catch (...) {
    return false;
  }
}

std::optional<std::string> writeFailureText(std::exception_ptr failure, WriteKind kind) {
  std::optional<std::string> text = failureText(failure);
  // With no text, or a known outcome, the plain text is returned unchanged.
  if (!text || !outcomeUnknown(failure)) return text;
  switch (kind) {
    case WriteKind::record:
      return *text + " " + kMaybeSaved;
    case WriteKind::deletion:
      return *text + " " + kMaybeDeleted;
    case WriteKind::setting:
      return *text + " " + kMaybeChanged;
  }
  return text;
}

std::string asSentence(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  if (text.empty()) return text;
  const char last = text.back();
  if (last != '.' && last != '!' && last != '?' && !text.ends_with("…")) text += '.';
  return text;
}

}  // namespace dorvik
