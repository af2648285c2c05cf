// The period reports page over the real model against the stand-in server: ten days of routes reported, each
// slice shown with its chart in light and dark style (PNGs in build/screens/), a period refused, and a problem
// row opening its route's sheet while a courier row opens nothing.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>

#include "core/async/task.h"
#include "core/base/dorvik_date.h"
#include "monitoring/reports_view.h"
#include "support/async_helpers.h"
#include "support/fake_monitoring.h"
#include "support/fake_reports.h"
#include "support/stand_in_server.h"
#include "support/window_fixture.h"
#include "support/workspace_helpers.h"

using namespace dorvik;
using namespace dorvik::testing;
using namespace std::chrono_literals;
using monitoring::ReportsView;

namespace {

// Builds one finished route for day n with n % 4 + 2 points, so from 2 to 5. For example, n = 3
// gives 5 points, and its first point fails because 3 is divisible by 3.
JSONValue dayRoute(int n) {
  JSONArray points;
  for (int p = 1; p <= n % 4 + 2; ++p) {
    // Only the first point of a route whose n is divisible by 3 fails. Over d = 0..9 that is days
    // 0, 3, 6 and 9, which gives the exceptions slice its problem rows.
    const bool failed = p == 1 && n % 3 == 0;
    points.push_back(JSONValue::object(
        {{"pointId", "P" + std::to_string(n) + "-" + std::to_string(p)},
         {"address", "Москва, Мясницкая улица, " + std::to_string(p)},
         {"status", failed ? "failed" : "delivered"},
         {"orders",
          JSONValue::array({JSONValue::object({{"orderId", "A" + std::to_string(n * 10 + p)},
                                               {"status", failed ? "failed" : "delivered"},
                                               {"reason", failed ? JSONValue("client_absent") : JSONValue()}})})}}));
  }
  // The courier name follows the parity of n, so the ten days name exactly two couriers. The
  // courier slice's two rows rely on this.
  return JSONValue::object({{"routeId", "R-" + std::to_string(n)},
                            {"externalRouteId", "Юг-" + std::to_string(n)},
                            {"status", "finished"},
                            {"plannedKm", 20.5},
                            {"courier", JSONValue::object({{"name", n % 2 ? "Тарен" : "Олег Смирнов"}})},
                            {"points", JSONValue(std::move(points))}});
}

class ReportsWindow : public WindowFixture<Gtk::Window> {};

}  // namespace

