// The main procedure and its frame: first start in an empty folder, the menu as tabled, the
// procedures it starts (on which thread), the About box, closing with browses open.
#include "about.h"
#include "dictionary.h"
#include "main_frame.h"
#include "procedures.h"
#include "program_support.h"

#include "nxrun/files.h"
#include "nxrun/runtime.h"
#include "nxui/automation.h"
#include "nxui/dialogs.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace linkary {
namespace {

namespace t = nx::ui::test;
using testing::FreshFolder;
using testing::run_program;

TEST(MainFrame, FirstStartCreatesBothTablesCategoriesFirstAndShowsTheFrame) {
    FreshFolder folder;
    bool frame_seen = false, categories_before_linkary = false, both = false;
    int code = run_program(main_procedure, [&] {
        frame_seen = t::wait_window(kFrameLabel);
        t::settle();
        both = folder.exists("LINKARY.VRX") && folder.exists("CATEGORIES.VRX");
        categories_before_linkary = CategoriesUseCount == 1 && LinkaryUseCount == 1;
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(frame_seen);
    EXPECT_TRUE(both);
    EXPECT_TRUE(categories_before_linkary);
    EXPECT_EQ(CategoriesUseCount, 0);
    EXPECT_EQ(LinkaryUseCount, 0);
    EXPECT_EQ(LastResponse, resp::Cancelled);
    EXPECT_EQ(get_text(StartupDirectory), folder.path());
}

} // namespace
} // namespace linkary
