// The monitoring pages and route sheets over the real model: a plan calculated and published to the stand-in
// server, its routes watched on the dashboard, and one route worked on through its sheet (a courier assigned, the
// points reordered and saved, two points transferred, a point added, the photos and the GPS track opened), each
// write checked in the server's log; and the demo workspace's three monitoring pages. PNGs go to build/screens/.
#include <functional>
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>
#include <tuple>

#include "core/api/failure.h"
#include "core/async/task.h"
#include "core/base/dorvik_date.h"
#include "core/engine/planner_engine.h"
#include "model/planning/planning_fixture.h"
#include "map/map_surface.h"
#include "monitoring/logic/monitoring_rules.h"
#include "monitoring/monitoring_view.h"
#include "monitoring/route_detail.h"
#include "monitoring/route_tools.h"
#include "shell/sheet.h"
#include "shell/toolkit/screen_data.h"
#include "core/store/secure_store.h"
#include "support/async_helpers.h"
#include "support/fake_monitoring.h"
#include "support/session_paths.h"
#include "support/stand_in_server.h"
#include "support/window_fixture.h"
#include "support/workspace_helpers.h"

using namespace dorvik;
using namespace dorvik::testing;
using namespace std::chrono_literals;
using monitoring::MonitoringView;

namespace {

class MonitoringWindow : public WindowFixture<Gtk::Window> {
 protected:
  // Hosts a new view for `page` in the fixture window at 1300×820 and returns its address.
  // `make_managed` hands the view to its container, so the pointer is good only while that window
  // lives.
  MonitoringView* open(PanelPage page) { return &host(*Gtk::make_managed<MonitoringView>(page, context_), 1300, 820); }

  // The points selected in the route sheet `detail` passed on to the reserve route, picked among the suggestions;
  // the transfer sheet lists `count` points and closes.
  void passOnToReserve(GtkWidget* detail, std::size_t count) {
    // The transfer button is on the route sheet. The transfer sheet it opens is found by its
    // title, not by a handle.
    click(detail, "Передать точки");
    GtkWidget* transfer = nullptr;
    // An ASSERT here returns only from this helper. That is why callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    ASSERT_TRUE(spinUntil([&] { return (transfer = findWindow("Передать точки")) != nullptr; }));
    // The header joins the point count with the route's day. A different count here means the
    // sheet received other points than the ones selected.
    EXPECT_NE(findLabel(transfer, std::to_string(count) + " точек · 2026-09-22"), nullptr);
    // The suggestions arrive only after the sheet's own server query, so the destination button is
    // waited for rather than looked up at once.
    ASSERT_TRUE(spinUntil([&] { return findButton(transfer, "Олег Смирнов") != nullptr; }));
    click(transfer, "Олег Смирнов");
    click(transfer, "Передать");
    // The sheet closing is the only signal awaited that the transfer was sent and answered.
    ASSERT_TRUE(spinUntil([&] { return findWindow("Передать точки") == nullptr; }));
  }

  // "Завершить маршрут" in the route sheet `detail`, and its question answered "Завершить".
  void finishRoute(GtkWidget* detail) {
    click(detail, "Завершить маршрут");
    GtkWidget* question = nullptr;
    ASSERT_TRUE(spinUntil([&] {
      // Any shown AdwMessageDialog is taken, whatever its title. This assumes the finish question
      // is the only message dialog open at that moment.
      question = findShownWindow([](GtkWidget* window) { return ADW_IS_MESSAGE_DIALOG(window); });
      return question != nullptr;
    }));
    // Emits the dialog's response with the id "confirm", as if its button had been pressed. The
    // sheet must handle that exact id for the route to be finished.
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(question), "confirm");
  }
};

// Where the user looks: the widget lies inside `window`, on no scrolled part of it.
bool inView(GtkWidget* widget, GtkWidget* window) {
  graphene_rect_t bounds;
  // Returns false for a null widget, or when its bounds cannot be computed relative to `window`,
  // such as a widget outside that window's tree.
  if (!widget || !gtk_widget_compute_bounds(widget, window, &bounds)) return false;
  // Any scrolled window between the widget and `window` disqualifies it, even if it is shown right
  // now, because scrolling can move it out of sight.
  for (GtkWidget* w = widget; w && w != window; w = gtk_widget_get_parent(w))
    if (GTK_IS_SCROLLED_WINDOW(w)) return false;
  // Only the vertical fit is checked. A widget cut off at the left or right edge still counts as
  // in view.
  return bounds.origin.y >= 0 && bounds.origin.y + bounds.size.height <= gtk_widget_get_height(window);
}

// The top of a widget in `window`'s coordinates.
float topOf(GtkWidget* widget, GtkWidget* window) {
  graphene_rect_t bounds;
  // Returns -1 for a null widget or one whose bounds cannot be computed.
  return widget && gtk_widget_compute_bounds(widget, window, &bounds) ? bounds.origin.y : -1;
}

// The day's route "Север" of `points` (courier Тарен) and the empty reserve route "Резерв" (Олег Смирнов) that
// points can be passed on to.
void seedNorthAndReserve(MonitoringDesk& desk, const std::string& routeID, JSONArray points) {
  // Structured bindings over an initializer list need both tuples to have one type. That is why
  // the second id is built as std::string and both point lists are wrapped in JSONValue.
  for (auto& [id, title, courier, stops] : {std::tuple{routeID, "Север", "Тарен", JSONValue(std::move(points))},
                                            std::tuple{std::string("R-extra"), "Резерв", "Олег Смирнов", JSONValue(JSONArray{})}})
    desk.seedRoute("2026-09-22", JSONValue::object({{"routeId", id}, {"externalRouteId", title}, {"status", "in_progress"},
                                                    {"courier", JSONValue::object({{"name", courier}})}, {"points", stops}}));
}

}  // namespace

