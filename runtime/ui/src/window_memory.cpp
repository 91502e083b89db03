#include "window_memory.h"

#include "nxui/window.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <string>

namespace nx::ui {

namespace {
std::string g_file;

QString group_of(std::string_view label) {
    return QStringLiteral("windows/") + QString::fromUtf8(label.data(), static_cast<int>(label.size()));
}

QString join(const std::vector<int> &v) {
    QStringList parts;
    for (int n : v) parts << QString::number(n);
    return parts.join(',');
}

std::vector<int> split(const QString &s) {
    std::vector<int> out;
    for (const QString &p : s.split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = p.toInt(&ok);
        if (!ok) return {};
        out.push_back(n);
    }
    return out;
}
} // namespace

void remember_windows_in(std::string_view ini_file) { g_file = std::string(ini_file); }

namespace detail {

std::optional<Remembered> recall(std::string_view label) {
    if (g_file.empty()) return std::nullopt;
    QSettings s(QString::fromStdString(g_file), QSettings::IniFormat);
    s.beginGroup(group_of(label));
    const std::vector<int> g = split(s.value("geometry").toString());
    if (g.size() != 4 || g[2] <= 0 || g[3] <= 0) return std::nullopt;
    Remembered r;
    r.geometry = QRect(g[0], g[1], g[2], g[3]);
    r.maximized = s.value("maximized").toBool();
    for (const QString &key : s.childKeys()) {
        if (!key.startsWith("columns")) continue;
        bool ok = false;
        const int id = key.mid(7).toInt(&ok);
        std::vector<int> widths = split(s.value(key).toString());
        if (ok && !widths.empty()) r.columns[id] = std::move(widths);
    }
    return r;
}

void keep(std::string_view label, const Remembered &r) {
    if (g_file.empty()) return;
    QSettings s(QString::fromStdString(g_file), QSettings::IniFormat);
    s.beginGroup(group_of(label));
    const QRect &g = r.geometry;
    s.setValue("geometry", join({g.x(), g.y(), g.width(), g.height()}));
    s.setValue("maximized", r.maximized);
    for (const auto &[id, widths] : r.columns) s.setValue(QStringLiteral("columns%1").arg(id), join(widths));
    s.endGroup();
    s.sync();
}

} // namespace detail
} // namespace nx::ui
