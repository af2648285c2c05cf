// On «Курьеры» and «Библиотека»: a save whose answer is lost, the editor closed, a deletion whose answer is lost too,
// then other pages: under the address sanitizer nothing of the page is used after it was freed.
#include <gtest/gtest.h>

#include "admin/data_screen_view.h"
#include "admin/record_editor_view.h"
#include "core/engine/planner_engine.h"
#include "support/async_helpers.h"
#include "support/fake_admin.h"
#include "support/window_fixture.h"
#include "support/workspace_helpers.h"

using namespace dorvik;
using namespace dorvik::testing;
using namespace std::chrono_literals;
using admin::DataScreenView;
using admin::RecordEditorView;

class LostAnswers : public WindowFixture<> {};

TEST_F(LostAnswers, ASaveAndADeletionLostThenAnotherPageFreeNothingInUse) {
  model->setEngine(async::runBlocking(PlannerEngine::create()));
  StandInServer server;
  AdminDesk desk(server);
  desk.list("couriers") = JSONValue::decode(R"([{"id": "k1", "fullName": "Пётр", "login": "petr", "phone": "+7 900"},
      {"id": "k2", "fullName": "Анна", "login": "anna", "phone": "+7 901"}])");
  desk.list("clients") = JSONValue::decode(R"([{"id": "c1", "name": "Булочная"}, {"id": "c2", "name": "Кофейня"}])");
  model->setApi(desk.signIn("admin"));
  model->setUser(AdminDesk::user("admin"));
  model->setCache(freshCache());
  openMainWindow();
  for (PanelPage page : {PanelPage::vehicles, PanelPage::clients}) {
    SCOPED_TRACE(rawValue(page));
    model->setPage(page);
    spin();
    DataScreenView* shown = widgetOf<DataScreenView>(root());
    ASSERT_NE(shown, nullptr);
    admin::DataScreenController* screen = shown->controller().get();
    // A short reconnect period lets the lost answers turn into a retry or a return online quickly
    // enough for the waits below.
    screen->setReconnectPeriod(50ms);
    ASSERT_TRUE(spinUntil([&] { return screen->rows().size() == 2; }));
    // The first row's endpoint path, used to count the PATCH and DELETE requests that reach the
    // server for that row.
    const std::string path = screen->configuration().endpoint + "/" + screen->rows()[0].id();
    const auto editor = [&] {
      // Returns null whenever no editor sheet is open, so the waits below can poll it.
      Sheet* sheet = shown->editorSheet();
      return sheet ? widgetOf<RecordEditorView>(GTK_WIDGET(sheet->gobj())) : nullptr;
    };
    const auto editFirst = [&] {
      screen->edit({screen->rowKey(screen->rows()[0])});
      return spinUntil([&] { return editor() != nullptr; });
    };
    ASSERT_TRUE(editFirst());
    // The next PATCH gets no answer; the wait then needs both the single hit and the editor no
    // longer saving before Cancel is pressed.
    server.loseNextAnswer("PATCH");
    click(GTK_WIDGET(shown->editorSheet()->gobj()), "Сохранить");
    ASSERT_TRUE(spinUntil([&] { return server.hits("PATCH", path) == 1 && !editor()->controller()->saving(); }));
    click(GTK_WIDGET(shown->editorSheet()->gobj()), "Отмена");
    ASSERT_TRUE(spinUntil([&] { return shown->editorSheet() == nullptr; }));

    ASSERT_TRUE(editFirst());
    server.loseNextAnswer("DELETE");
    editor()->controller()->remove();
    // The deletion counts as done only once the sheet has gone, the model is online again and one
    // of the two rows is left.
    ASSERT_TRUE(spinUntil([&] { return !shown->editorSheet() && !model->offline() && screen->rows().size() == 1; }));
    EXPECT_EQ(server.hits("DELETE", path), 1u);
  }
  // Showing two other pages takes the data screen down; half a second on each lets any late
  // callbacks run against the freed page.
  for (PanelPage page : {PanelPage::zones, PanelPage::documents}) {
    model->setPage(page);
    spin(500ms);
  }
  // The last page shown, documents, is again a data screen view.
  EXPECT_NE(widgetOf<DataScreenView>(root()), nullptr);
}