TEST_F(MonitoringWindow, APublishedPlanWatchedAndOneRouteWorkedOn) {
  StandInServer server;
  MonitoringDesk desk(server);
  // The map settings request is answered with an empty object, so the monitoring map opens with
  // whatever defaults it applies.
  scriptMapSettings(server, JSONValue::object({}));
  model->setApi(signedInClient(server));
  model->setUser(JSONValue::object({{"id", "u1"}, {"fullName", "Анна Логист"}, {"role", "logist"}}));
  model->setCache(freshCache());
  // The planner engine is created up front and synchronously, because the calculate step below
  // needs it.
  model->setEngine(async::runBlocking(PlannerEngine::create()));
  // Every address-cleaning request gets the same found coordinates. The add-point form's
  // coordinate search later fills its latitude from this answer.
  server.on("POST", "/geo/clean", [](const Hit&) {
    JSONValue found = JSONValue::object({{"lat", 55.77}, {"lon", 37.66}, {"value", "г Москва"}, {"qc", "0"}});
    return Answer::json(JSONValue::object({{"found", found}, {"provider", "dadata"}}));
  });

  // The plan of the day, calculated and published; the server adds a route of another courier and a finished one.
  ASSERT_TRUE(async::runBlocking(model->mutate("load", sampleDay())));
  // Load, calculate and publish run blocking and in this order: publishing needs a calculated
  // plan, and the desk only has routes after publishing.
  ASSERT_TRUE(async::runBlocking(model->mutate("calculate", JSONValue::object({}))));
  async::runBlocking(model->publishPlan("replace"));
  ASSERT_FALSE(desk.routeIDs().empty());
  const std::string routeID = desk.routeIDs().front();
  // Later request paths are built by appending this id as it stands. The hit checks therefore
  // depend on this exact form of the id.
  EXPECT_EQ(routeID, "R-1/ю");
  // An in-progress route with no points, which serves as the destination for the transfers later
  // on.
  desk.seedRoute("2026-09-22", JSONValue::object({{"routeId", "R-extra"},
                                                  {"externalRouteId", "Резерв"},
                                                  {"status", "in_progress"},
                                                  {"courier", JSONValue::object({{"name", "Олег Смирнов"}})},
                                                  {"points", JSONArray{}}}));
  // A finished route with no title and no points. It still counts in the dashboard's list, as the
  // size check below expects.
  desk.seedRoute("2026-09-22", JSONValue::object({{"routeId", "R-done"},
                                                  {"status", "finished"},
                                                  {"courier", JSONValue::object({{"name", "Виктор"}})}}));
  // Only the two seeded routes are removed from the total, which leaves the count of routes the
  // plan published.
  const std::size_t published = desk.routeIDs().size() - 2;
  const std::string title = desk.route(routeID)["externalRouteId"].string();
  // rfind with position 0 is the starts-with idiom. The published route's title has to begin with
  // its day and a " · " separator.
  EXPECT_EQ(title.rfind("2026-09-22 · ", 0), 0u) << title;

  MonitoringView* view = open(PanelPage::overview);
  // The parsed day plus 12 hours falls in the middle of that day, well away from either of its
  // boundaries.
  view->pickDay(DorvikDate::parse("2026-09-22") + 12h);
  // The filtered list is read only once loading has ended and it holds rows, so the counts below
  // see the loaded day.
  ASSERT_TRUE(spinUntil([&] { return !view->state()->loading() && !view->filtered().empty(); }));
  spin();
  GtkWidget* page = GTK_WIDGET(view->gobj());
  // The filtered list holds every route of the day, finished and reserve included: published plus
  // the two seeded.
  EXPECT_EQ(view->filtered().size(), published + 2);
  EXPECT_NE(findLabel(page, title), nullptr);
  EXPECT_NE(findLabel(page, "Резерв"), nullptr);
  EXPECT_NE(findLabel(page, std::to_string(published + 2)), nullptr) << "the tile of routes";
  std::size_t dayLoads = 0;
  // Only hits whose query is exactly the picked day are counted. Each bool adds 0 or 1, so a
  // second load of that day would show up as 2.
  for (const Hit& hit : server.hitsOn("/monitoring/routes")) dayLoads += hit.query == "date=2026-09-22";
  EXPECT_EQ(dayLoads, 1u) << "the picked day loads once, after today's first load";
  // The helper returns the names of images drawn without an icon. Any name it lists fails the test
  // with that list printed.
  EXPECT_EQ(imagesWithoutIcon(page), std::vector<std::string>{});
  savePNG(page, "monitoring/monitoring-overview");

  // A route picked in the list narrows the map to it and stays picked across a reload.
  GtkWidget* list = findWidget(page, [](GtkWidget* w) { return GTK_IS_COLUMN_VIEW(w); });
  ASSERT_NE(list, nullptr);
  // Selecting item 0 with unselect-rest TRUE makes it the only selected row. The next assertion
  // shows row 0 is the published route.
  gtk_selection_model_select_item(gtk_column_view_get_model(GTK_COLUMN_VIEW(list)), 0, TRUE);
  spin();
  ASSERT_EQ(view->selection(), std::optional<std::string>(routeID));
  ASSERT_FALSE(view->map()->content().pins.empty());
  // Every pin id must begin with the route id and a colon, so no pin from another route is left on
  // the map.
  for (const MapPin& pin : view->map()->content().pins) EXPECT_EQ(pin.id.rfind(routeID + ":", 0), 0u) << pin.id;
  click(page, "Обновить");
  ASSERT_TRUE(spinUntil([&] { return !view->state()->loading(); }));
  spin();
  EXPECT_EQ(view->selection(), std::optional<std::string>(routeID));
  // gtk_selection_model_get_selection returns a new bitset the caller owns, hence the unref after
  // the check.
  GtkBitset* picked = gtk_selection_model_get_selection(gtk_column_view_get_model(GTK_COLUMN_VIEW(list)));
  EXPECT_TRUE(gtk_bitset_contains(picked, 0)) << "the row stays selected";
  gtk_bitset_unref(picked);
  // "Показать все" drops the picked route, so the view's selection goes back to none.
  click(page, "Показать все");
  EXPECT_EQ(view->selection(), std::nullopt);

  // The route's sheet.
  click(page, "Открыть маршрут");
  GtkWidget* detail = nullptr;
  // The sheet is found by its title. It then fills asynchronously, so its route title and the
  // enabled save button are waited for separately.
  ASSERT_TRUE(spinUntil([&] { return (detail = findWindow("Маршрут")) != nullptr; }));
  ASSERT_TRUE(spinUntil([&] { return findLabel(detail, title) != nullptr; }));
  // The save-order button becoming sensitive is used as the sign that the route has finished
  // loading into the sheet.
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_is_sensitive(findButton(detail, "Сохранить порядок")); }));
  const std::size_t points = desk.route(routeID)["points"].size();
  // At least three points are needed so that one can be moved to the front and two can still be
  // transferred afterwards.
  ASSERT_GE(points, 3u);
  EXPECT_NE(findLabel(detail, "Выбрано: 0"), nullptr);
  EXPECT_FALSE(gtk_widget_is_sensitive(findButton(detail, "Передать точки"))) << "no point selected";

  // Another courier: the offered list leaves out the blocked one and the logist.
  EXPECT_FALSE(pickInDropDown(detail, "Виктор Блок"));
  EXPECT_FALSE(pickInDropDown(detail, "Анна Логист"));
  // A long name is cut in the picker, which stays at most 330 wide.
  ASSERT_TRUE(pickInDropDown(detail, kLongCourierName));
  spin();
  GtkWidget* longName = findLabel(detail, kLongCourierName);
  ASSERT_NE(longName, nullptr);
  int natural = 0;
  gtk_widget_measure(longName, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr, nullptr);
  // An allocated width below the natural width means the label is shown shortened inside the
  // picker button.
  EXPECT_LT(gtk_widget_get_width(longName), natural) << "the name is cut in the button";
  EXPECT_LE(gtk_widget_get_width(gtk_widget_get_ancestor(longName, GTK_TYPE_DROP_DOWN)), 330);
  ASSERT_TRUE(pickInDropDown(detail, "Олег Смирнов"));
  click(detail, "Назначить");
  // The first GET of the route came when the sheet opened. A second one, together with the button
  // re-enabled, marks the reload after the assignment.
  ASSERT_TRUE(spinUntil([&] {
    return server.hits("GET", "/monitoring/routes/" + routeID) == 2 &&
           gtk_widget_is_sensitive(findButton(detail, "Сохранить порядок"));
  })) << "the route is loaded again after the write";
  EXPECT_EQ(desk.route(routeID)["courier"]["name"].string(), "Олег Смирнов");
  auto courierHits = server.hitsOn("/monitoring/routes/" + routeID + "/courier");
  ASSERT_EQ(courierHits.size(), 1u);
  // The body carries the desk's courier id for the picked name, not the name itself.
  EXPECT_EQ(courierHits[0].json(), JSONValue::object({{"courierId", "c-oleg"}}));
  savePNG(detail, "monitoring/monitoring-route-detail");

  // The last point first, then the order saved.
  const JSONValue before = desk.route(routeID)["points"];
  // Moves row `points - 1` to index 0 through the sheet's own drop handling, as a drag would.
  ASSERT_TRUE(monitoring::dropRows(*Glib::wrap(GTK_WINDOW(detail)), {points - 1}, 0));
  spin();
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_is_sensitive(findButton(detail, "Сохранить порядок")); }));
  // The first attempt is refused: the message shows, the local order stays for the second.
  const std::string reorderPath = "/monitoring/routes/" + routeID + "/reorder";
  // Only the next POST to the reorder path fails, with 409. The second attempt reaches the desk
  // normally.
  desk.failNext("POST", reorderPath, Answer::error(409, "Маршрут изменён на сервере."));
  click(detail, "Сохранить порядок");
  ASSERT_TRUE(spinUntil([&] { return findLabel(detail, "Маршрут изменён на сервере.") != nullptr; }));
  // Still two reads, the open and the post-assignment reload. A refused save must not trigger a
  // reload, and this is what keeps the local order on screen.
  EXPECT_EQ(server.hits("GET", "/monitoring/routes/" + routeID), 2u) << "a failed write reloads nothing";
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_is_sensitive(findButton(detail, "Сохранить порядок")); }));
  click(detail, "Сохранить порядок");
  ASSERT_TRUE(spinUntil([&] { return server.hits("POST", reorderPath) == 2; }));
  // The expected order is the former last id followed by the rest in their old order. With four
  // points A, B, C, D this gives D, A, B, C.
  JSONArray expected{before.at(points - 1)["pointId"]};
  for (std::size_t i = 0; i + 1 < points; ++i) expected.push_back(before.at(i)["pointId"]);
  // Both the refused attempt and the accepted one must have sent the same order, so the retry
  // reused the local order unchanged.
  for (const Hit& hit : server.hitsOn(reorderPath))
    EXPECT_EQ(hit.json(), JSONValue::object({{"order", JSONValue(expected)}}));
  ASSERT_TRUE(spinUntil([&] { return findLabel(detail, "Маршрут изменён на сервере.") == nullptr; }))
      << "the reload after the saved order clears the message";
  EXPECT_TRUE(spinUntil([&] {
    return model->status() == "Маршрут «" + title + "»: порядок точек сохранён, точек: " + std::to_string(points) + ".";
  })) << model->status();
  // The desk's stored route now starts with the moved point, which confirms the write was applied.
  ASSERT_TRUE(spinUntil([&] { return desk.route(routeID)["points"].at(0)["pointId"] == expected[0]; }));

  // Two points to the reserve route, chosen among the nearest suggestions.
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_is_sensitive(findButton(detail, "Сохранить порядок")); }));
  GtkWidget* table = findWidget(detail, [](GtkWidget* w) { return GTK_IS_COLUMN_VIEW(w); });
  ASSERT_NE(table, nullptr);
  GtkSelectionModel* selection = gtk_column_view_get_model(GTK_COLUMN_VIEW(table));
  // Row 0 replaces any selection and row 1 is added without clearing it, giving two selected rows.
  gtk_selection_model_select_item(selection, 0, TRUE);
  gtk_selection_model_select_item(selection, 1, FALSE);
  spin();
  EXPECT_NE(findLabel(detail, "Выбрано: 2"), nullptr);
  // The snapshot is taken after the reorder. Its first two entries are therefore the two selected
  // rows.
  const JSONValue moving = desk.route(routeID)["points"];
  click(detail, "Передать точки");
  GtkWidget* transfer = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (transfer = findWindow("Передать точки")) != nullptr; }));
  EXPECT_NE(findLabel(transfer, "2 точек · 2026-09-22"), nullptr);
  ASSERT_TRUE(spinUntil([&] { return findButton(transfer, "Олег Смирнов") != nullptr; })) << "a suggestion";
  // The transfer button stays disabled until a destination is picked among the suggestions.
  EXPECT_FALSE(gtk_widget_is_sensitive(findButton(transfer, "Передать"))) << "no destination yet";
  click(transfer, "Олег Смирнов");
  savePNG(transfer, "monitoring/monitoring-transfer");
  click(transfer, "Передать");
  ASSERT_TRUE(spinUntil([&] { return findWindow("Передать точки") == nullptr; }));
  const auto nearest = server.hitsOn("/monitoring/nearest");
  ASSERT_EQ(nearest.size(), 1u);
  // The suggestions come from one nearest-routes query. It carries the day, followed by the
  // selected points' latitude, in that order in the query.
  EXPECT_NE(nearest[0].query.find("date=2026-09-22&lat="), std::string::npos) << nearest[0].query;
  const auto moves = server.hitsOn("/monitoring/routes/" + routeID + "/move");
  ASSERT_EQ(moves.size(), 1u);
  // The move body names the two point ids in row order, plus the reserve route as the destination.
  EXPECT_EQ(moves[0].json(),
            JSONValue::object({{"pointIds", JSONValue::array({moving.at(0)["pointId"], moving.at(1)["pointId"]})},
                               {"toRouteId", "R-extra"}}));
  EXPECT_EQ(desk.route("R-extra")["points"].size(), 2u);
  // After the sheet reloads the route, the selected-point counter returns to zero.
  ASSERT_TRUE(spinUntil([&] { return findLabel(detail, "Выбрано: 0") != nullptr; })) << "the refresh forgot it";

  // A point added, its coordinates found by the address search.
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_is_sensitive(findButton(detail, "Добавить заказ")); }));
  // The text size is raised before the add sheet opens, so the sheet is laid out at the large size
  // from the start.
  context_.defaults->set(Settings::textSize, 17.0);  // «Крупный»
  click(detail, "Добавить заказ");
  GtkWidget* add = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (add = findWindow("Добавить заказ")) != nullptr; }));
  // The placement under the window it depends on, it and the address search in view as the sheet opens; and a
  // refusal said right under the form, where the user looks, however long the form.
  EXPECT_LT(topOf(findLabel(add, "Окно до, ЧЧ:ММ"), add), topOf(findLabel(add, "Положение"), add));
  EXPECT_TRUE(drawnWhole(findButton(add, "Найти координаты"), add));
  EXPECT_TRUE(drawnWhole(formRow(add, "Положение"), add));
  savePNG(add, "monitoring/monitoring-add-point-large");
  context_.defaults->set(Settings::textSize, 13.0);
  // Pressing submit on the empty form must show the required-client message where the user can see
  // it without scrolling.
  click(add, "Добавить заказ");
  EXPECT_TRUE(inView(findLabel(add, "Заполните поле «Клиент»."), add));
  savePNG(add, "monitoring/monitoring-add-point-refused");
  gtk_editable_set_text(GTK_EDITABLE(entryRow(add, "Клиент")), "Аптека");
  gtk_editable_set_text(GTK_EDITABLE(entryRow(add, "Адрес")), "Москва, Покровка, 20");
  // "24:00" is refused by the form's time check, just like a malformed time.
  gtk_editable_set_text(GTK_EDITABLE(entryRow(add, "Окно до, ЧЧ:ММ")), "24:00");
  click(add, "Добавить заказ");
  EXPECT_TRUE(inView(findLabel(add, "Время должно быть в формате ЧЧ:ММ."), add));
  gtk_editable_set_text(GTK_EDITABLE(entryRow(add, "Окно до, ЧЧ:ММ")), "17:30");
  // Triggers the address-cleaning request scripted above. The latitude row is filled once its
  // answer arrives.
  click(add, "Найти координаты");
  auto latitude = [&] { return std::string(gtk_editable_get_text(GTK_EDITABLE(entryRow(add, "Широта")))); };
  ASSERT_TRUE(spinUntil([&] { return !latitude().empty(); })) << "the found coordinates fill the rows";
  // The latitude is kept as the entry's text, because the request body is later compared to it as
  // a string.
  const std::string foundLat = latitude();
  savePNG(add, "monitoring/monitoring-add-point");
  // Its answer lost: the point is added all the same, and the second press finds it in the route, sending nothing.
  server.loseNextAnswer("POST");
  click(add, "Добавить заказ");
  ASSERT_TRUE(
      spinUntil([&] { return findLabel(add, std::string("Соединение с сервером прервалось. ") + kMaybeSaved); }));
  async::runBlocking(model->fetch("/monitoring/routes/" + routeID));  // the server answers again
  // The add button must be enabled again after the lost answer before it can be pressed a second
  // time.
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_is_sensitive(findButton(add, "Добавить заказ")); }));
  click(add, "Добавить заказ");
  ASSERT_TRUE(spinUntil([&] { return findWindow("Добавить заказ") == nullptr; }));
  const auto adds = server.hitsOn("/monitoring/routes/" + routeID + "/points");
  // A single POST to the points path proves that the second press sent nothing. It found the point
  // already in the route instead.
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds[0].json()["client"].string(), "Аптека");
  EXPECT_EQ(adds[0].json()["windowTo"].string(), "17:30");
  EXPECT_EQ(adds[0].json()["lat"].string(), foundLat);
  // No placement was changed on the form, so the request carries its default, "best".
  EXPECT_EQ(adds[0].json()["position"].string(), "best");
  // The new point's address appears in the route sheet once the route is read again.
  ASSERT_TRUE(spinUntil([&] { return findLabel(detail, "Москва, Покровка, 20") != nullptr; }));

  // The photos, one sheet for two quick presses: a picture; a failed download said in the sheet, with its progress
  // before; bytes that are no picture the system can show, said so.
  GtkWidget* photoButton = findButton(detail, "Фото");
  // Two clicked signals are emitted back to back with no spin in between. Both presses therefore
  // happen before any answer arrives.
  g_signal_emit_by_name(photoButton, "clicked");
  g_signal_emit_by_name(photoButton, "clicked");
  GtkWidget* photos = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (photos = findWindow("Фото доставки")) != nullptr; }));
  spin();
  // The double press must open only one sheet and fetch the photo list only once.
  EXPECT_EQ(server.hits("GET", "/monitoring/routes/" + routeID + "/photos"), 1u) << "one list, one sheet";
  click(photos, "дверь.png");
  auto picture = [&] { return findWidget(photos, [](GtkWidget* w) { return GTK_IS_PICTURE(w); }); };
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_visible(picture()); }));
  savePNG(photos, "monitoring/monitoring-photos");
  const std::string picturePath = std::string("/monitoring/photos/") + MonitoringDesk::kPicture;
  // Only the next download of this picture fails, and its answer is held back 400 ms. That delay
  // lets the progress text be seen first.
  desk.failNext("GET", picturePath, Answer::error(503, "Хранилище фото недоступно.").delayed(400ms));
  click(photos, "дверь.png");
  // This is checked straight after the click, with no spin, so the progress text must be shown at
  // once.
  EXPECT_NE(findLabel(photos, "Загружаем фото…"), nullptr);
  ASSERT_TRUE(spinUntil([&] { return findLabel(photos, "Хранилище фото недоступно.") != nullptr; }));
  EXPECT_EQ(findLabel(photos, "Загружаем фото…"), nullptr);
  // A failed download keeps the previously shown picture visible instead of clearing it.
  EXPECT_TRUE(gtk_widget_get_visible(picture())) << "the picture shown before stays";
  savePNG(photos, "monitoring/monitoring-photo-failed");
  // This entry's bytes are the desk's non-image content. The picture is hidden, and a message says
  // the format is not supported.
  click(photos, "Фото photo-br");
  ASSERT_TRUE(spinUntil([&] { return !gtk_widget_get_visible(picture()); }));
  EXPECT_NE(findLabel(photos, "Не удалось показать фото: этот формат изображения не поддерживается."), nullptr);
  // The non-image photo is downloaded exactly once.
  EXPECT_EQ(server.hits("GET", std::string("/monitoring/photos/") + MonitoringDesk::kNotAnImage), 1u);
  click(photos, "Закрыть");
  // The photo button is disabled while its sheet is open, and is enabled again once that sheet
  // closes.
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_is_sensitive(photoButton); })) << "the next press opens again";

  // The track: the fixes with a position, played from the first.
  click(detail, "GPS-трек");
  GtkWidget* track = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (track = findWindow("GPS-трек маршрута")) != nullptr; }));
  // The caption must count as many fixes as the route has points now, after the transfer and the
  // added point.
  const std::size_t fixes = desk.route(routeID)["points"].size();
  const std::string caption =
      std::to_string(fixes) + " GPS-сигналов · 1 отметок курьера. Это записанный путь, а не текущее положение.";
  ASSERT_TRUE(spinUntil([&] { return findLabel(track, caption) != nullptr; }));
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_is_sensitive(findButton(track, "Воспроизвести")); }));
  // The fixes are taken as 7 minutes apart starting at 10:00. With 4 fixes the last minute is 21,
  // giving "10:21"; with 2 it is 7, padded to "10:07".
  const std::size_t lastMinute = 7 * (fixes - 1);
  const std::string lastFix = "10:" + std::string(lastMinute < 10 ? "0" : "") + std::to_string(lastMinute);
  EXPECT_NE(findLabel(track, lastFix), nullptr) << "opens on the last fix";
  // Starting playback turns the button label to "Пауза" and jumps the clock from the last fix back
  // to the first.
  click(track, "Воспроизвести");
  EXPECT_NE(findLabel(track, "Пауза"), nullptr);
  EXPECT_NE(findLabel(track, "10:00"), nullptr) << "from the first fix";
  // The second fix must be reached within 3 seconds of playback.
  ASSERT_TRUE(spinUntil([&] { return findLabel(track, "10:07") != nullptr; }, 3s));
  savePNG(track, "monitoring/monitoring-track");
  click(track, "Закрыть");

  // Finishing, after the confirmation.
  ASSERT_NO_FATAL_FAILURE(finishRoute(detail));
  spin();
  ASSERT_TRUE(spinUntil([&] { return desk.route(routeID)["status"].string() == "finished"; }));
  EXPECT_EQ(server.hitsOn("/monitoring/routes/" + routeID + "/finish").size(), 1u);
  // No ETA update was posted at any point during this whole session of work on the route.
  EXPECT_EQ(server.hits("POST", "/monitoring/routes/" + routeID + "/eta"), 0u);
}

