// The superadmin's staff pages in the main window against the stand-in server: the accounts of the first company
// (build/screens/admin-staff.png), a new account typed into the editor and saved with Return
// (admin-staff-editor.png), a password set through the password sheet (admin-password-reset.png) and the depots page
// (admin-depots.png, admin-depots-dark.png, and a depot in its editor: admin-depot-editor.png), whose buttons but
// "Обновить" go off with the connection.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>

#include "admin/staff_view.h"
#include "core/async/task.h"
#include "support/async_helpers.h"
#include "support/fake_staff.h"
#include "support/window_fixture.h"
#include "support/workspace_helpers.h"

using namespace dorvik;
using namespace dorvik::testing;
using namespace std::chrono_literals;
using admin::StaffView;

namespace {

// Unlike the integrations fixture, this one signs nobody in during SetUp, so each test sets the
// API, the user and the cache itself before openMainWindow.
class StaffWindow : public WindowFixture<> {
 protected:
  // Switches the page, then waits until the view has a company, has finished loading and holds a
  // non-null value. When the page shows no StaffView it records a failure and returns null, so
  // callers must ASSERT on the result.
  StaffView* show(PanelPage page) {
    model->setPage(page);
    spin();
    auto* view = widgetOf<StaffView>(root());
    EXPECT_NE(view, nullptr) << rawValue(page);
    // Returning here keeps the wait below from dereferencing a null view.
    if (!view) return nullptr;
    EXPECT_TRUE(spinUntil([&] {
      return !view->screen()->company().empty() && !view->screen()->state()->loading() &&
             !view->screen()->state()->value().isNull();
    }));
    // One more pass after the wait lets work queued by the loaded value run before callers inspect
    // the widgets.
    spin();
    return view;
  }
  // The two entries on the password sheet are told apart only by their placeholder. g_object_get
  // hands back an allocated copy that is freed here, and an entry with no placeholder never
  // matches.
  GtkWidget* passwordEntry(GtkWidget* within, const std::string& placeholder) {
    return findWidget(within, [&](GtkWidget* w) {
      if (!GTK_IS_PASSWORD_ENTRY(w)) return false;
      gchar* text = nullptr;
      g_object_get(w, "placeholder-text", &text, nullptr);
      const bool same = text && placeholder == text;
      g_free(text);
      return same;
    });
  }
};

}  // namespace

