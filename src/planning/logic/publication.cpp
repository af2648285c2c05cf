/*
 * Keeps the state of the publish dialog and announces each change through notify with its Change
 * kind. That state covers the server's existing plans for the route date, the chosen mode, the
 * confirmation of values sent empty, an issue text and a busy flag. check fetches the existing
 * plans under checkToken_, and close cancels that token so a late answer is dropped. send
 * publishes with the current mode and announces dismissal on success. phase is derived only from
 * whether existing_ has arrived and from busy_. Both coroutines hold a shared pointer to the
 * Publication, so it stays alive until they finish.
 */
#include "planning/logic/publication.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>
#include <utility>

#include "core/api/failure.h"
#include "core/api/path_encoding.h"
#include "model/app_model.h"
#include "planning/logic/plan_checks.h"

namespace dorvik::planning {

const std::vector<PublicationMode>& publicationModes() {
  // The tags are what send hands to the publish work; the labels are what the dialog shows.
  static const std::vector<PublicationMode> modes{{"append", "Добавить новые маршруты"},
                                                  {"keepStarted", "Обновить только не начатые"},
                                                  {"replace", "Заменить план на эту дату"}};
  return modes;
}

std::vector<PublicationMode> offeredModes(const JSONValue& existing) {
  std::vector<PublicationMode> offered;
  for (const PublicationMode& mode : publicationModes())
    if (std::string_view(mode.tag) != "replace" || !existing["hasActivity"].boolValue()) offered.push_back(mode);
  return offered;
}

std::string existingPlansPath(const std::string& routeDate) {
  // The date is percent-encoded so that it stays a single query value.
  return "/plans/existing?date=" + encodePathComponent(routeDate);
}

std::string publicationSummary(std::size_t routes, const std::string& routeDate) {
  return std::to_string(routes) + " маршрутов · " + routeDate;
}

std::string serverLine(const JSONValue& existing) {
  // With 3 routes and 1 started, this reads "На сервере: 3. С отметками курьеров: 1.".
  return "На сервере: " + std::to_string(existing["routes"].intValue()) +
         ". С отметками курьеров: " + std::to_string(existing["started"].intValue()) + ".";
}

std::vector<std::string> valuesSentEmpty(const JSONValue& planner) {
  // The members of an order that the published route carries (its window, places and service time); the others
  // (the hard-window flag, the shared service time) never leave the computer, so none of them is sent empty.
  static constexpr std::array<std::string_view, 3> kPublished{"window", "units", "serviceS"};
  std::vector<std::string> values;
  const JSONArray& orders = planner["orders"].array();
  for (const JSONValue& route : planner["routes"].array()) {
    for (const JSONValue& index : route["orders"].array()) {
      const std::optional<double> at = index.doubleValue();
      // Order positions are read as numbers. Non-numeric or out-of-range positions are skipped
      // rather than failing the list.
      if (!at || *at < 0 || *at >= static_cast<double>(orders.size())) continue;
      const JSONValue& order = orders[static_cast<std::size_t>(*at)];
      // Each unread value of a published member adds one line of the form "<order label> —
      // «<column>»: «<text>»".
      for (const UnreadValue& value : unreadValues(order))
        if (std::find(kPublished.begin(), kPublished.end(), value.key) != kPublished.end())
          values.push_back(orderLabel(order) + " — «" + value.column + "»: «" + value.text + "»");
    }
  }
  return values;
}

PublicationWork publicationWork(const std::shared_ptr<AppModel>& model) {
  PublicationWork work;
  // Both lambdas hold the model, so the work keeps it alive.
  work.fetch = [model](std::string path) { return model->fetch(std::move(path), "GET"); };
  work.publish = [model](std::string mode) { return model->publishPlan(std::move(mode)); };
  return work;
}

std::shared_ptr<Publication> Publication::create(PublicationWork work) {
  return std::shared_ptr<Publication>(new Publication(std::move(work)));
}

Publication::Phase Publication::phase() const {
  // Null existing_ with busy gives checking, and without busy gives checkFailed. Existing_ present
  // with busy gives sending, and without busy gives ready.
  if (existing_.isNull()) return busy_ ? Phase::checking : Phase::checkFailed;
  return busy_ ? Phase::sending : Phase::ready;
}

void Publication::setMode(const std::string& mode) {
  if (mode == mode_) return;
  // Only a mode offered for the current existing_ is accepted, so "replace" is refused once the
  // server reports activity. Any other tag is ignored without a notification.
  for (const PublicationMode& offered : offeredModes(existing_)) {
    if (mode == offered.tag) {
      mode_ = mode;
      notify(Change::mode);
      return;
    }
  }
}

void Publication::setSentEmpty(std::vector<std::string> values) {
  // An unchanged list keeps the confirmation. A different list clears it, so the user must confirm
  // again.
  if (values == sentEmpty_) return;
  sentEmpty_ = std::move(values);
  confirmed_ = false;
  notify(Change::confirmation);
}

void Publication::setConfirmed(bool confirmed) {
  if (confirmed == confirmed_) return;
  confirmed_ = confirmed;
  notify(Change::confirmation);
}

void Publication::setIssue(std::optional<std::string> issue) {
  // There is no equality check here, so every call notifies.
  issue_ = std::move(issue);
  notify(Change::issue);
}

void Publication::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  notify(Change::busy);
}

void Publication::check(const std::string& routeDate) {
  // The same token goes to the coroutine and to spawn, so close reaches both.
  async::spawn(runCheck(shared_from_this(), existingPlansPath(routeDate), checkToken_), checkToken_);
}

async::Task<void> Publication::runCheck(std::shared_ptr<Publication> self, std::string path, async::CancelToken token) {
  JSONValue answer;
  std::exception_ptr failure;
  try {
    async::Task<JSONValue> fetch = self->work_.fetch(std::move(path));
    answer = co_await std::move(fetch);
  } catch (...) {
    failure = std::current_exception();
  }
  // A cancelled check returns without touching any state, not even busy.
  if (token.isCancelled()) co_return;
  if (failure) {
    // A cancelled check (the workspace changed) shows nothing: the dialog only waits for "Отмена".
    if (std::optional<std::string> text = failureText(failure)) self->setIssue(std::move(text));
  } else {
    // An empty answer reads as a date with nothing published.
    self->existing_ = answer.isNull() ? JSONValue(JSONObject{}) : std::move(answer);
    // An answer only replaces existing_ on success, so after a failure the phase stays checking or
    // checkFailed.
    self->notify(Change::existing);
  }
  // Busy is cleared after either outcome of a check that was not cancelled.
  self->setBusy(false);
}

void Publication::send() {
  if (!canSend()) return;
  // Busy before anything is awaited: a second press finds the button disabled.
  setBusy(true);
  async::spawn(runSend(shared_from_this(), mode_));
}

async::Task<void> Publication::runSend(std::shared_ptr<Publication> self, std::string mode) {
  std::exception_ptr failure;
  try {
    async::Task<void> publish = self->work_.publish(std::move(mode));
    co_await std::move(publish);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    self->notify(Change::dismissed);
  } else if (std::optional<std::string> text = failureText(failure)) {
    // When failureText has text and the failure leaves the outcome unknown, kOutcomeUnknown is
    // appended after a space.
    if (outcomeUnknown(failure)) *text += std::string(" ") + kOutcomeUnknown;
    self->setIssue(std::move(text));
  }
  // On failure the dialog stays open with its issue. On success dismissal has already been
  // announced.
  self->setBusy(false);
}

// Only the check is cancelled; a send already in flight runs to its end.
void Publication::close() { checkToken_.cancel(); }

}  // namespace dorvik::planning