// Thirty points handed over at once: their addresses scroll, the destination and the footer stay on a 900-point high
// screen.
TEST_F(MonitoringWindow, TheTransferSheetOfThirtyPointsScrollsItsAddresses) {
  StandInServer server;
  MonitoringDesk desk(server);
  model->setApi(signedInClient(server));
  model->setUser(JSONValue::object({{"id", "u1"}, {"fullName", "Анна Логист"}, {"role", "logist"}}));
  // Thirty points whose long addresses grow with n. The latitude rises by 0.001 per point, so each
  // point has its own coordinates.
  std::vector<JSONValue> points;
  for (int n = 1; n <= 30; ++n)
    points.push_back(JSONValue::object(
        {{"pointId", "P" + std::to_string(n)},
         {"address", "Москва, Учебная улица, " + std::to_string(n) + ", подъезд 2, домофон " + std::to_string(n)},
         {"coordinates", JSONValue::object({{"lat", 55.7 + n / 1000.0}, {"lon", 37.6}})}}));
  desk.seedRoute("2026-09-22", JSONValue::object({{"routeId", "R-30"},
                                                  {"externalRouteId", "Север"},
                                                  {"status", "in_progress"},
                                                  {"courier", JSONValue::object({{"name", "Тарен"}})},
                                                  {"points", JSONValue(JSONArray(points.begin(), points.end()))}}));
  desk.seedRoute("2026-09-22", JSONValue::object({{"routeId", "R-extra"},
                                                  {"externalRouteId", "Резерв"},
                                                  {"status", "in_progress"},
                                                  {"courier", JSONValue::object({{"name", "Олег Смирнов"}})},
                                                  {"points", JSONArray{}}}));
  // A plain box at 1440×900 serves as the anchor the transfer sheet opens over.
  auto& anchor = host(*Gtk::make_managed<Gtk::Box>(), 1440, 900);
  // The points are handed to the transfer sheet directly. The completion callback is a coroutine
  // that does nothing.
  monitoring::openRouteTransfer(anchor, context_, "R-30", "2026-09-22", points,
                                []() -> async::Task<void> { co_return; });
  GtkWidget* transfer = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (transfer = findWindow("Передать точки")) != nullptr; }));
  ASSERT_TRUE(spinUntil([&] { return findButton(transfer, "Олег Смирнов") != nullptr; }));
  click(transfer, "Олег Смирнов");
  spin();
  // The sheet must fit within the 900-point-high screen despite its thirty addresses.
  EXPECT_LE(gtk_widget_get_height(transfer), 900);
  // The destination button and the footer buttons must sit outside any scrolled part and within
  // the sheet's height.
  EXPECT_TRUE(inView(findButton(transfer, "Передать"), transfer));
  EXPECT_TRUE(gtk_widget_is_sensitive(findButton(transfer, "Передать")));
  EXPECT_TRUE(inView(findButton(transfer, "Отмена"), transfer));
  GtkWidget* last = findLabel(transfer, points.back()["address"].string());
  ASSERT_NE(last, nullptr);
  // The last address belongs to a scrolled window, so the list scrolls instead of stretching the
  // sheet.
  EXPECT_NE(gtk_widget_get_ancestor(last, GTK_TYPE_SCROLLED_WINDOW), nullptr) << "the addresses scroll";
  savePNG(transfer, "monitoring/monitoring-transfer-30");
}

