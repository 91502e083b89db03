// The report engine: 60 detail bands printed to a PDF and read back with pdftotext.
#include "nxui/program.h"
#include "nxui/report.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace nx::ui;

namespace {

struct Url {
    char location[128];
    char description[60];
    char category[15];
    int32_t rating;
    char keyword[10];
};

std::string page_text(const std::string &pdf, int page) {
    QProcess p;
    p.start("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page), QString::fromStdString(pdf), "-"});
    p.waitForFinished(30000);
    return p.readAllStandardOutput().toStdString();
}

int page_count(const std::string &pdf) {
    QProcess p;
    p.start("pdfinfo", {QString::fromStdString(pdf)});
    p.waitForFinished(30000);
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    return 0;
}

} // namespace

TEST(Report, SixtyBandsBreakIntoPagesWithTheHeaderOnEach) {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) GTEST_SKIP() << "pdftotext is not installed";
    Url rec;
    const std::array<ReportItem, 1> header = {{{.x = 100, .text = "LINKARY Record List In Location Order", .font = {"Arial", 12, false}}}};
    const std::array<ReportItem, 10> detail = {{
        {.x = 100, .y = 0, .text = "Location = "},     {.x = 1800, .y = 0, .value = Binding::to(rec.location), .picture = "S60"},
        {.x = 100, .y = 200, .text = "Description = "}, {.x = 1800, .y = 200, .value = Binding::to(rec.description), .picture = "S60"},
        {.x = 100, .y = 400, .text = "Category = "},    {.x = 1800, .y = 400, .value = Binding::to(rec.category), .picture = "S15"},
        {.x = 100, .y = 600, .text = "Rating = "},      {.x = 1800, .y = 600, .value = Binding::to(rec.rating), .picture = "N2"},
        {.x = 100, .y = 800, .text = "Keyword = "},     {.x = 1800, .y = 800, .value = Binding::to(rec.keyword), .picture = "s10"},
    }};
    ReportDesc desc{.label = "REPORTURLBYLOCATION", .heading = "LINKARY Record List In Location Order",
                    .area = {1000, 2000, 6000, 7000}, .font = {"Arial", 10, false},
                    .header = {1000, 1000, 6000, 1000, header}, .detail = {0, 0, 6000, 0, detail},
                    .footer = {1000, 9000, 6000, 1000, {}}};
    Report report(desc);
    ASSERT_TRUE(report.open());
    for (int i = 1; i <= 60; ++i) {
        std::memset(&rec, ' ', sizeof rec);
        char buf[160];
        // Band 7 has a location longer than 60 characters: it prints cut to 60.
        std::snprintf(buf, sizeof buf, i == 7 ? "http://site%02d.example/%s" : "http://site%02d.example/", i,
                      "a-very-long-path-that-goes-on-and-on-beyond-sixty-characters");
        std::memcpy(rec.location, buf, std::strlen(buf));
        std::snprintf(buf, sizeof buf, "Description %02d", i);
        std::memcpy(rec.description, buf, std::strlen(buf));
        std::memcpy(rec.category, "NEW", 3);
        rec.rating = i % 10;
        std::snprintf(buf, sizeof buf, "kw%02d", i);
        std::memcpy(rec.keyword, buf, std::strlen(buf));
        report.print();
    }
    std::string pdf = report.close(false);
    ASSERT_FALSE(pdf.empty());
    ASSERT_TRUE(QFile::exists(QString::fromStdString(pdf)));
    EXPECT_NE(pdf.find("LINKARY Record List In Location Order.pdf"), std::string::npos);
    int pages = page_count(pdf);
    EXPECT_EQ(pages, report.pages());
    ASSERT_GE(pages, 2);

    int next = 1;
    for (int p = 1; p <= pages; ++p) {
        std::string text = page_text(pdf, p);
        EXPECT_NE(text.find("LINKARY Record List In Location Order"), std::string::npos) << "page " << p;
        // Bands follow each other in order, and every band on the page is whole.
        size_t at = 0;
        for (;; ++next) {
            char want[64];
            std::snprintf(want, sizeof want, "http://site%02d.example/", next);
            size_t found = text.find(want, at);
            if (found == std::string::npos) break;
            at = found;
            char kw[16];
            std::snprintf(kw, sizeof kw, "kw%02d", next);
            char d[32];
            std::snprintf(d, sizeof d, "Description %02d", next);
            EXPECT_NE(text.find(d, at), std::string::npos) << "band " << next << " cut on page " << p;
            EXPECT_NE(text.find(std::string("Keyword = ") + "", at), std::string::npos);
            EXPECT_NE(text.find(kw, at), std::string::npos) << "band " << next << " cut on page " << p;
        }
    }
    EXPECT_EQ(next, 61) << "every band printed, in order";
    std::string all;
    for (int p = 1; p <= pages; ++p) all += page_text(pdf, p);
    EXPECT_NE(all.find("http://site07.example/a-very-long-path-that-goes-on-and-on-b"), std::string::npos);
    EXPECT_EQ(all.find("beyond-sixty"), std::string::npos) << "cut to 60 characters";
}
