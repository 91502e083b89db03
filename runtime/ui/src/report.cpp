// The report engine.
//
// Page picture (thousandths of an inch, US Letter, no printer margins of its own):
//
//   +------------------------------------------+
//   |   header band  (its own rectangle)       |   printed on every page
//   |   report area: detail bands one below    |
//   |   the other from the area's top; a band  |
//   |   that would cross the area's bottom     |
//   |   goes to the next page whole            |
//   |   footer band  (its own rectangle)       |   printed on every page
//   +------------------------------------------+
//
// The painter works in thousandths of an inch (it is scaled to the device), and fonts are sized in
// the same unit, so a 10-point font is 139 units tall. A detail band with no height of its own is
// as tall as its lowest item's line.
#include "nxui/report.h"

#include "nxui/dialogs.h"
#include "nxui/field_text.h"
#include "nxui/picture.h"
#include "nxui/program.h"
#include "window_impl.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMainWindow>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

namespace nx::ui {

namespace {

QFont font_of(const ReportFont &f, const ReportFont &fallback) {
    const ReportFont &use = f.family.empty() ? fallback : f;
    QFont q(QString::fromUtf8(use.family.data(), static_cast<int>(use.family.size())));
    q.setPixelSize(std::max(1, static_cast<int>(std::lround((use.points > 0 ? use.points : 10) * 1000.0 / 72.0))));
    q.setBold(use.bold);
    q.setHintingPreference(QFont::PreferNoHinting);
    return q;
}

// A file name made from the heading: no path separators or control characters.
QString pdf_name(std::string_view heading) {
    QString name = QString::fromUtf8(heading.data(), static_cast<int>(heading.size())).trimmed();
    for (QChar &c : name)
        if (c == '/' || c == '\\' || c.unicode() < 0x20 || c == ':') c = '_';
    while (name.startsWith('.')) name.remove(0, 1);
    if (name.isEmpty()) name = "report";
    return name + ".pdf";
}

} // namespace

struct Report::Impl {
    const ReportDesc &desc;
    std::unique_ptr<QPrinter> printer;
    std::unique_ptr<QPainter> painter;
    QString pdf;
    int y = 0;          // where the next detail band goes
    int pages = 0;
    bool on_page = false;
    bool band_on_page = false;

    explicit Impl(const ReportDesc &d) : desc(d) {}

    int band_height(const Band &b) const {
        if (b.height > 0) return b.height;
        int h = 0;
        for (const ReportItem &it : b.items)
            h = std::max(h, it.y + static_cast<int>(std::ceil(QFontMetricsF(font_of(it.font, desc.font)).height())));
        return h;
    }

    void draw(const Band &b, int left, int top) {
        for (const ReportItem &it : b.items) {
            QFont f = font_of(it.font, desc.font);
            painter->setFont(f);
            std::string text = it.value.bound() ? Picture::parse(it.picture).format(it.value.read()) : std::string(it.text);
            while (!text.empty() && text.back() == ' ') text.pop_back();
            QFontMetricsF fm(f);
            int width = b.width > 0 ? b.width - it.x : 8000;
            QRectF r(left + it.x, top + it.y, std::max(width, 1), fm.height());
            painter->drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(text));
        }
    }

    void begin_page() {
        if (on_page) printer->newPage();
        on_page = true;
        band_on_page = false;
        ++pages;
        draw(desc.header, desc.header.left, desc.header.top);
        draw(desc.footer, desc.footer.left, desc.footer.top);
        y = desc.area.top;
    }
};

Report::Report(const ReportDesc &desc) : impl_(std::make_unique<Impl>(desc)) {}
Report::~Report() { if (impl_->painter) close(false); }

bool Report::open() {
    Impl &r = *impl_;
    if (r.painter) return true;
    r.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    r.printer->setFullPage(true);
    r.printer->setPageSize(QPageSize(QPageSize::Letter));
    r.printer->setPageOrientation(QPageLayout::Portrait);
    std::string chosen = chosen_printer();
    bool real = !chosen.empty() && QPrinterInfo::printerInfo(QString::fromStdString(chosen)).printerName() == QString::fromStdString(chosen);
    if (real) {
        r.printer->setPrinterName(QString::fromStdString(chosen));
    } else {
        r.pdf = QDir(QString::fromStdString(startup_directory())).filePath(pdf_name(r.desc.heading));
        r.printer->setOutputFormat(QPrinter::PdfFormat);
        r.printer->setOutputFileName(r.pdf);
    }
    r.printer->setDocName(QString::fromUtf8(r.desc.heading.data(), static_cast<int>(r.desc.heading.size())));
    r.painter = std::make_unique<QPainter>();
    if (!r.painter->begin(r.printer.get())) {
        r.painter.reset();
        r.printer.reset();
        return false;
    }
    double scale = r.printer->resolution() / 1000.0;
    r.painter->scale(scale, scale);
    r.on_page = false;
    r.pages = 0;
    r.begin_page();
    return true;
}

void Report::print() { print(impl_->desc.detail); }

void Report::print(const Band &band) {
    Impl &r = *impl_;
    if (!r.painter) return;
    int h = r.band_height(band);
    if (r.band_on_page && r.y + h > r.desc.area.top + r.desc.area.height) r.begin_page();
    int left = band.left > 0 ? band.left : r.desc.area.left;
    r.draw(band, left, r.y);
    r.y += h;
    r.band_on_page = true;
}

int Report::pages() const { return impl_->pages; }

std::string Report::close(bool tell_user) {
    Impl &r = *impl_;
    if (!r.painter) return {};
    r.painter->end();
    r.painter.reset();
    r.printer.reset();
    std::string where = r.pdf.toStdString();
    if (!where.empty() && tell_user) {
        std::string text = "The report was written to " + where;
        if (detail::WindowImpl *f = detail::frame_impl(); f && f->top())
            static_cast<QMainWindow *>(f->top())->statusBar()->showMessage(QString::fromStdString(text));
        if (on_thread()) message(text, "Report", Icon::Information, kOk, kOk);
    }
    return where;
}

} // namespace nx::ui