// A long route's sheet shows its first points at once and the others over the next frames: every point is listed
// once, in driving order, and a reorder asked before the list is full moves the points it names.
TEST_F(MonitoringWindow, TheSheetOfAThirtyPointRouteListsEveryPointAndReordersWhileItFills) {
  StandInServer server;
  MonitoringDesk desk(server);
  model->setApi(signedInClient(server));
  model->setUser(JSONValue::object({{"id", "u1"}, {"fullName", "Анна Логист"}, {"role", "logist"}}));
  auto address = [](int n) { return "Москва, Учебная улица, " + std::to_string(n); };
  JSONValue points = JSONValue(JSONArray{});
  // Each point carries its stop number equal to n, so the driving order is P1 to P30.
  for (int n = 1; n <= 30; ++n)
    points.push(JSONValue::object({{"pointId", "P" + std::to_string(n)},
                                   {"stopNumber", n},
                                   {"address", address(n)},
                                   {"coordinates", JSONValue::object({{"lat", 55.7 + n / 1000.0}, {"lon", 37.6}})}}));
  desk.seedRoute("2026-09-22", JSONValue::object({{"routeId", "R-30"},
                                                  {"externalRouteId", "Север"},
                                                  {"status", "in_progress"},
                                                  {"courier", JSONValue::object({{"name", "Тарен"}})},
                                                  {"points", points}}));
  auto& anchor = host(*Gtk::make_managed<Gtk::Box>(), 1440, 900);
  monitoring::openRouteDetail(anchor, context_, "R-30", "2026-09-22");
  GtkWidget* detail = nullptr;
  // The sheet counts as open only once it exists and already shows the first address.
  ASSERT_TRUE(spinUntil([&] { return (detail = findWindow("Маршрут")) && findLabel(detail, address(1)); }));
  // Right after the first rows appear, the thirtieth is not yet listed.
  EXPECT_EQ(findLabel(detail, address(30)), nullptr) << "the last rows come in later frames";
  // The move of row 29 to the front is requested while the list is still filling.
  ASSERT_TRUE(monitoring::dropRows(*Glib::wrap(GTK_WINDOW(detail)), {29}, 0));
  // Waits until the list has filled far enough to show address 29.
  ASSERT_TRUE(spinUntil([&] { return findLabel(detail, address(29)) != nullptr; }));
  spin();
  GtkWidget* list = gtk_widget_get_ancestor(findLabel(detail, address(1)), GTK_TYPE_COLUMN_VIEW);
  ASSERT_NE(list, nullptr);
  // The list model holds exactly 30 rows, so filling in stages neither lost nor duplicated a
  // point.
  EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(gtk_column_view_get_model(GTK_COLUMN_VIEW(list)))), 30u);
  // The rows in the list's order, each read by its address.
  std::vector<std::string> shown;
  // Walks the widget tree depth-first and collects every label starting with "Москва". The order
  // collected is the order of the rows in the list.
  std::function<void(GtkWidget*)> read = [&](GtkWidget* widget) {
    if (GTK_IS_LABEL(widget) && g_str_has_prefix(gtk_label_get_text(GTK_LABEL(widget)), "Москва"))
      shown.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) read(c);
  };
  read(list);
  // P30, moved to the front, followed by P1 to P29 in their original order.
  std::vector<std::string> expected{address(30)};
  for (int n = 1; n < 30; ++n) expected.push_back(address(n));
  EXPECT_EQ(shown, expected);
}

