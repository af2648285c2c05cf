/*
 * Holds one screen's loaded value, issue line and loading and saving flags, and runs its reads and
 * writes as coroutines that keep a shared pointer to it. Every load and write captures the
 * source's generation, and each load also takes a request number, so an answer that arrives after
 * the source changed or a newer load started leaves the state untouched. A create whose outcome is
 * unknown is recorded in the CreateGuard and starts a background reread that repeats while the
 * source stays offline. The next create of that record reads the listing first to decide whether
 * to send again.
 */
#include "shell/toolkit/screen_data.h"

#include <vector>

#include "core/api/failure.h"
#include "core/async/sleep.h"
#include "core/base/errors.h"

namespace dorvik {

async::Task<void> rereadWhenOnline(std::chrono::milliseconds period, std::weak_ptr<const void> owner,
                                   ScreenSource source, Reread reread) {
  if (owner.expired()) co_return;
  // The generation is taken before the first sleep. Any change later ends the loop without a
  // reread.
  const std::string generation = source.generation();
  for (;;) {
    co_await async::sleepFor(period);
    if (owner.expired() || source.generation() != generation) co_return;
    // A read that reaches the server clears the offline state; one answered from the saved copy leaves it.
    if (!co_await reread()) co_return;
    // The loop goes on only while the source still reports offline. A source with no offline check
    // stops after one reread.
    if (owner.expired() || !source.offline || !source.offline()) co_return;
  }
}

Reread rereadBy(std::function<async::Task<void>()> refresh) {
  // An empty refresh gives an empty Reread, which lets rereadLater fall back to repeating the last
  // load.
  if (!refresh) return {};
  return [refresh]() -> async::Task<bool> {
    co_await refresh();
    co_return true;
  };
}

ScreenData::~ScreenData() { waits_.cancel(); }

void ScreenData::notify(Property property) { observers_.notify(property); }

void ScreenData::setValue(JSONValue value) {
  // The early return needs equal values of the same kind, so a change of kind alone still notifies
  // observers.
  if (value_ == value && value_.kind() == value.kind()) return;
  value_ = std::move(value);
  notify(Property::value);
}

void ScreenData::setIssue(std::optional<std::string> issue) {
  if (issue_ == issue) return;
  issue_ = std::move(issue);
  notify(Property::issue);
}

void ScreenData::setLoading(bool on) {
  if (loading_ == on) return;
  loading_ = on;
  notify(Property::loading);
}

void ScreenData::setSaving(bool on) {
  if (saving_ == on) return;
  saving_ = on;
  notify(Property::saving);
}

async::Task<void> ScreenData::load(std::string path, ScreenSource source) {
  return runLoad(shared_from_this(), std::move(path), std::move(source));
}

async::Task<bool> ScreenData::write(std::string path, std::string method, JSONValue body, ScreenSource source,
                                    WriteKind kind, Reread reread, std::optional<Listing> listing) {
  // A DELETE counts as a deletion whatever kind the caller passed, so its failure is worded as
  // one.
  if (method == "DELETE") kind = WriteKind::deletion;
  return runWrite(shared_from_this(), std::move(path), std::move(method), std::move(body), std::move(source), kind,
                  std::move(reread), std::move(listing));
}

void ScreenData::rereadLater(const ScreenSource& source, Reread reread) {
  std::weak_ptr<ScreenData> weak = weak_from_this();
  // With no reread given, the last load is repeated, provided one has run.
  if (!reread && lastLoad_) {
    // The loader is held only while its load runs: dropped meanwhile, it goes as the load ends, and nothing of it
    // (nor of the source it was given) is touched after that.
    reread = [weak]() -> async::Task<bool> {
      std::shared_ptr<ScreenData> loader = weak.lock();
      if (!loader || !loader->lastLoad_) co_return false;
      auto [path, from] = *loader->lastLoad_;
      // Answered from the saved copy, the list says nothing of the write yet: its line stays.
      const std::optional<std::string> said = loader->issue_;
      co_await runLoad(std::move(loader), path, from);
      auto self = weak.lock();
      if (!self) co_return false;
      if (from.offline && from.offline()) self->setIssue(said);
      co_return true;
    };
  }
  // Only one wait runs at a time. The flag is cleared when rereadWhenOnline ends.
  if (!reread || awaitingConnection_) return;
  awaitingConnection_ = true;
  auto wait = [](std::weak_ptr<ScreenData> weak, std::chrono::milliseconds period, ScreenSource source,
                 Reread reread) -> async::Task<void> {
    std::weak_ptr<const void> owner = weak;
    co_await rereadWhenOnline(period, std::move(owner), std::move(source), std::move(reread));
    if (auto self = weak.lock()) self->awaitingConnection_ = false;
  };
  // Spawned into waits_, so the destructor's cancel stops it.
  async::spawn(wait(weak, reconnectPeriod_, source, std::move(reread)), waits_);
}

async::Task<void> ScreenData::runLoad(std::shared_ptr<ScreenData> self, std::string path, ScreenSource source) {
  const std::uint64_t token = ++self->request_;
  const std::string generation = source.generation();
  // A new generation clears the old value and issue, so data from the previous source never shows
  // under the new one.
  if (self->scope_ != generation) {
    self->setValue(JSONValue());
    self->setIssue(std::nullopt);
    self->scope_ = generation;
  }
  self->lastLoad_.emplace(path, source);
  self->setLoading(true);
  const async::CancelToken cancel = co_await async::currentToken();
  std::optional<JSONValue> answer;
  std::exception_ptr failure;
  try {
    answer = co_await source.fetch(path, "GET", std::nullopt);
  } catch (...) {
    failure = std::current_exception();
  }
  // The answer applies only if no later load began and the source did not change meanwhile.
  const bool current = self->request_ == token && source.generation() == generation;
  if (answer) {
    if (current && !cancel.isCancelled()) {
      self->setValue(std::move(*answer));
      self->setIssue(std::nullopt);
    }
  } else if (current && !isCancellation(failure)) {
    self->setIssue(failureText(failure));
  }
  // Only the latest load clears loading, so an older one finishing does not hide a newer one's
  // progress.
  if (self->request_ == token) self->setLoading(false);
}

async::Task<std::optional<JSONArray>> ScreenData::readListing(std::shared_ptr<ScreenData> self, const Listing& listing,
                                                              const ScreenSource& source) {
  std::optional<JSONValue> answer;
  std::exception_ptr failure;
  try {
    answer = co_await source.fetch(listing.path, "GET", std::nullopt);
  } catch (...) {
    failure = std::current_exception();
  }
  // A list answered from the saved copy says nothing of what the server holds now.
  if (answer && !(source.offline && source.offline())) co_return listing.rows ? listing.rows(*answer) : JSONArray();
  if (failure && isCancellation(failure)) co_return std::nullopt;
  // A transport failure reads as kCannotCheck. Other failures show their own text. In both cases
  // the create is not sent.
  self->setIssue(failure && !isTransportFailure(failure) ? failureText(failure) : std::string(kCannotCheck));
  co_return std::nullopt;
}

async::Task<bool> ScreenData::runWrite(std::shared_ptr<ScreenData> self, std::string path, std::string method,
                                       JSONValue body, ScreenSource source, WriteKind kind, Reread reread,
                                       std::optional<Listing> listing) {
  // A write started while another is saving returns false and sends nothing.
  if (self->saving_) co_return false;
  const std::string generation = source.generation();
  const bool creates = method == "POST" && kind == WriteKind::record;
  // What is created, as its list shows it: the key of the guard.
  const JSONValue created = listing ? listing->row : body;
  if (creates && self->creates_.holds(created, generation)) {
    std::optional<JSONArray> listed;
    if (listing) {
      self->setSaving(true);
      listed = co_await readListing(self, *listing, source);
      self->setSaving(false);
      // A failed listing or a changed source abandons the write, and the guard keeps its record.
      if (!listed || source.generation() != generation) co_return false;
    }
    switch (self->creates_.next(created, listed ? &*listed : nullptr)) {
      case CreateGuard::Next::stored:
        self->setIssue(std::nullopt);
        co_return true;
      case CreateGuard::Next::ask:
        // Held back once: the user decides whether it goes out a second time.
        self->setIssue(std::string(listed ? kNotListedResend : kResendAsked));
        co_return false;
      case CreateGuard::Next::send:
        break;
    }
  }
  self->setSaving(true);
  std::exception_ptr failure;
  try {
    JSONValue answer = co_await source.fetch(path, method, std::optional<JSONValue>(std::move(body)));
    (void)answer;
  } catch (...) {
    failure = std::current_exception();
  }
  const bool current = source.generation() == generation;
  if (!failure) {
    if (creates) self->creates_.settled(created);
    if (current) self->setIssue(std::nullopt);
    self->setSaving(false);
    // Reports success only if the source is still the one the write began with.
    co_return current;
  }
  if (current && !isCancellation(failure)) {
    self->setIssue(writeFailureText(failure, kind));
    // Only failures whose outcome is unknown are recorded in the guard and reread. A clear
    // rejection just shows its message.
    if (outcomeUnknown(failure)) {
      if (creates) self->creates_.lost(created, listing ? listing->before : JSONArray(), generation);
      self->rereadLater(source, std::move(reread));
    }
  }
  self->setSaving(false);
  co_return false;
}

}  // namespace dorvik