TEST_F(ReportsWindow, TenDaysInEverySliceAPeriodRefusedAndAProblemRowOpened) {
  StandInServer server;
  MonitoringDesk routes(server);
  ReportsDesk reports(server, routes);
  // Seeds 2026-09-13 through 2026-09-22, one route a day. That is the same span the valid period
  // asks for later, and it ends at the "09-22" label.
  for (int d = 0; d < 10; ++d) {
    char day[16];
    std::snprintf(day, sizeof day, "2026-09-%02d", 13 + d);
    routes.seedRoute(day, dayRoute(d));
  }
  // The model gets its client, user and cache before the view is hosted, so the first automatic
  // load already runs signed in.
  model->setApi(signedInClient(server));
  model->setUser(JSONValue::object({{"id", "u1"}, {"fullName", "Анна Логист"}, {"role", "logist"}}));
  model->setCache(freshCache());

  auto* view = &host(*Gtk::make_managed<ReportsView>(context_), 1200, 820);
  // The first showing loads today's report: nothing for today.
  ASSERT_TRUE(spinUntil([&] { return server.hits("/reports/summary") == 1 && !view->state()->loading(); }));
  GtkWidget* page = GTK_WIDGET(view->gobj());
  EXPECT_NE(findLabel(page, "Нет данных за период"), nullptr);

  // A period of 366 days apart is refused before any request.
  view->pickPeriod(DorvikDate::parse("2025-01-01") + 12h, DorvikDate::parse("2026-01-02") + 12h);
  // Lets the view react to the picked period before its hint and button are checked.
  spin();
  EXPECT_TRUE(gtk_widget_get_visible(findLabel(page, "Выберите период от 1 до 366 дней.")));
  EXPECT_FALSE(gtk_widget_is_sensitive(findButton(page, "Построить")));

  // Covers all ten seeded days, so every route falls inside the period.
  view->pickPeriod(DorvikDate::parse("2026-09-13") + 12h, DorvikDate::parse("2026-09-22") + 12h);
  spin();
  EXPECT_EQ(findLabel(page, "Выберите период от 1 до 366 дней."), nullptr) << "the hint goes once the period is valid";
  ASSERT_TRUE(clickButton(page, "Построить"));
  ASSERT_TRUE(spinUntil([&] { return server.hits("/reports/summary") == 2 && !view->state()->loading(); }));
  spin();
  // Index 1 is the second request, the one sent by "Построить"; index 0 came from the first
  // showing.
  EXPECT_EQ(server.hitsOn("/reports/summary")[1].query, "from=2026-09-13&to=2026-09-22");
  EXPECT_NE(findLabel(page, "Данные: 2026-09-13 — 2026-09-22"), nullptr);
  EXPECT_NE(findLabel(page, "Рейсы"), nullptr);
  // Rows group by courier, and the parity in dayRoute yields two names.
  EXPECT_EQ(view->rows().size(), 2u);  // two couriers
  // The courier slice draws no chart. The daily slice has one column per day, ten in all.
  EXPECT_TRUE(view->chartColumns().empty());

  // Each slice id maps to its button label. Every slice is pictured once in the light appearance
  // and once in the dark one.
  for (const char* tab : {"couriers", "daily", "exceptions"}) {
    ASSERT_TRUE(clickButton(page, tab == std::string("couriers") ? "Курьеры"
                                  : tab == std::string("daily")  ? "По дням"
                                                                 : "Проблемы и опоздания"));
    spin();
    EXPECT_EQ(view->tab(), tab);
    context_.defaults->setString("appearance", "light");
    spin();
    savePNG(GTK_WIDGET(window_->gobj()), std::string("monitoring/reports-") + tab);
    context_.defaults->setString("appearance", "dark");
    spin();
    savePNG(GTK_WIDGET(window_->gobj()), std::string("monitoring/reports-") + tab + "-dark");
  }
  EXPECT_EQ(server.hits("/reports/summary"), 2u) << "switching the slice never reloads";
  // Returns to light so the rest of the test runs in the default appearance.
  context_.defaults->setString("appearance", "light");

  view->chooseTab("daily");
  spin();
  EXPECT_EQ(view->rows().size(), 10u);
  EXPECT_EQ(view->chartColumns().size(), 10u);
  EXPECT_NE(findLabel(page, "09-22"), nullptr);

  // A courier row opens nothing; a problem row opens its route.
  GtkWidget* table = findWidget(page, [](GtkWidget* w) { return GTK_IS_COLUMN_VIEW(w); });
  ASSERT_NE(table, nullptr);
  view->chooseTab("couriers");
  spin();
  // Activates row 0 of the courier slice. No route sheet may appear from it.
  g_signal_emit_by_name(table, "activate", 0u);
  spin();
  EXPECT_EQ(findWindow("Маршрут"), nullptr);
  view->chooseTab("exceptions");
  spin();
  ASSERT_FALSE(view->rows().empty());
  // The first problem row's routeId predicts the route request that activating the row must send.
  const std::string routeID = view->rows().front()["routeId"].string();
  g_signal_emit_by_name(table, "activate", 0u);
  // The sheet loads its route from the server, so the test waits for that request before looking
  // for the window.
  ASSERT_TRUE(spinUntil([&] { return server.hits("/monitoring/routes/" + routeID) > 0; }));
  EXPECT_NE(findWindow("Маршрут"), nullptr);
}