// Every point of a route passed on: its sheet says that nothing is left to pass on, rather than an empty list.
TEST_F(MonitoringWindow, ARouteWhosePointsAreAllPassedOnSaysSo) {
  StandInServer server;
  MonitoringDesk desk(server);
  scriptMapSettings(server, JSONValue::object({}));
  model->setApi(signedInClient(server));
  model->setUser(JSONValue::object({{"id", "u1"}, {"fullName", "Анна Логист"}, {"role", "logist"}}));
  JSONArray points;
  // Three points with courier order 1 to 3, all moved away later.
  for (int n = 1; n <= 3; ++n)
    points.push_back(JSONValue::object({{"pointId", "P" + std::to_string(n)},
                                        {"courierOrder", n},
                                        {"address", "Москва, Учебная улица, " + std::to_string(n)},
                                        {"coordinates", JSONValue::object({{"lat", 55.7 + n / 100.0}, {"lon", 37.6}})}}));
  seedNorthAndReserve(desk, "R-3", std::move(points));
  auto& anchor = host(*Gtk::make_managed<Gtk::Box>(), 1440, 900);
  monitoring::openRouteDetail(anchor, context_, "R-3", "2026-09-22");
  GtkWidget* detail = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (detail = findWindow("Маршрут")) != nullptr; }));
  ASSERT_TRUE(spinUntil([&] { return findLabel(detail, "Москва, Учебная улица, 3") != nullptr; }));
  // While the route has points, the empty-route placeholder is absent.
  EXPECT_EQ(findLabel(detail, "В маршруте нет точек"), nullptr) << "a route with points lists them";

  GtkWidget* table = findWidget(detail, [](GtkWidget* w) { return GTK_IS_COLUMN_VIEW(w); });
  ASSERT_NE(table, nullptr);
  // Selects every row, so the transfer takes all three points.
  gtk_selection_model_select_all(gtk_column_view_get_model(GTK_COLUMN_VIEW(table)));
  spin();
  ASSERT_NO_FATAL_FAILURE(passOnToReserve(detail, 3));
  EXPECT_EQ(desk.route("R-extra")["points"].size(), 3u);

  // With every point gone, the list gives way to the placeholder and the hint about what is left
  // to do.
  ASSERT_TRUE(spinUntil([&] { return findLabel(detail, "В маршруте нет точек") != nullptr; }));
  EXPECT_TRUE(drawnWhole(findLabel(detail, "Передавать больше нечего. Добавьте заказ или завершите маршрут."), detail));
  // Nothing remains to pass on, but adding an order stays possible.
  EXPECT_FALSE(gtk_widget_is_sensitive(findButton(detail, "Передать точки")));
  EXPECT_TRUE(gtk_widget_is_sensitive(findButton(detail, "Добавить заказ")));
  savePNG(detail, "monitoring/monitoring-transfer-all");
  // Dark and at the largest text the words stay whole in the list's place.
  context_.defaults->set(Settings::textSize, 17.0);
  context_.defaults->setString("appearance", "dark");
  // The quarter-second spin lets the new text size and theme take effect before the hint is
  // measured.
  spin(std::chrono::milliseconds(250));
  EXPECT_TRUE(drawnWhole(findLabel(detail, "Передавать больше нечего. Добавьте заказ или завершите маршрут."), detail));
  savePNG(detail, "monitoring/monitoring-transfer-all-dark-large");
  // The defaults are put back so later steps and tests see the standard look.
  context_.defaults->set(Settings::textSize, 13.0);
  context_.defaults->setString("appearance", "light");

  // Finished, the empty route no longer asks to be finished.
  ASSERT_NO_FATAL_FAILURE(finishRoute(detail));
  ASSERT_TRUE(spinUntil([&] { return findLabel(detail, "Маршрут завершён.") != nullptr; }));
  // Once the route is finished, the hint that suggests finishing it disappears.
  EXPECT_EQ(findLabel(detail, "Передавать больше нечего. Добавьте заказ или завершите маршрут."), nullptr);
}

