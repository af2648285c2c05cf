// ScreenData: the loader behind a screen that shows or changes server data of its own. It keeps the last
// accepted answer, the text of the last failure and two progress flags, and guards the screen against answers
// of superseded loads, of an older workspace and of cancelled tasks.
//
// Main thread only. A load or write keeps the object alive while it waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/api/failure.h"
#include "core/async/task.h"
#include "core/base/observers.h"
#include "core/json/json_value.h"
#include "shell/toolkit/create_guard.h"

namespace dorvik {

// What a loader needs of the application model: the current workspace generation, the server gateway, and whether
// the workspace is offline (its reads then answer from the saved copies; none: never).
struct ScreenSource {
  using Fetch =
      std::function<async::Task<JSONValue>(std::string path, std::string method, std::optional<JSONValue> body)>;
  std::function<std::string()> generation;
  Fetch fetch;
  std::function<bool()> offline;
};

// What a screen reads again; false once there is nothing left to read for (its screen is gone).
using Reread = std::function<async::Task<bool>()>;
// The reload of a list another screen shows (a sheet's `refresh`) as a Reread; none without one.
Reread rereadBy(std::function<async::Task<void>()> refresh);

// Runs `reread` after `period`, and again after each further period while `source` says the workspace is offline,
// until a read reached the server, `reread` says its screen is gone, the workspace changed, or `owner` (what started
// the wait) is gone: from then on nothing of `source` or `reread` is touched, as what they reach may have gone with
// it. The one wait for the connection after a write whose answer was lost; its owner also ends it at once by
// cancelling the token it was started under.
async::Task<void> rereadWhenOnline(std::chrono::milliseconds period, std::weak_ptr<const void> owner,
                                   ScreenSource source, Reread reread);

// Where a form's new records are listed, for the guard against a second create after a lost answer (CreateGuard):
// the list's path (read when the same record is to be created again), its rows in an answer of that path, the rows
// shown when the create goes out, and the created record as one of those rows shows it.
struct Listing {
  std::string path;
  std::function<JSONArray(const JSONValue& answer)> rows;
  JSONArray before;
  JSONValue row;
};

class ScreenData : public std::enable_shared_from_this<ScreenData> {
 public:
  enum class Property { value, issue, loading, saving };
  using Observer = Observers<Property>::Observer;
  using Connection = Observers<Property>::Connection;

  static std::shared_ptr<ScreenData> create() { return std::shared_ptr<ScreenData>(new ScreenData()); }
  ~ScreenData();
  ScreenData(const ScreenData&) = delete;
  ScreenData& operator=(const ScreenData&) = delete;

  [[nodiscard]] Connection observe(Observer observer) { return observers_.observe(std::move(observer)); }

  const JSONValue& value() const { return value_; }
  void setValue(JSONValue value);
  const std::optional<std::string>& issue() const { return issue_; }
  void setIssue(std::optional<std::string> issue);
  bool loading() const { return loading_; }
  bool saving() const { return saving_; }

  // GET of `path`; the outcome is left in value, issue and loading. Never throws.
  async::Task<void> load(std::string path, ScreenSource source);
  // One request with the given method and body; true only when it succeeded and the workspace did not change. A
  // failure whose outcome is unknown says what may have happened by `kind` (a DELETE is always a deletion), and has
  // the list read again once the server answers: `reread` (a list another screen shows), or else this loader's last
  // load. A new record (a POST of kind record) whose answer was lost is guarded by what it creates (CreateGuard):
  // the same record again is first looked for in `listing` (true, nothing sent, when it is there), or without one
  // held back once with a question; any other record goes out.
  async::Task<bool> write(std::string path, std::string method, JSONValue body, ScreenSource source,
                          WriteKind kind = WriteKind::record, Reread reread = {},
                          std::optional<Listing> listing = std::nullopt);

  static constexpr std::chrono::seconds kReconnectPeriod{10};
  void setReconnectPeriod(std::chrono::milliseconds period) { reconnectPeriod_ = period; }

 private:
  ScreenData() = default;
  static async::Task<void> runLoad(std::shared_ptr<ScreenData> self, std::string path, ScreenSource source);
  static async::Task<bool> runWrite(std::shared_ptr<ScreenData> self, std::string path, std::string method,
                                    JSONValue body, ScreenSource source, WriteKind kind, Reread reread,
                                    std::optional<Listing> listing);
  // The rows of `listing` read from the server now; none, with the reason on the issue line, when the server could
  // not be asked.
  static async::Task<std::optional<JSONArray>> readListing(std::shared_ptr<ScreenData> self, const Listing& listing,
                                                           const ScreenSource& source);
  // After a write whose answer was lost: `reread`, or the last load, once the server answers again; the wait ends
  // with this loader.
  void rereadLater(const ScreenSource& source, Reread reread);
  void setLoading(bool on);
  void setSaving(bool on);
  void notify(Property property);

  JSONValue value_;
  std::optional<std::string> issue_;
  bool loading_ = false;
  bool saving_ = false;
  std::uint64_t request_ = 0;  // token of the latest load
  std::optional<std::string> scope_;
  // The latest load, to read again after a write whose answer was lost.
  std::optional<std::pair<std::string, ScreenSource>> lastLoad_;
  bool awaitingConnection_ = false;
  async::CancelToken waits_;  // the wait for the connection, cancelled as this loader goes
  std::chrono::milliseconds reconnectPeriod_ = kReconnectPeriod;
  CreateGuard creates_;
  Observers<Property> observers_;
};

}  // namespace dorvik