// The account, password and depot steps share one window and build on each other: the third row
// exists only because the earlier save succeeded.
TEST_F(StaffWindow, TheSuperadminAddsAnAccountSetsItsPasswordAndSeesTheDepots) {
  StandInServer server;
  StaffDesk desk(server);
  // The second company's name is long on purpose, to check that the picker clips it.
  desk.companies() = JSONValue::decode(R"([{"id": "c-1", "name": "ООО «Альфа доставка»"},
      {"id": "c2", "name": "Бета — компания с очень длинным названием, которое не помещается в поле выбора целиком"}])");
  desk.depots() = JSONValue::decode(R"([
      {"id": "d-1", "companyId": "c-1", "name": "Север", "address": "Москва, Дмитровское шоссе, 100, строение 2, вход со стороны двора, третий подъезд от угла", "windowFrom": "08:00", "windowTo": "20:00"},
      {"id": "d-2", "companyId": "c-1", "name": "Юг", "address": "Москва, Варшавское шоссе, 1", "windowFrom": "09:00", "windowTo": "21:00"}])");
  desk.people() = JSONValue::decode(R"([
      {"id": "p-1", "companyId": "c-1", "fullName": "Ольга Смирнова", "login": "smirnova", "phone": "+7 900 111-22-33", "role": "owner"},
      {"id": "p-2", "companyId": "c-1", "fullName": "Иван Курьеров", "login": "ivan", "phone": "+7 900 444-55-66", "role": "courier"}])");
  // The API and user are set before the window opens so that the first page already sees a
  // superadmin.
  model->setApi(desk.signIn("superadmin"));
  model->setUser(StaffDesk::user("superadmin"));
  model->setCache(freshCache());
  openMainWindow();

  StaffView* people = show(PanelPage::people);
  ASSERT_NE(people, nullptr);
  // Both people belong to c-1, the company shown first.
  EXPECT_EQ(people->table().rows().size(), 2u);
  EXPECT_NE(findLabel(root(), "owner"), nullptr) << "a code without a word of its own is shown as it is";
  EXPECT_NE(findLabel(root(), "Курьер"), nullptr);
  savePNG(root(), "admin-staff");

  // The picker cuts a long name instead of growing with it; "Выберите компанию" disables the actions.
  Gtk::DropDown& picker = people->companyPicker();
  // Position 0 is the "Выберите компанию" entry, so 1 is c-1 and 2 is c2, whose long name is at(1)
  // in the list.
  picker.set_selected(2);
  spin();
  GtkWidget* longName = findLabel(GTK_WIDGET(picker.gobj()), desk.companies().at(1)["name"].string());
  ASSERT_NE(longName, nullptr);
  int natural = 0;
  // Clipping is judged by comparing the label's allocated width with the natural width it asks
  // for.
  gtk_widget_measure(longName, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr, nullptr);
  EXPECT_LT(gtk_widget_get_width(longName), natural) << "the name is cut in the button";
  picker.set_selected(0);
  spin();
  EXPECT_FALSE(gtk_widget_is_sensitive(findButton(root(), "Добавить")));
  EXPECT_FALSE(gtk_widget_is_sensitive(findButton(root(), "Обновить")));
  // Choosing c-1 again reloads its two accounts, which the editor below needs before it opens.
  picker.set_selected(1);
  ASSERT_TRUE(spinUntil([&] { return people->table().rows().size() == 2; }));

  ASSERT_TRUE(clickButton(root(), "Добавить"));
  ASSERT_TRUE(spinUntil([&] { return people->editorSheet() != nullptr; }));
  GtkWidget* sheet = GTK_WIDGET(people->editorSheet()->gobj());
  // The depot "Юг" appearing shows that the editor has loaded c-1's depots, so the switch below
  // exists.
  ASSERT_TRUE(spinUntil([&] { return findLabel(sheet, "Юг") != nullptr; }));
  for (const auto& [row, text] : {std::pair{"Имя", "Пётр Петров"}, std::pair{"Логин", "petrov"},
                                  std::pair{"Телефон", "+7 900 000-00-01"}})
    gtk_editable_set_text(GTK_EDITABLE(entryRow(sheet, row)), text);
  GtkWidget* password = entryRow(sheet, "Пароль от 8 знаков");
  ASSERT_NE(password, nullptr);
  gtk_editable_set_text(GTK_EDITABLE(password), "пароль-петрова");
  // Return before a depot is ticked: the combined message, nothing sent.
  ASSERT_TRUE(pressReturnIn(password));
  spin();
  EXPECT_NE(findLabel(sheet, "Укажите пароль от 8 знаков и хотя бы один склад."), nullptr);
  EXPECT_EQ(server.hits("POST", "/staff/people"), 0u);
  // The first switch in the sheet is taken as the depot tick; without it the first Return fails.
  GtkWidget* toggle = findWidget(sheet, [](GtkWidget* w) { return GTK_IS_SWITCH(w); });
  ASSERT_NE(toggle, nullptr);
  gtk_switch_set_active(GTK_SWITCH(toggle), TRUE);
  spin();
  savePNG(sheet, "admin-staff-editor");
  ASSERT_TRUE(pressReturnIn(password));
  // The sheet closing is the sign that the POST went through; the table then grows from 2 rows to
  // 3.
  ASSERT_TRUE(spinUntil([&] { return people->editorSheet() == nullptr; }));
  EXPECT_EQ(server.hits("POST", "/staff/people"), 1u);
  ASSERT_TRUE(spinUntil([&] { return people->table().rows().size() == 3; }));
  spin();

  // The password sheet: disabled, saying why, until both entries agree; then Return saves.
  GtkWidget* table = GTK_WIDGET(people->table().gobj());
  // The first "Задать новый" in the table belongs to p-1, as the sheet's title confirms.
  ASSERT_TRUE(clickButton(table, "Задать новый"));
  ASSERT_TRUE(spinUntil([&] { return people->passwordSheet() != nullptr; }));
  GtkWidget* passwordSheet = GTK_WIDGET(people->passwordSheet()->gobj());
  spin();
  EXPECT_NE(findLabel(passwordSheet, "Новый пароль · Ольга Смирнова"), nullptr);
  GtkWidget* first = passwordEntry(passwordSheet, "Новый пароль");
  GtkWidget* second = passwordEntry(passwordSheet, "Повторите пароль");
  ASSERT_TRUE(first && second);
  gtk_editable_set_text(GTK_EDITABLE(first), "новый пароль 2026");
  // The repeat drops the final "6", so the pair differs by a single character.
  gtk_editable_set_text(GTK_EDITABLE(second), "новый пароль 202");
  spin();
  EXPECT_FALSE(gtk_widget_is_sensitive(findButton(passwordSheet, "Сохранить")));
  EXPECT_NE(findLabel(passwordSheet, "Пароли не совпадают."), nullptr) << "the reason stands under the entries";
  gtk_editable_set_text(GTK_EDITABLE(second), "новый пароль 2026");
  spin();
  EXPECT_TRUE(gtk_widget_is_sensitive(findButton(passwordSheet, "Сохранить")));
  savePNG(passwordSheet, "admin-password-reset");
  ASSERT_TRUE(pressReturnIn(second));
  ASSERT_TRUE(spinUntil([&] { return people->passwordSheet() == nullptr; }));
  EXPECT_EQ(desk.password("p-1"), "новый пароль 2026");
  // Escape closes the sheet and sends nothing.
  ASSERT_TRUE(clickButton(table, "Задать новый"));
  ASSERT_TRUE(spinUntil([&] { return people->passwordSheet() != nullptr; }));
  spin();
  EXPECT_TRUE(pressKey(GTK_WIDGET(people->passwordSheet()->gobj()), GDK_KEY_Escape));
  ASSERT_TRUE(spinUntil([&] { return people->passwordSheet() == nullptr; }));
  // The count stays at 1, from the Return save only; Escape added nothing.
  EXPECT_EQ(server.hits("POST", "/staff/people/p-1/password"), 1u);

  // The same StaffView type serves the depots page, so the same readiness wait applies.
  StaffView* depots = show(PanelPage::depotsAdmin);
  ASSERT_NE(depots, nullptr);
  EXPECT_EQ(depots->table().rows().size(), 2u);
  savePNG(root(), "admin-depots");
  context_.defaults->setString("appearance", "dark");
  spin();
  savePNG(root(), "admin-depots-dark");
  // Light appearance is restored before the depot editor is photographed.
  context_.defaults->setString("appearance", "light");

  // A depot opens in its editor with the stored values; Escape closes it and sends nothing.
  ASSERT_TRUE(clickButton(root(), "Изменить"));
  ASSERT_TRUE(spinUntil([&] { return depots->editorSheet() != nullptr; }));
  GtkWidget* depotSheet = GTK_WIDGET(depots->editorSheet()->gobj());
  // The wait is a timed spin, not a single pass, before the fields are read and the sheet is
  // saved.
  spin(200ms);
  // The first "Изменить" opens d-1, so its stored name and opening time fill the editor.
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entryRow(depotSheet, "Название"))), "Север");
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entryRow(depotSheet, "Открытие, ЧЧ:ММ"))), "08:00");
  savePNG(depotSheet, "admin-depot-editor");
  EXPECT_TRUE(pressKey(depotSheet, GDK_KEY_Escape));
  ASSERT_TRUE(spinUntil([&] { return depots->editorSheet() == nullptr; }));
  // Closing with Escape must not PATCH the depot it showed.
  EXPECT_EQ(server.hits("PATCH", "/staff/depots/d-1"), 0u);

  // Offline: only "Обновить" stays available, the rows' buttons included.
  model->setOffline(true);
  spin();
  EXPECT_FALSE(gtk_widget_is_sensitive(findButton(root(), "Изменить")));
  EXPECT_FALSE(gtk_widget_is_sensitive(findButton(root(), "Добавить")));
  EXPECT_TRUE(gtk_widget_is_sensitive(findButton(root(), "Обновить")));
  // No alert was raised at any point in the run.
  EXPECT_EQ(window_->alert(), nullptr);
}