// Seven points passed on, four of which the courier has marked: the status line counts what the server moved and
// kept. The route then finished: read again, it says so, shows the stop left waiting as the server closed it and
// offers nothing that would change it. At 960×640, the standard and «Крупный».
TEST_F(MonitoringWindow, APartTransferIsCountedAndAFinishedRouteSaysSo) {
  StandInServer server;
  MonitoringDesk desk(server);
  scriptMapSettings(server, JSONValue::object({}));
  model->setApi(signedInClient(server));
  model->setUser(JSONValue::object({{"id", "u1"}, {"fullName", "Анна Логист"}, {"role", "logist"}}));
  JSONArray points;
  // Points 2, 4, 5 and 7 are marked delivered; the other four are pending.
  for (int n = 1; n <= 8; ++n)
    points.push_back(JSONValue::object({{"pointId", "P" + std::to_string(n)},
                                        {"courierOrder", n},
                                        {"address", "Учебная, " + std::to_string(n)},
                                        {"coordinates", JSONValue::object({{"lat", 55.7 + n / 100.0}, {"lon", 37.6}})},
                                        {"status", n == 2 || n == 4 || n == 5 || n == 7 ? "delivered" : "pending"}}));
  seedNorthAndReserve(desk, "R-8", std::move(points));
  auto& anchor = host(*Gtk::make_managed<Gtk::Box>(), 960, 640);
  monitoring::openRouteDetail(anchor, context_, "R-8", "2026-09-22");
  GtkWidget* detail = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (detail = findWindow("Маршрут")) && findLabel(detail, "Учебная, 8"); }));
  GtkWidget* table = findWidget(detail, [](GtkWidget* w) { return GTK_IS_COLUMN_VIEW(w); });
  // Rows 0 to 6 (P1 to P7) are added to the selection one by one, leaving P8 unselected.
  for (guint i = 0; i < 7; ++i)
    gtk_selection_model_select_item(gtk_column_view_get_model(GTK_COLUMN_VIEW(table)), i, FALSE);
  spin();
  ASSERT_NO_FATAL_FAILURE(passOnToReserve(detail, 7));
  // Of the seven passed on, only the pending P1, P3 and P6 move. The four delivered ones stay,
  // which gives "3 из 7" and "4".
  EXPECT_EQ(model->status(),
            "Передано точек: 3 из 7. Остались в маршруте: 4 (точки с отметками курьера сервер не переносит).");

  ASSERT_TRUE(spinUntil([&] { return gtk_widget_is_sensitive(findButton(detail, "Завершить маршрут")); }));
  ASSERT_NO_FATAL_FAILURE(finishRoute(detail));
  ASSERT_TRUE(spinUntil([&] { return findLabel(detail, monitoring::kFinishedRouteText) != nullptr; }));
  EXPECT_TRUE(spinUntil([&] { return model->status() == "Маршрут «Север» завершён."; })) << model->status();
  // Each action that would change the finished route must be disabled. The failing title is
  // printed with the message.
  for (const char* title :
       {"Назначить", "Обновить время", "Добавить заказ", "Передать точки", "Сохранить порядок", "Завершить маршрут"})
    EXPECT_FALSE(gtk_widget_is_sensitive(findButton(detail, title))) << title;
  // Viewing photos stays available on a finished route.
  EXPECT_TRUE(gtk_widget_is_sensitive(findButton(detail, "Фото")));
  // P8 was pending when the route was closed, so it now reads as not delivered. It has no plan
  // time, which leaves the empty gap before the dot.
  EXPECT_NE(findLabel(detail, "Не доставлен · план  · факт —"), nullptr) << "the stop left waiting, as closed";
  EXPECT_EQ(findLabel(detail, "Ожидает · план  · факт —"), nullptr);
  // The finished-route text must still be drawn whole at the large text size.
  context_.defaults->set(Settings::textSize, 17.0);
  spin(std::chrono::milliseconds(250));
  EXPECT_TRUE(drawnWhole(findLabel(detail, monitoring::kFinishedRouteText), detail));
  savePNG(detail, "monitoring/monitoring-route-finished-large");
  context_.defaults->set(Settings::textSize, 13.0);
}

