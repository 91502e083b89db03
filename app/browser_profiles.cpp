// Finding the browser profiles (where they live is pictured in the header).
#include "browser_profiles.h"

#include "bookmark_stores.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace linkary {
namespace {

QString home() { return qEnvironmentVariable("HOME", QDir::homePath()); }

QString config_home() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    return xdg.isEmpty() ? home() + "/.config" : xdg;
}

int64_t count_of(const std::string &path) {
    const BookmarkStore store = read_bookmark_store(path);
    return store.error.empty() ? int64_t(store.bookmarks.size()) : -1;
}

// The names profiles.ini gives the profile folders of one Firefox folder.
QMap<QString, QString> firefox_names(const QDir &folder) {
    QMap<QString, QString> names;
    QSettings ini(folder.filePath("profiles.ini"), QSettings::IniFormat);
    for (const QString &group : ini.childGroups()) {
        if (!group.startsWith("Profile"))
            continue;
        ini.beginGroup(group);
        const QString path = ini.value("Path").toString();
        const QString dir = ini.value("IsRelative", 1).toInt() ? folder.filePath(path) : path;
        names.insert(QDir::cleanPath(dir), ini.value("Name").toString());
        ini.endGroup();
    }
    return names;
}

void add_firefox(const QString &where, std::vector<BrowserProfile> &out) {
    const QDir folder(where);
    if (!folder.exists())
        return;
    const QMap<QString, QString> names = firefox_names(folder);
    for (const QString &sub : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString places = folder.filePath(sub + "/places.sqlite");
        if (!QFile::exists(places))
            continue;
        const QString name = names.value(QDir::cleanPath(folder.filePath(sub)));
        const std::string path = places.toStdString();
        out.push_back({"Firefox", (name.isEmpty() ? sub : name).toStdString(), path, count_of(path)});
    }
}

void add_chromium(const QString &browser, const QString &where, std::vector<BrowserProfile> &out) {
    const QDir folder(where);
    if (!folder.exists())
        return;
    QFile state(folder.filePath("Local State"));
    QJsonObject cache;
    if (state.open(QIODevice::ReadOnly))
        cache = QJsonDocument::fromJson(state.readAll()).object().value("profile").toObject().value("info_cache").toObject();
    for (const QString &sub : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString bookmarks = folder.filePath(sub + "/Bookmarks");
        if (!QFile::exists(bookmarks))
            continue;
        const QString name = cache.value(sub).toObject().value("name").toString();
        const std::string path = bookmarks.toStdString();
        out.push_back({browser.toStdString(), (name.isEmpty() ? sub : name).toStdString(), path, count_of(path)});
    }
}

} // namespace

std::vector<BrowserProfile> find_browser_profiles() {
    std::vector<BrowserProfile> out;
    for (const QString &where : {home() + "/.mozilla/firefox", home() + "/snap/firefox/common/.mozilla/firefox",
                                 home() + "/.var/app/org.mozilla.firefox/.mozilla/firefox"})
        add_firefox(where, out);
    const std::pair<const char *, const char *> chromium[] = {
        {"Chromium", "chromium"},
        {"Google Chrome", "google-chrome"},
        {"Brave", "BraveSoftware/Brave-Browser"},
        {"Microsoft Edge", "microsoft-edge"},
        {"Vivaldi", "vivaldi"},
    };
    for (const auto &[browser, folder] : chromium)
        add_chromium(browser, config_home() + "/" + folder, out);
    return out;
}

} // namespace linkary
