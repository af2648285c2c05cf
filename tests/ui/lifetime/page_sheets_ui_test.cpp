// A page taken down with one of its sheets open (the data screen's editor or record, the staff page's editor or
// password) takes the sheet with it, and under the address sanitizer uses nothing of the freed page.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "admin/data_screen_view.h"
#include "admin/staff_view.h"
#include "support/async_helpers.h"
#include "support/fake_admin.h"
#include "support/fake_staff.h"
#include "support/window_fixture.h"
#include "support/workspace_helpers.h"

using namespace dorvik;
using namespace dorvik::testing;
using namespace std::chrono_literals;
using admin::DataScreenView;
using admin::StaffView;

class PageSheets : public WindowFixture<> {
 protected:
  // Shows `page`, waits for its one row, opens one of its sheets through `open` and then shows another page.
  template <class View>
  void takeDownWithSheetOpen(PanelPage page, const std::function<std::size_t(View&)>& rows,
                             const std::function<Sheet*(View&)>& open) {
    SCOPED_TRACE(rawValue(page));
    model->setPage(page);
    spin();
    View* shown = widgetOf<View>(root());
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(spinUntil([&] { return rows(*shown) == 1 && open(*shown) != nullptr; }));
    ASSERT_EQ(sheetsOver(*window_), 1);
    model->setPage(PanelPage::help);
    // The page leaves the window a frame after it is hidden: on a loaded machine that frame may come late.
    EXPECT_TRUE(spinUntil([&] { return widgetOf<View>(root()) == nullptr; }, 10s));
    spinUntil([&] { return sheetsOver(*window_) == 0; }, 2s);
    EXPECT_EQ(sheetsOver(*window_), 0) << "the sheet goes with its page";
  }
};

TEST_F(PageSheets, APageTakenDownTakesItsOpenSheetWithIt) {
  StandInServer server;
  AdminDesk desk(server);
  desk.list("clients") = JSONValue::decode(R"([{"id": "c1", "name": "Булочная"}])");
  model->setApi(desk.signIn("admin"));
  model->setUser(AdminDesk::user("admin"));
  model->setCache(freshCache());
  openMainWindow();
  const auto rows = [](DataScreenView& view) { return view.controller()->rows().size(); };
  for (const auto& open : std::vector<std::function<Sheet*(DataScreenView&)>>{
           [](DataScreenView& view) { if (!view.editorSheet()) view.controller()->add(); return view.editorSheet(); },
           [](DataScreenView& view) {
             if (!view.detailSheet()) view.controller()->open({view.controller()->rowKey(view.controller()->rows()[0])});
             return view.detailSheet();
           }})
    takeDownWithSheetOpen<DataScreenView>(PanelPage::clients, rows, open);

  StandInServer staffServer;
  StaffDesk staff(staffServer);
  staff.companies() = JSONValue::decode(R"([{"id": "c-1", "name": "Альфа"}])");
  staff.people() = JSONValue::decode(R"([{"id": "p-1", "companyId": "c-1", "fullName": "Ольга", "role": "admin"}])");
  model->setApi(staff.signIn("superadmin"));
  model->setUser(StaffDesk::user("superadmin"));
  const auto people = [](StaffView& view) { return view.screen()->rows().size(); };
  for (const auto& open : std::vector<std::function<Sheet*(StaffView&)>>{
           [](StaffView& view) { if (!view.editorSheet()) view.screen()->add(); return view.editorSheet(); },
           [](StaffView& view) {
             if (!view.passwordSheet()) view.screen()->resetPassword(view.screen()->rows()[0]);
             return view.passwordSheet();
           }})
    takeDownWithSheetOpen<StaffView>(PanelPage::people, people, open);
}