// An operation whose answer was lost says the route will be read again, and that wait ends with the sheet.
TEST_F(MonitoringWindow, ALostAnswerIsWaitedForOnlyWhileTheSheetIsOpen) {
  StandInServer server;
  MonitoringDesk desk(server);
  model->setApi(signedInClient(server));
  model->setUser(JSONValue::object({{"id", "u1"}, {"fullName", "Анна Логист"}, {"role", "logist"}}));
  // A route with no points is enough here, because only the ETA update is exercised.
  seedNorthAndReserve(desk, "R-1", JSONArray{});
  monitoring::openRouteDetail(host(*Gtk::make_managed<Gtk::Box>(), 1440, 900), context_, "R-1", "2026-09-22");
  GtkWidget* detail = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    // The ETA button being sensitive marks the sheet as loaded.
    return (detail = findWindow("Маршрут")) && gtk_widget_is_sensitive(findButton(detail, "Обновить время"));
  }));
  // Only the next ETA request fails with 502. The sheet's message then adds that the route may
  // have changed.
  desk.failNext("POST", "/monitoring/routes/R-1/eta", Answer::error(502, "Сервер перегружен."));
  click(detail, "Обновить время");
  const std::string said = std::string("Сервер перегружен. ") + monitoring::kRouteMaybeChanged;
  ASSERT_TRUE(spinUntil([&] { return findLabel(detail, said) != nullptr; }));
  // Reads counted before closing; after the sheet is closed, no further read may follow.
  const std::size_t reads = server.hits("GET", "/monitoring/routes/R-1");
  click(detail, "Закрыть");
  // Waits one second longer than the reconnect period, long enough for any reread that was still
  // pending to have taken place.
  spin(std::chrono::duration_cast<std::chrono::milliseconds>(ScreenData::kReconnectPeriod + 1s));
  EXPECT_EQ(server.hits("GET", "/monitoring/routes/R-1"), reads);
}

