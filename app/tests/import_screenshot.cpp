// Takes the pictures of the design page: an import in progress over the frame, and the page the
// export then writes (saved as HTML; Chromium turns it into a picture):
//
//   xvfb-run -a -s "-screen 0 900x560x24" linkary_import_screenshot
//       docs/screenshots/import-progress.png page.htm [bookmarks.html]      (one command line)
//   chromium --headless --no-sandbox --window-size=900,700 --screenshot=docs/screenshots/export-page.png page.htm
//
// It runs the real main procedure in a fresh folder, imports the bookmark file through the frame's
// menu as a user would (the category pick cancelled), pictures the screen once the thermometer is
// a third full, lets the import finish, exports the catalogue through EXPORT and prints the report
// in category order (kept as report.pdf beside the page; pdftoppm makes its picture).
#include "driver_binding.h"
#include "export.h"
#include "imports.h"
#include "main_frame.h"
#include "program_icon.h"
#include "progress.h"

#include "nxui/automation.h"
#include "nxui/dialogs.h"
#include "nxui/program.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMainWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s picture.png page.htm [bookmarks.html]\n", argv[0]);
        return 2;
    }
    const auto absolute = [](const char *p) { return QDir::current().absoluteFilePath(QString::fromLocal8Bit(p)).toStdString(); };
    const std::string picture = absolute(argv[1]), page = absolute(argv[2]);
    const char *dir = std::getenv("LINKARY_BOOKMARKS");  // as the guide's pictures take it
    const std::string bookmarks = argc > 3 ? absolute(argv[3])
                                           : std::string(dir ? dir : LINKARY_BOOKMARKS_DIR) + "/chrome-export-es.html";
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    nx::ui::Program program(argc, argv);
    std::string why;
    if (!program.ok() || !linkary::bind_tables(why)) {
        std::fprintf(stderr, "cannot start: %s\n", why.c_str());
        return 2;
    }
    QApplication::setWindowIcon(linkary::program_icon());
    bool saved = false;
    namespace t = nx::ui::test;
    const std::string label(linkary::import_kind("IMPORTHTML").label);
    const int code = program.run([&] {
        nx::ui::start([&] {
            t::wait_window(linkary::kFrameLabel);
            t::settle();
            auto *frame = qobject_cast<QMainWindow *>(t::find(linkary::kFrameLabel)->widget());
            frame->move(0, 0);
            t::choose_menu(linkary::kFrameLabel, "from &HTML Document (Ctrl+H)");
            t::answer_file_dialog(bookmarks);
            if (t::wait_until([] { return t::message_open() && !t::message_text().empty(); }))
                t::answer_message(nx::ui::kNo);  // the folders are not the categories
            if (t::wait_window("SELECTCATEGORY$BROWSEWINDOW"))
                t::close("SELECTCATEGORY$BROWSEWINDOW");
            t::wait_until([&] { return std::atof(t::text(label, linkary::kProgressPercent).c_str()) >= 33; }, 120000);
            saved = t::screenshot_screen(picture);
            QImage screen(QString::fromStdString(picture));
            saved = saved && screen.copy(frame->frameGeometry()).save(QString::fromStdString(picture));
            t::wait_closed(label, 600000);
            t::wait_until([] { return t::message_open() && !t::message_text().empty(); }, 10000);
            t::answer_message(nx::ui::kOk);  // the import's summary
            t::choose_menu(linkary::kFrameLabel, "&Export");
            t::wait_window(linkary::kExportLabel);
            t::settle();
            t::set_text(linkary::kExportLabel, linkary::kExportFile, page);
            t::press(linkary::kExportLabel, linkary::kExportOk);
            t::wait_closed(linkary::kExportLabel, 600000);
            // The report in category order, kept beside the page as report.pdf.
            t::choose_menu(linkary::kFrameLabel, "Report by &Category");
            const std::string written = "The report was written to ";
            if (t::wait_until([&] { return t::message_text().starts_with(written); }, 600000)) {
                const QString pdf = QString::fromStdString(t::message_text().substr(written.size()));
                const QString kept = QFileInfo(QString::fromStdString(page)).dir().filePath("report.pdf");
                QFile::remove(kept);
                QFile::copy(pdf, kept);
                t::answer_message(nx::ui::kOk);
            }
            t::choose_menu(linkary::kFrameLabel, "E&xit");
        });
        linkary::main_procedure();
    });
    std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save", picture.c_str());
    return saved ? code : 1;
}
