/*
 * Drives the integrations settings screen. The controller loads the settings document, keeps an
 * edited copy holding only the carried-over members plus any keys typed, and saves, clears or
 * tests keys through the gateway's fetch. Loads run through loads_, keyed by the workspace
 * generation, so a switch of workspace drops what was shown and an answer for an older generation
 * is discarded. Saves and clears set busy and send a PATCH; on success they reload the map
 * configuration and then the document before clearing busy. Confirmations go to the model's
 * status, and withdraw removes one only while it is still the text shown.
 */
#include "admin/logic/integrations.h"

#include <utility>

#include "core/api/failure.h"
#include "model/app_model.h"

namespace dorvik::admin {

namespace {

// Members of the document that the edited settings carry over unchanged.
constexpr std::string_view kCopied[] = {"geocoder", "styleId", "isDemo"};
// Key members in the order a save looks at them.
constexpr IntegrationKey kKeys[] = {IntegrationKey::dadata, IntegrationKey::routing, IntegrationKey::map};

const char* const kSaved = "Настройки сохранены.";
const char* const kRoutingWorks = "Ключ маршрутизации 2ГИС работает.";

}  // namespace

// Names each key's member in the document and in request bodies; the empty return covers values
// outside the enumeration.
std::string_view keyMember(IntegrationKey key) {
  switch (key) {
    case IntegrationKey::dadata:
      return "dadataToken";
    case IntegrationKey::routing:
      return "routingKey";
    case IntegrationKey::map:
      return "mapKey";
  }
  return "";
}

// Reads the key's nested object, and the text shows only its "masked" form.
std::string keyStatus(const JSONValue& document, IntegrationKey key) {
  const JSONValue& member = document[keyMember(key)];
  const bool configured = member["configured"].boolValue();
  const std::string masked = member["masked"].string();
  switch (key) {
    case IntegrationKey::dadata:
      return configured ? "Ключ DaData настроен: " + masked : "Ключ DaData не задан";
    case IntegrationKey::routing:
      return configured ? "Маршрутизация: " + masked : "Ключ маршрутизации не задан";
    case IntegrationKey::map:
      return configured ? "Карта: " + masked : "Ключ карты не задан";
  }
  return "";
}

std::string catalogText(std::int64_t count) {
  return "Локальный каталог: " + std::to_string(count) + " адресов. Сохранённые исправления используются первыми.";
}

// Gives no choice when geocoder is absent, not a string, or a code that kGeocoderOptions does not
// list.
std::optional<std::size_t> geocoderChoice(const JSONValue& value) {
  const JSONValue& geocoder = value["geocoder"];
  if (!geocoder.isString()) return std::nullopt;
  for (std::size_t i = 0; i < std::size(kGeocoderOptions); ++i)
    if (geocoder.string() == kGeocoderOptions[i].code) return i;
  return std::nullopt;
}

JSONValue editedSettings(const JSONValue& document) {
  // The edited copy starts with only the carried-over members; key members are absent until typed.
  JSONValue value = JSONValue::object({});
  for (std::string_view member : kCopied) value.set(member, document[member]);
  return value;
}

JSONValue settingsBody(const JSONValue& value) {
  // A non-object value is replaced by an empty object before members are erased.
  JSONValue body = value.isObject() ? value : JSONValue::object({});
  for (IntegrationKey key : kKeys)
    if (body[keyMember(key)].string().empty()) body.erase(keyMember(key));
  return body;
}

JSONValue routingTestBody(const JSONValue& value) {
  const JSONValue& typed = value[keyMember(IntegrationKey::routing)];
  // With no key typed, the test body is an empty object.
  if (typed.string().empty()) return JSONValue::object({});
  return JSONValue::object({{keyMember(IntegrationKey::routing), typed}});
}

JSONValue clearingBody() {
  // Clearing sends null for each key and for styleId, and false for isDemo; geocoder is not part
  // of it.
  return JSONValue::object({{"mapKey", JSONValue()},
                            {"routingKey", JSONValue()},
                            {"dadataToken", JSONValue()},
                            {"styleId", JSONValue()},
                            {"isDemo", false}});
}

IntegrationsGateway integrationsGateway(const std::shared_ptr<AppModel>& model) {
  IntegrationsGateway gateway;
  gateway.admin = modelGateway(model);
  // The status callbacks hold the model weakly, while loadMapConfiguration holds it strongly.
  std::weak_ptr<AppModel> weak = model;
  gateway.setStatus = [weak](std::string text) {
    if (auto m = weak.lock()) m->setStatus(std::move(text));
  };
  gateway.withdrawStatus = [weak](std::string text) {
    auto m = weak.lock();
    // Clears the status only if it still reads this confirmation, so a newer message is not
    // erased.
    if (m && m->status() == text) m->setStatus("");
  };
  gateway.loadMapConfiguration = [model](bool force) { return model->loadMapConfiguration(force); };
  return gateway;
}

std::shared_ptr<IntegrationsController> IntegrationsController::create(IntegrationsGateway gateway) {
  // The controller is always owned by a shared_ptr, which shared_from_this and weak_from_this in
  // the run methods need.
  return std::shared_ptr<IntegrationsController>(new IntegrationsController(std::move(gateway)));
}

IntegrationsController::IntegrationsController(IntegrationsGateway gateway) : gateway_(std::move(gateway)) {}

void IntegrationsController::follow() {
  // After close() resets loads_, nothing reloads.
  if (!loads_) return;
  const std::string generation = gateway_.admin.generation ? gateway_.admin.generation() : std::string();
  // Only a runner whose key differs from the current generation triggers the reset.
  if (loads_->key() && *loads_->key() != generation) {
    // Another workspace (perhaps another depot): nothing of the previous one is shown or sent back, nor confirmed.
    withdraw(kSaved);
    withdraw(kRoutingWorks);
    data_ = JSONValue();
    *value_ = JSONValue();
    setIssue(std::nullopt);
    notify(Change::data);
    notify(Change::value);
  }
  std::weak_ptr<IntegrationsController> weak = weak_from_this();
  // The load task holds the controller weakly, so a released screen ends the load without touching
  // it.
  loads_->run(generation, [weak] { return runLoad(weak); });
}

async::Task<void> IntegrationsController::runLoad(std::weak_ptr<IntegrationsController> screen) {
  AdminGateway gateway;
  std::string generation;
  {
    // The gateway and generation are copied while locked, and the lock is released before
    // awaiting, so the request does not keep the screen alive.
    auto self = screen.lock();
    if (!self) co_return;
    gateway = self->gateway_.admin;
    generation = gateway.generation ? gateway.generation() : std::string();
  }
  std::optional<JSONValue> answer;
  std::exception_ptr failure;
  try {
    // The failure is captured, not propagated, so it is reported only if the screen is still alive
    // and in the same generation.
    answer = co_await gateway.fetch(std::string(kIntegrationsPath), "GET", std::nullopt);
  } catch (...) {
    failure = std::current_exception();
  }
  auto self = screen.lock();
  if (!self) co_return;
  // An answer for an older workspace is no outcome, nor is a cancellation.
  if ((gateway.generation ? gateway.generation() : std::string()) != generation) co_return;
  if (!answer) {
    self->fail(failure);
    co_return;
  }
  self->data_ = std::move(*answer);
  *self->value_ = editedSettings(self->data_);
  self->setIssue(std::nullopt);
  self->notify(Change::data);
  self->notify(Change::value);
}

void IntegrationsController::close() {
  loads_.reset();
  withdraw(kSaved);
  withdraw(kRoutingWorks);
}

void IntegrationsController::chooseGeocoder(std::size_t option) {
  // Options out of range are ignored.
  if (option >= std::size(kGeocoderOptions)) return;
  value_->set("geocoder", kGeocoderOptions[option].code);
  notify(Change::value);
}

void IntegrationsController::setDemoKey(bool on) {
  value_->set("isDemo", on);
  notify(Change::value);
}

bool IntegrationsController::mayWrite() const { return admin::mayWrite(gateway_.admin, PanelPage::integrations); }

bool IntegrationsController::canWrite() const {
  // Requires no save in flight, a server that accepts writes, and permission for the integrations
  // page.
  return !busy_ && gateway_.admin.canWriteServer && gateway_.admin.canWriteServer() && mayWrite();
}

// Tests depend only on being online, not on busy or write permission.
bool IntegrationsController::canTest() const { return !(gateway_.admin.offline && gateway_.admin.offline()); }

void IntegrationsController::save() {
  if (!canWrite()) return;
  setBusy(true);
  // The body is built from the edits as they are now, and the task holds the controller strongly
  // so the save completes.
  async::spawn(runSave(shared_from_this(), settingsBody(*value_), kSaved));
}

void IntegrationsController::clearKeys() {
  if (!canWrite()) return;
  setBusy(true);
  // The empty status means a clear shows no confirmation.
  async::spawn(runSave(shared_from_this(), clearingBody(), ""));
}

async::Task<void> IntegrationsController::runSave(std::shared_ptr<IntegrationsController> self, JSONValue body,
                                                  std::string status) {
  // A new routing key, or none any more: what the key test confirmed no longer holds once this is stored.
  const bool routingChanged = body.contains("routingKey");
  std::exception_ptr failure;
  try {
    async::Task<JSONValue> request =
        self->gateway_.admin.fetch(std::string(kIntegrationsPath), "PATCH", std::move(body));
    co_await std::move(request);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Everything typed stays in the form, and an earlier "saved" no longer reads as this write's outcome; a lost
    // answer may still have stored it.
    self->withdraw(kSaved);
    // Only failures that writeFailureText turns into text raise an issue.
    if (std::optional<std::string> text = writeFailureText(failure, WriteKind::setting))
      self->setIssue(std::move(text));
    self->setBusy(false);
    co_return;
  }
  if (routingChanged) self->withdraw(kRoutingWorks);
  if (!status.empty() && self->gateway_.setStatus) self->gateway_.setStatus(std::move(status));
  // The map takes up the new key and style; then the screen shows what the server holds now.
  if (self->gateway_.loadMapConfiguration) {
    async::Task<void> map = self->gateway_.loadMapConfiguration(true);
    co_await std::move(map);
  }
  // Busy is cleared only after the reload, so canWrite stays false until the form shows the
  // server's current settings.
  co_await runLoad(self);
  self->setBusy(false);
}

void IntegrationsController::testRoutingKey() {
  if (!canTest()) return;
  // Tests are not guarded by busy, so one may overlap a save.
  async::spawn(runTest(shared_from_this(), routingTestBody(*value_)));
}

async::Task<void> IntegrationsController::runTest(std::shared_ptr<IntegrationsController> self, JSONValue body) {
  std::exception_ptr failure;
  try {
    async::Task<JSONValue> request = self->gateway_.admin.fetch(std::string(kRoutingTestPath), "POST", std::move(body));
    co_await std::move(request);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A failed test withdraws an earlier confirmation so it no longer reads as current.
    self->withdraw(kRoutingWorks);
    self->fail(failure);
  } else if (self->gateway_.setStatus) {
    self->gateway_.setStatus(kRoutingWorks);
  }
}

void IntegrationsController::fail(std::exception_ptr failure) {
  // Failures that failureText maps to no text raise no issue.
  if (std::optional<std::string> text = failureText(failure)) setIssue(std::move(text));
}

void IntegrationsController::withdraw(const char* confirmation) {
  if (gateway_.withdrawStatus) gateway_.withdrawStatus(confirmation);
}

void IntegrationsController::setIssue(std::optional<std::string> text) {
  // Listeners are notified only on a real change.
  if (issue_ == text) return;
  issue_ = std::move(text);
  notify(Change::issue);
}

void IntegrationsController::setBusy(bool on) {
  if (busy_ == on) return;
  busy_ = on;
  notify(Change::busy);
}

}  // namespace dorvik::admin