TEST_F(MonitoringWindow, TheDemoDayOnTheThreePages) {
  // Loads the demo day, so no server is involved in this test.
  async::runBlocking(model->loadPreview());
  for (PanelPage page : {PanelPage::overview, PanelPage::monitorMap, PanelPage::crew}) {
    MonitoringView* view = open(page);
    ASSERT_TRUE(spinUntil([&] { return !view->state()->loading() && !view->filtered().empty(); }));
    spin();
    // Only the crew page has no map.
    EXPECT_EQ(view->map() == nullptr, page == PanelPage::crew);
    GtkWidget* root = GTK_WIDGET(view->gobj());
    // With nothing selected, "Показать все" stays disabled on every page.
    EXPECT_FALSE(gtk_widget_is_sensitive(findButton(root, "Показать все")));
    const char* names[] = {"monitoring/monitoring-demo-overview", "monitoring/monitoring-demo-map",
                           "monitoring/monitoring-demo-crew"};
    savePNG(root, names[page == PanelPage::overview ? 0 : page == PanelPage::monitorMap ? 1 : 2]);
    // The window is closed and deleted before the next page is opened. The pointer is cleared so
    // it does not dangle.
    window_->close();
    delete window_;
    window_ = nullptr;
    // A short spin lets the closed window's teardown run before the next page is hosted.
    spin(50ms);
  }
}

// The route sheets over the main window, signed in to the stand-in server: every sheet and question belongs to the
// workspace it was opened in, so a depot switch closes them all, and so does the sign-out the server forces.
class RouteSheetsOfAWorkspace : public WindowFixture<> {};

TEST_F(RouteSheetsOfAWorkspace, CloseWhenTheWorkspaceChanges) {
  StandInServer server;
  // The profile belongs to depot d1, so switching to d2 later is a real workspace change.
  const JSONValue profile = JSONValue::object(
      {{"id", 31}, {"companyId", randomUUID()}, {"depotId", "d1"}, {"fullName", "Анна Логист"}, {"role", "logist"}});
  SessionServer session(server, profile);
  MonitoringDesk desk(server);
  scriptMapSettings(server, JSONValue::object({}));
  // The route is seeded on today's date, the day the main window's workspace works with.
  const std::string today = DorvikDate::day(std::chrono::system_clock::now());
  // Each point has one order and pending status, with its own latitude.
  auto point = [](const char* id, const char* address, double lat) {
    return JSONValue::object({{"pointId", id},
                              {"address", address},
                              {"status", "pending"},
                              {"coordinates", JSONValue::object({{"lat", lat}, {"lon", 37.61}})},
                              {"orders", JSONValue::array({JSONValue::object({{"id", id}})})}});
  };
  desk.seedRoute(today, JSONValue::object({{"routeId", "R-7"},
                                           {"externalRouteId", "Маршрут 7"},
                                           {"status", "in_progress"},
                                           {"courier", JSONValue::object({{"name", "Олег Смирнов"}})},
                                           {"points", JSONValue::array({point("P1", "Тверская, 6", 55.76),
                                                                        point("P2", "Арбат, 10", 55.75)})}}));
  // An empty value is written under both the refresh and profile keys for this server, so no
  // stored session carries into the start.
  async::runBlocking(SecureStore::write(std::nullopt, "refresh:" + server.url()));
  async::runBlocking(SecureStore::write(std::nullopt, "profile:" + server.url()));
  ASSERT_TRUE(context_.defaults->set(Settings::serverURL, server.url()));
  AppModel::LaunchOptions options;
  options.settingsPath = context_.defaults->path();
  // Start then sign in, in that order, both blocking. A failed sign-in leaves the user null, and
  // the model's error is printed.
  async::runBlocking(model->start(options));
  async::runBlocking(model->login("logist", "пароль-логиста"));
  ASSERT_FALSE(model->user().isNull()) << model->error().value_or("");
  openMainWindow();

  // The route's sheet, its track player over it, and the question before finishing the route.
  auto openSheets = [&] {
    monitoring::openRouteDetail(*window_, context_, "R-7", today);
    GtkWidget* detail = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (detail = findWindow("Маршрут")) != nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return findLabel(detail, "Маршрут 7") != nullptr; }));
    click(detail, "GPS-трек");
    ASSERT_TRUE(spinUntil([&] { return findWindow("GPS-трек маршрута") != nullptr; }));
    click(detail, "Завершить маршрут");
    ASSERT_TRUE(spinUntil([&] { return shownConfirmation("Завершить маршрут?") != nullptr; }));
    EXPECT_EQ(sheetsOver(*window_), 3);
  };

  openSheets();
  // Switching depot must close all three sheets without answering the question.
  async::runBlocking(model->switchDepot("d2"));
  spin();
  EXPECT_EQ(model->user()["depotId"].string(), "d2");
  EXPECT_EQ(sheetsOver(*window_), 0);
  EXPECT_EQ(findWindow("Маршрут"), nullptr);
  // The question was closed with the workspace, so no finish request reached the server.
  EXPECT_EQ(server.hits("POST", "/monitoring/routes/R-7/finish"), 0u) << "the question counts as declined";

  // The server refuses the session: the sign-in screen with the reason, and no sheet left over it.
  openSheets();
  // Both the refresh and the route read are now refused, so the session cannot be renewed.
  server.on("POST", "/auth/refresh", Answer::error(403, "Токен обновления отозван."));
  server.on("GET", "/monitoring/routes/R-7", Answer::error(401, "Токен доступа истёк."));
  // The fetch is started rather than run blocking, so the spin loop below can watch it finish and
  // the user be cleared.
  auto reload = start(model->fetch("/monitoring/routes/R-7"));
  ASSERT_TRUE(spinUntil([&] { return reload->done && model->user().isNull(); }));
  spin();
  EXPECT_EQ(sheetsOver(*window_), 0);
  EXPECT_EQ(window_->screenKind(), 0);
  EXPECT_EQ(model->error(), "Сессия больше не действует. Войдите снова.");
  // The sign-in screen carries an alert with the reason.
  EXPECT_NE(window_->alert(), nullptr);
  EXPECT_EQ(server.hits("POST", "/monitoring/routes/R-7/finish"), 0u);
  savePNG(root(), "monitoring/forced-sign-out");
}
