#include "browser_fixtures.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace linkary::testing {
namespace {

void exec(sqlite3 *db, const std::string &sql) {
    char *error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(why + " in " + sql);
    }
}

std::string quoted(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// moz_bookmarks: type 1 bookmark, 2 folder, 3 separator; the root (parent 0) and its folders with
// the browser's fixed guids; moz_places holds the locations the bookmarks point at (fk).
struct Row {
    int id, type, parent, position;
    std::string title, url, guid;
};

const std::vector<Row> &place_rows() {
    static const std::vector<Row> rows = {
        {1, 2, 0, 0, "", "", "root________"},
        {2, 2, 1, 0, "menu", "", "menu________"},
        {3, 2, 1, 1, "toolbar", "", "toolbar_____"},
        {4, 2, 1, 2, "tags", "", "tags________"},
        {5, 2, 1, 3, "unfiled", "", "unfiled_____"},
        {6, 2, 1, 4, "mobile", "", "mobile______"},
        // the menu: a bookmark at the top, a separator, the folder Work with a nested folder
        {10, 1, 2, 0, "Top of the menu", "https://top.example/", "a1"},
        {11, 3, 2, 1, "", "", "a2"},
        {12, 2, 2, 2, "Work", "", "a3"},
        {13, 1, 12, 1, "Wiki — équipe", "https://wiki.example/équipe", "a4"},
        {14, 2, 12, 0, "Projects", "", "a5"},
        {15, 1, 14, 0, "项目 <tracker> & \"bugs\"", "http://tracker.example/?a=1&b=2", "a6"},
        // the toolbar: a place query, a bookmarklet, a bookmark
        {20, 1, 3, 0, "Most Visited", "place:sort=8&maxResults=10", "b1"},
        {21, 1, 3, 1, "Share", "javascript:void(location.href='https://share.example/?u='+location.href)", "b2"},
        {22, 1, 3, 2, "", "ftp://files.example/pub/", "b3"},
        // a tag and its entry: no bookmark of their own
        {30, 2, 4, 0, "reading", "", "c1"},
        {31, 1, 30, 0, "", "https://top.example/", "c2"},
        // other bookmarks, and the phone's
        {40, 1, 5, 0, "Unfiled one", "https://unfiled.example/", "d1"},
        {41, 1, 6, 0, "On the phone", "https://phone.example/", "e1"},
    };
    return rows;
}

void create(sqlite3 *db, int extra) {
    exec(db, "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
             "rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, guid TEXT)");
    exec(db, "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL, "
             "parent INTEGER, position INTEGER, title LONGVARCHAR, keyword_id INTEGER, folder_type TEXT, "
             "dateAdded INTEGER, lastModified INTEGER, guid TEXT)");
    exec(db, "BEGIN");
    int place = 100;
    for (const Row &r : place_rows()) {
        std::string fk = "NULL";
        if (!r.url.empty()) {
            // The tag's entry points at the place of the bookmark it tags, as in the browser.
            const std::string id = r.id == 31 ? "(SELECT id FROM moz_places WHERE url = " + quoted(r.url) + ")"
                                              : std::to_string(++place);
            if (r.id != 31)
                exec(db, "INSERT INTO moz_places (id, url, title) VALUES (" + id + ", " + quoted(r.url) + ", " +
                             quoted(r.title) + ")");
            fk = id;
        }
        exec(db, "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, guid) VALUES (" +
                     std::to_string(r.id) + ", " + std::to_string(r.type) + ", " + fk + ", " +
                     std::to_string(r.parent) + ", " + std::to_string(r.position) + ", " +
                     (r.type == 3 ? std::string("NULL") : quoted(r.title)) + ", " + quoted(r.guid) + ")");
    }
    for (int i = 0; i < extra; ++i) {
        const std::string url = "https://site" + std::to_string(i) + ".example/page";
        exec(db, "INSERT INTO moz_places (id, url) VALUES (" + std::to_string(1000 + i) + ", " + quoted(url) + ")");
        exec(db, "INSERT INTO moz_bookmarks (type, fk, parent, position, title) VALUES (1, " +
                     std::to_string(1000 + i) + ", 12, " + std::to_string(2 + i) + ", 'Site " + std::to_string(i) +
                     "')");
    }
    exec(db, "COMMIT");
}

sqlite3 *open_db(const std::string &path) {
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create " + path);
    return db;
}

void write_text(const std::string &path, const std::string &text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

std::vector<Bookmark> places_bookmarks() {
    return {
        {"https://top.example/", "Top of the menu", ""},
        {"http://tracker.example/?a=1&b=2", "项目 <tracker> & \"bugs\"", "Projects"},
        {"https://wiki.example/équipe", "Wiki — équipe", "Work"},
        {"javascript:void(location.href='https://share.example/?u='+location.href)", "Share", ""},
        {"ftp://files.example/pub/", "", ""},
        {"https://unfiled.example/", "Unfiled one", ""},
        {"https://phone.example/", "On the phone", ""},
    };
}

void write_places(const std::string &path, int extra) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    sqlite3 *db = open_db(path);
    try {
        create(db, extra);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

RunningPlaces::RunningPlaces(const std::string &path) {
    write_places(path);
    db_ = open_db(path);
    exec(db_, "PRAGMA journal_mode=WAL");
    exec(db_, "PRAGMA locking_mode=EXCLUSIVE");
    exec(db_, "PRAGMA wal_autocheckpoint=0");
    exec(db_, "INSERT INTO moz_places (id, url, title) VALUES (900, 'https://latest.example/', 'Latest')");
    exec(db_, "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, guid) "
              "VALUES (90, 1, 900, 12, 2, 'Saved a moment ago', 'f1')");
}

RunningPlaces::~RunningPlaces() { sqlite3_close(db_); }

std::vector<Bookmark> chromium_bookmarks() {
    return {
        {"https://bar.example/", "On the bar", ""},
        {"https://dev.example/docs", "Docs", "Dev"},
        {"https://isocpp.example/", "Standard C++ «ISO»", "C++"},
        {"javascript:alert(1)", "A bookmarklet", "Dev"},
        {"file:///home/user/notes.html", "Notes", ""},
        {"ftp://files.example/", "Files", "Archive"},
        {"http://long.example/" + std::string(120, 'x'), "Too long", ""},
        {"https://phone.example/", "From the phone", ""},
    };
}

void write_chromium_bookmarks(const std::string &path) {
    write_text(path, R"json({
   "checksum": "8f2e2c4b4f5cf7f3a1bd8e2c41b6b0d1",
   "roots": {
      "bookmark_bar": {
         "children": [ {
            "date_added": "13300000000000000", "guid": "0a", "id": "5", "name": "On the bar",
            "type": "url", "url": "https://bar.example/"
         }, {
            "children": [ {
               "date_added": "13300000000000001", "guid": "0b", "id": "7", "name": "Docs",
               "type": "url", "url": "https://dev.example/docs"
            }, {
               "children": [ {
                  "date_added": "13300000000000002", "guid": "0c", "id": "9", "name": "Standard C++ «ISO»",
                  "type": "url", "url": "https://isocpp.example/"
               } ],
               "date_added": "13300000000000003", "date_modified": "0", "guid": "0d", "id": "8", "name": "C++",
               "type": "folder"
            }, {
               "date_added": "13300000000000004", "guid": "0e", "id": "10", "name": "A bookmarklet",
               "type": "url", "url": "javascript:alert(1)"
            } ],
            "date_added": "13300000000000005", "date_modified": "0", "guid": "0f", "id": "6", "name": "Dev",
            "type": "folder"
         }, {
            "date_added": "13300000000000006", "guid": "10", "id": "11", "name": "Notes",
            "type": "url", "url": "file:///home/user/notes.html"
         } ],
         "date_added": "13300000000000007", "date_modified": "0", "guid": "00000000-0000-4000-a000-000000000002",
         "id": "1", "name": "Bookmarks bar", "type": "folder"
      },
      "other": {
         "children": [ {
            "children": [ {
               "date_added": "13300000000000008", "guid": "12", "id": "14", "name": "Files",
               "type": "url", "url": "ftp://files.example/"
            } ],
            "date_added": "13300000000000009", "date_modified": "0", "guid": "13", "id": "13", "name": "Archive",
            "type": "folder"
         }, {
            "date_added": "13300000000000010", "guid": "14", "id": "15", "name": "Too long",
            "type": "url", "url": "http://long.example/)json" + std::string(120, 'x') + R"json("
         } ],
         "date_added": "13300000000000011", "date_modified": "0", "guid": "00000000-0000-4000-a000-000000000003",
         "id": "2", "name": "Other bookmarks", "type": "folder"
      },
      "synced": {
         "children": [ {
            "date_added": "13300000000000012", "guid": "15", "id": "16", "name": "From the phone",
            "type": "url", "url": "https://phone.example/"
         } ],
         "date_added": "13300000000000013", "date_modified": "0", "guid": "00000000-0000-4000-a000-000000000004",
         "id": "3", "name": "Mobile bookmarks", "type": "folder"
      }
   },
   "version": 1
}
)json");
}

FakeHome write_fake_home(const std::string &home) {
    FakeHome h;
    const std::string firefox = home + "/.mozilla/firefox";
    h.firefox = firefox + "/x7k2m9qa.default-release/places.sqlite";
    write_places(h.firefox);
    write_text(firefox + "/profiles.ini", "[Install4F96D1932A9F858E]\nDefault=x7k2m9qa.default-release\nLocked=1\n\n"
                                          "[Profile0]\nName=default-release\nIsRelative=1\n"
                                          "Path=x7k2m9qa.default-release\nDefault=1\n\n"
                                          "[General]\nStartWithLastProfile=1\nVersion=2\n");
    h.snap_firefox = home + "/snap/firefox/common/.mozilla/firefox/q1w2e3r4.default/places.sqlite";
    write_places(h.snap_firefox);
    const std::string chrome = home + "/.config/google-chrome";
    h.chrome = chrome + "/Default/Bookmarks";
    write_chromium_bookmarks(h.chrome);
    write_text(chrome + "/Local State", R"({"profile": {"info_cache": {"Default": {"name": "Person 1"}}}})");
    write_text(chrome + "/Default/Preferences", "{}");  // a profile file that is no bookmark file
    h.chromium = home + "/.config/chromium/Profile 1/Bookmarks";
    write_chromium_bookmarks(h.chromium);
    std::filesystem::create_directories(home + "/.config/chromium/System Profile");  // holds no Bookmarks
    return h;
}

} // namespace linkary::testing
