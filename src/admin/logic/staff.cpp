/*
 * Builds the request paths, answer readers and save checks of the superadmin's staff pages, and
 * drives their three controllers. The free functions turn a page and a company into list and write
 * paths, turn answers into rows and picker options, and turn a form's working copy into a checked
 * request body. StaffScreen loads the company list, keyed by the gateway's generation, and the
 * chosen company's list, keyed by the company. The company list's answer picks the first company
 * when none is chosen, and that choice starts the list load. StaffEditor and PasswordReset each
 * write through a ScreenData of their own and report results as Change notifications. Their save
 * runs hold the controller shared, so a write can finish after its sheet has closed.
 */
#include "admin/logic/staff.h"

#include <cmath>

#include "core/api/path_encoding.h"
#include "core/base/errors.h"
#include "core/base/text.h"

namespace dorvik::admin {

namespace {

using Kind = FieldSpec::Kind;

const char* const kCompaniesPath = "/staff/companies";

// Only depotsAdmin counts as the depot page; every other page, people included, gets the people
// path, rows and fields from the helpers below.
bool isDepots(PanelPage page) { return page == PanelPage::depotsAdmin; }

std::string staffBase(PanelPage page) { return isDepots(page) ? "/staff/depots" : "/staff/people"; }

}  // namespace

// ---- Rules without state

std::string staffListPath(PanelPage page, std::string_view company) {
  // The company goes through encodeID, so an id with reserved characters stays a single query
  // value.
  return staffBase(page) + "?companyId=" + encodeID(company);
}

std::vector<Record> staffRows(PanelPage page, const JSONValue& answer) {
  // The answer key follows the same page test as the path, so a depots answer is read under
  // "depots" and any other under "people".
  return JSONValue::records(answer[isDepots(page) ? "depots" : "people"].array());
}

std::vector<CompanyOption> companyOptions(const JSONValue& companiesAnswer) {
  // The placeholder comes first with an empty id, so choosing position 0 hands back the same empty
  // company that StaffScreen treats as no choice.
  std::vector<CompanyOption> options{{"Выберите компанию", ""}};
  for (const Record& company : JSONValue::records(companiesAnswer["companies"].array()))
    options.push_back({company.value["name"].string(), company.id()});
  return options;
}

std::string firstCompany(const JSONValue& companiesAnswer) {
  const JSONArray& companies = companiesAnswer["companies"].array();
  // On an empty list this returns an empty id, and loadCompanies then calls setCompany with it.
  // That call equals the still-empty company_, so it returns early and no list load starts.
  return companies.empty() ? std::string() : companies.front()["id"].string();
}

const std::vector<FieldSpec>& staffFields(PanelPage page) {
  // Both tables are function statics built once, so the reference handed out stays valid for the
  // program's life.
  static const std::vector<FieldSpec> people{{"fullName", "Имя", Kind::text, true},
                                             {"login", "Логин", Kind::text, true},
                                             {"phone", "Телефон", Kind::text, true},
                                             {"password", "Пароль от 8 знаков", Kind::secret, true}};
  static const std::vector<FieldSpec> depots{{"name", "Название", Kind::text, true},
                                             {"address", "Адрес", Kind::text, false},
                                             {"lat", "Широта", Kind::number, false},
                                             {"lon", "Долгота", Kind::number, false},
                                             {"windowFrom", "Открытие, ЧЧ:ММ", Kind::text, false},
                                             {"windowTo", "Закрытие, ЧЧ:ММ", Kind::text, false}};
  return isDepots(page) ? depots : people;
}

std::optional<std::size_t> staffRoleChoice(const JSONValue& value) {
  const std::string role = value["role"].string();
  // The role's position in kStaffRoles is matched by value; for example, "owner" gives 1 and
  // "courier" gives 2.
  for (std::size_t i = 0; i < std::size(kStaffRoles); ++i)
    if (role == kStaffRoles[i].value) return i;
  return std::nullopt;
}

JSONValue staffStartObject() {
  return JSONValue::object({{"role", "logist"}, {"windowFrom", "08:00"}, {"windowTo", "20:00"}});
}

JSONValue staffBody(PanelPage page, const JSONValue& value, std::string_view company,
                    const std::set<std::string>& selected) {
  // The form's generic checks run first, so a page-specific check is reached only once every field
  // passed them. companyId is then taken from the argument rather than from the form.
  JSONValue body = validated(value, staffFields(page), false);
  body.set("companyId", std::string(company));
  if (!isDepots(page)) {
    if (hasBlank(body["login"].stringView())) throw FieldError("login", kLoginBlank);
    // Length is counted in characters by characterCount, not bytes. A short password and an empty
    // depot selection share one message, so either one alone fails the save.
    if (characterCount(body["password"].stringView()) < 8 || selected.empty()) throw DorvikError(kPasswordOrDepot);
    // The role is copied from the raw working copy, since no people field carries it through
    // validated.
    body.set("role", value["role"]);
    JSONArray depots;
    for (const std::string& id : selected) depots.emplace_back(id);  // a set is in byte (code point) order
    body.set("depots", JSONValue(std::move(depots)));
    return body;
  }
  const JSONValue& lat = body["lat"];
  const JSONValue& lon = body["lon"];
  // A depot gives both coordinates or neither. For example, lat 55 with no lon fails, lat 91
  // fails, and lat -90 with lon 180 passes. doubleValue is dereferenced only after isNumber.
  if (lat.isNull() != lon.isNull()) throw DorvikError(kBothCoordinates);
  if (lat.isNumber() && std::fabs(*lat.doubleValue()) > 90) throw DorvikError(kBothCoordinates);
  if (lon.isNumber() && std::fabs(*lon.doubleValue()) > 180) throw DorvikError(kBothCoordinates);
  // An empty opening time is allowed. A non-empty one must pass isClockTime, and the error names
  // that field so the form can show it beside the entry.
  for (const char* key : {"windowFrom", "windowTo"})
    if (const std::string_view time = body[key].stringView(); !time.empty() && !isClockTime(time))
      throw FieldError(key, kClockFormat);
  return body;
}

std::string staffWritePath(PanelPage page, const JSONValue& record) {
  // A null record means a new one, which goes to the bare base; an existing one adds "/" and its
  // encoded id.
  if (record.isNull()) return staffBase(page);
  return staffBase(page) + "/" + encodeID(record["id"].string());
}

bool passwordAcceptable(std::string_view password, std::string_view repeated) {
  const std::size_t count = characterCount(password);
  // Both bounds are inclusive, so 8 and 200 characters pass. Seven matching characters still fail,
  // and equality uses canonicallyEqual rather than a byte comparison.
  return count >= 8 && count <= 200 && canonicallyEqual(password, repeated);
}

std::optional<std::string> passwordProblem(std::string_view password, std::string_view repeated) {
  // Nothing typed gives no message, so an untouched sheet shows none. Length is checked before the
  // repeat, so a 5-character password with an empty repeat reports the length first.
  if (password.empty() && repeated.empty()) return std::nullopt;
  const std::size_t count = characterCount(password);
  if (count < 8) return "Пароль должен быть не короче 8 знаков.";
  if (count > 200) return "Пароль должен быть не длиннее 200 знаков.";
  if (repeated.empty()) return "Повторите пароль во втором поле.";
  if (!canonicallyEqual(password, repeated)) return "Пароли не совпадают.";
  return std::nullopt;
}

std::string passwordPath(const Record& person) { return "/staff/people/" + encodeID(person.id()) + "/password"; }

// ---- The list screen

std::shared_ptr<StaffScreen> StaffScreen::create(PanelPage page, AdminGateway gateway) {
  // The constructor is private, so create uses new rather than make_shared.
  auto screen = std::shared_ptr<StaffScreen>(new StaffScreen(page, std::move(gateway)));
  std::weak_ptr<StaffScreen> weak = screen;
  // The observers capture a weak pointer, so the connections stored on the screen do not keep it
  // alive. A value change becomes rows, and every other property becomes state.
  screen->stateConnection_ = screen->state_->observe([weak](ScreenData::Property property) {
    if (auto self = weak.lock()) self->notify(property == ScreenData::Property::value ? Change::rows : Change::state);
  });
  screen->companiesConnection_ = screen->companies_->observe([weak](ScreenData::Property) {
    if (auto self = weak.lock()) self->notify(Change::companies);
  });
  return screen;
}

StaffScreen::StaffScreen(PanelPage page, AdminGateway gateway) : page_(page), gateway_(std::move(gateway)) {}

void StaffScreen::follow() {
  std::weak_ptr<StaffScreen> weak = weak_from_this();
  // The company list runs keyed by the gateway's generation, and the company's list by the company
  // itself.
  companiesTask_.run(gateway_.generation(), [weak] { return loadCompanies(weak); });
  followCompany();
}

void StaffScreen::setCompany(std::string company) {
  // Choosing the company already shown returns early, with no notification and no reload.
  if (company == company_) return;
  company_ = std::move(company);
  notify(Change::company);
  followCompany();
}

void StaffScreen::followCompany() {
  std::weak_ptr<StaffScreen> weak = weak_from_this();
  listTask_.run(company_, [weak] { return loadList(weak); });
}

async::Task<void> StaffScreen::loadCompanies(std::weak_ptr<StaffScreen> screen) {
  std::shared_ptr<ScreenData> companies;
  ScreenSource source;
  // The shared data and the source are taken while the screen is locked. The screen is then
  // released before awaiting, so the load does not keep it alive.
  if (auto self = screen.lock()) {
    companies = self->companies_;
    source = screenSource(self->gateway_);
  } else {
    co_return;
  }
  co_await companies->load(kCompaniesPath, source);
  // A cancelled run stops here. Otherwise the screen is relocked, and a company is picked only if
  // none was chosen while loading; setCompany then starts the list load.
  if ((co_await async::currentToken()).isCancelled()) co_return;
  auto self = screen.lock();
  if (self && self->company_.empty()) self->setCompany(firstCompany(companies->value()));
}

async::Task<void> StaffScreen::loadList(std::weak_ptr<StaffScreen> screen) {
  // The old rows are emptied before the load, so the previous company's list never shows under the
  // new one.
  if (auto self = screen.lock()) self->state_->setValue(JSONValue());
  co_await reload(screen);
}

// Refresh spawns reload directly, not through listTask_, so it keeps the shown rows while loading.
void StaffScreen::refresh() { async::spawn(reload(weak_from_this())); }

async::Task<void> StaffScreen::reload(std::weak_ptr<StaffScreen> screen) {
  std::shared_ptr<ScreenData> state;
  std::string path;
  ScreenSource source;
  if (auto self = screen.lock()) {
    // With no company chosen there is no path to load, so nothing is requested.
    if (self->company_.empty()) co_return;
    state = self->state_;
    path = self->path();
    source = screenSource(self->gateway_);
  } else {
    co_return;
  }
  co_await state->load(std::move(path), std::move(source));
}

void StaffScreen::add() {
  // Each opener refuses silently when its guard fails, so a view may call it unconditionally.
  if (!canAdd()) return;
  adding_ = true;
  notify(Change::sheets);
}

void StaffScreen::edit(const Record& depot) {
  if (!canWrite()) return;
  editing_ = depot;
  notify(Change::sheets);
}

void StaffScreen::resetPassword(const Record& person) {
  if (!canWrite()) return;
  passwordFor_ = person;
  notify(Change::sheets);
}

void StaffScreen::closeAdding() {
  adding_ = false;
  notify(Change::sheets);
}

void StaffScreen::closeEditing() {
  editing_.reset();
  notify(Change::sheets);
}

void StaffScreen::closePassword() {
  passwordFor_.reset();
  notify(Change::sheets);
}

// ---- The editor

std::shared_ptr<StaffEditor> StaffEditor::create(PanelPage page, std::string company, JSONValue record,
                                                 Refresh refresh, AdminGateway gateway) {
  auto editor = std::shared_ptr<StaffEditor>(
      new StaffEditor(page, std::move(company), std::move(record), std::move(refresh), std::move(gateway)));
  std::weak_ptr<StaffEditor> weak = editor;
  // Only saving and issue changes are forwarded: an issue becomes Change::issue and saving becomes
  // Change::busy.
  editor->stateConnection_ = editor->state_->observe([weak](ScreenData::Property property) {
    if (property != ScreenData::Property::saving && property != ScreenData::Property::issue) return;
    if (auto self = weak.lock()) self->notify(property == ScreenData::Property::issue ? Change::issue : Change::busy);
  });
  // Only a new depot list value is forwarded, as Change::depots.
  editor->depotsConnection_ = editor->depots_->observe([weak](ScreenData::Property property) {
    if (property != ScreenData::Property::value) return;
    if (auto self = weak.lock()) self->notify(Change::depots);
  });
  return editor;
}

StaffEditor::StaffEditor(PanelPage page, std::string company, JSONValue record, Refresh refresh,
                         AdminGateway gateway)
    : page_(page),
      company_(std::move(company)),
      record_(std::move(record)),
      refresh_(std::move(refresh)),
      gateway_(std::move(gateway)) {}

void StaffEditor::prepare() {
  *value_ = record_.isNull() ? staffStartObject() : record_;
  // Only the people editor needs depots to pick from. It loads them with the depotsAdmin list path
  // of the same company.
  if (page_ == PanelPage::people)
    async::spawn(depots_->load(staffListPath(PanelPage::depotsAdmin, company_), screenSource(gateway_)));
}

void StaffEditor::chooseRole(std::size_t option) {
  // An option past the role table is ignored and leaves the role unchanged.
  if (option < std::size(kStaffRoles)) value_->set("role", kStaffRoles[option].value);
}

std::vector<Record> StaffEditor::depotRows() const { return staffRows(PanelPage::depotsAdmin, depots_->value()); }

void StaffEditor::setDepot(const std::string& id, bool on) {
  // insert(...).second and erase(...) > 0 are true only for a real change, so repeating a choice
  // sends no notification.
  const bool changed = on ? selected_.insert(id).second : selected_.erase(id) > 0;
  if (changed) notify(Change::selected);
}

bool StaffEditor::footerBusy() const {
  // The footer is busy while saving, and also when the gateway has no canWriteServer or it answers
  // false.
  return state_->saving() || !(gateway_.canWriteServer && gateway_.canWriteServer());
}

void StaffEditor::save() {
  JSONValue body;
  try {
    // FieldError is caught first, so its field is kept as well as its message. fieldIssue() shows
    // the field only while the state's issue still equals that message.
    body = staffBody(page_, *value_, company_, selected_);
  } catch (const FieldError& error) {
    fieldIssue_ = error.issue();
    state_->setIssue(error.message());
    return;
  } catch (const DorvikError& error) {
    state_->setIssue(error.message());
    return;
  }
  // A null record creates with POST; an existing one is changed with PATCH.
  const std::string method = record_.isNull() ? "POST" : "PATCH";
  // shared_from_this keeps the editor alive until the write and refresh finish.
  async::spawn(runSave(shared_from_this(), staffWritePath(page_, record_), method, std::move(body)));
}

async::Task<void> StaffEditor::runSave(std::shared_ptr<StaffEditor> self, std::string path, std::string method,
                                       JSONValue body) {
  // A new account is looked for among the company's people before it goes out again after a lost answer. Logins are
  // the server's own key: an account with this login and these details listed then is the one sent.
  std::optional<Listing> listing;
  if (self->page_ == PanelPage::people && method == "POST") {
    auto rows = [](const JSONValue& answer) {
      JSONArray people;
      for (const Record& row : staffRows(PanelPage::people, answer)) people.push_back(row.value);
      return people;
    };
    // The listing takes body here, before the write below moves body out.
    listing = Listing{staffListPath(PanelPage::people, self->company_), std::move(rows), JSONArray(), body};
  }
  const bool written =
      co_await self->state_->write(std::move(path), std::move(method), std::move(body), screenSource(self->gateway_),
                                   WriteKind::record, rereadBy(self->refresh_), std::move(listing));
  // After a failed write the sheet stays open. After a successful one, the list refresh is awaited
  // first and the sheet is dismissed last.
  if (!written) co_return;
  if (self->refresh_) co_await self->refresh_();
  self->notify(Change::dismissed);
}

// ---- The password sheet

std::shared_ptr<PasswordReset> PasswordReset::create(Record person, AdminGateway gateway) {
  auto reset = std::shared_ptr<PasswordReset>(new PasswordReset(std::move(person), std::move(gateway)));
  std::weak_ptr<PasswordReset> weak = reset;
  // Only saving is forwarded, since canSave depends on it.
  reset->stateConnection_ = reset->state_->observe([weak](ScreenData::Property property) {
    if (property != ScreenData::Property::saving) return;
    if (auto self = weak.lock()) self->notify(Change::busy);
  });
  return reset;
}

PasswordReset::PasswordReset(Record person, AdminGateway gateway)
    : person_(std::move(person)), gateway_(std::move(gateway)) {}

void PasswordReset::setPassword(std::string text) {
  password_ = std::move(text);
  // Each keystroke reports busy so the view rechecks canSave and problem.
  notify(Change::busy);
}

void PasswordReset::setRepeated(std::string text) {
  repeated_ = std::move(text);
  notify(Change::busy);
}

bool PasswordReset::canSave() const {
  return !state_->saving() && passwordAcceptable(password_, repeated_) && gateway_.canWriteServer &&
         gateway_.canWriteServer();
}

void PasswordReset::save() {
  if (!canSave()) return;
  // canSave is checked again here, so a click while saving or with unacceptable entries sends
  // nothing.
  async::spawn(runSave(shared_from_this(), JSONValue::object({{"password", password_}})));
}

async::Task<void> PasswordReset::runSave(std::shared_ptr<PasswordReset> self, JSONValue body) {
  const bool written = co_await self->state_->write(passwordPath(self->person_), "POST", std::move(body),
                                                    screenSource(self->gateway_), WriteKind::setting);
  if (!written) co_return;
  // The typed password is dropped from the sheet once the write succeeds. Change::cleared is sent
  // before dismissed so the entries empty first.
  self->password_.clear();
  self->repeated_.clear();
  self->notify(Change::cleared);
  self->notify(Change::dismissed);
}

}  // namespace dorvik::admin
