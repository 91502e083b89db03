// Takes the picture of the frame with its Browse menu pulled down, for the design page:
//
//   xvfb-run -s "-screen 0 900x560x24" linkary_frame_screenshot docs/screenshots/frame-browse-menu.png
//            [docs/screenshots/frame-icon.png]
//
// It runs the real main procedure in a fresh folder (so both tables are created there), pulls the
// menu down as a user would and saves the whole screen, on which the frame sits at 0,0.
#include "driver_binding.h"
#include "main_frame.h"
#include "program_icon.h"

#include "nxui/automation.h"
#include "nxui/dialogs.h"
#include "nxui/program.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s picture.png\n", argv[0]);
        return 2;
    }
    const QString here = QDir::currentPath();
    const std::string picture = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1])).toStdString();
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    nx::ui::Program program(argc, argv);
    std::string why;
    if (!program.ok() || !linkary::bind_tables(why)) {
        std::fprintf(stderr, "cannot start: %s\n", why.c_str());
        return 2;
    }
    QApplication::setWindowIcon(linkary::program_icon());
    if (argc > 2)
        linkary::program_icon().pixmap(64, 64).save(QDir(here).absoluteFilePath(QString::fromLocal8Bit(argv[2])));
    bool saved = false;
    namespace t = nx::ui::test;
    int code = program.run([&] {
        nx::ui::start([&] {
            t::wait_window(linkary::kFrameLabel);
            t::settle();
            auto *frame = qobject_cast<QMainWindow *>(t::find(linkary::kFrameLabel)->widget());
            frame->move(0, 0);
            for (QAction *a : frame->menuBar()->actions())
                if (a->text() == "&Browse") {
                    frame->menuBar()->setActiveAction(a);
                    if (!a->menu()->actions().isEmpty())
                        a->menu()->setActiveAction(a->menu()->actions().first());
                }
            t::wait_until([] { return false; }, 700);  // let the menu and its status message draw
            // The screen, cut to the frame (the menu lies inside it).
            saved = t::screenshot_screen(picture);
            QImage screen(QString::fromStdString(picture));
            saved = saved && screen.copy(frame->frameGeometry()).save(QString::fromStdString(picture));
            for (QAction *a : frame->menuBar()->actions())
                if (a->menu()) a->menu()->hide();
            t::choose_menu(linkary::kFrameLabel, "E&xit");
        });
        linkary::main_procedure();
    });
    std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save", picture.c_str());
    return saved ? code : 1;
}
