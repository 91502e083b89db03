// Reading a browser's bookmark files (the formats are pictured in the header).
#include "bookmark_stores.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>

namespace linkary {
namespace {

constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};

// ---- places.sqlite --------------------------------------------------------------------------

struct PlaceRow {
    int64_t id = 0, parent = 0, position = 0;
    int type = 0;
    std::string title, url, guid;
};

constexpr int kBookmark = 1, kFolder = 2, kSeparator = 3;
constexpr std::string_view kTagsRoot = "tags________";

struct Database {
    sqlite3 *db = nullptr;
    ~Database() { sqlite3_close(db); }
};
struct Statement {
    sqlite3_stmt *st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

std::string column_text(sqlite3_stmt *st, int i) {
    const unsigned char *text = sqlite3_column_text(st, i);
    return text ? std::string(reinterpret_cast<const char *>(text)) : std::string();
}

// Every row of the tree with its location. Older files may lack moz_bookmarks.guid: the tags root
// is then the root folder titled "tags".
std::string load_rows(sqlite3 *db, std::vector<PlaceRow> &rows) {
    static constexpr const char *kQueries[] = {
        "SELECT b.id, b.type, b.parent, b.position, b.title, p.url, b.guid "
        "FROM moz_bookmarks b LEFT JOIN moz_places p ON p.id = b.fk",
        "SELECT b.id, b.type, b.parent, b.position, b.title, p.url, '' "
        "FROM moz_bookmarks b LEFT JOIN moz_places p ON p.id = b.fk",
    };
    std::string why;
    for (const char *sql : kQueries) {
        Statement q;
        if (sqlite3_prepare_v2(db, sql, -1, &q.st, nullptr) != SQLITE_OK) {
            why = sqlite3_errmsg(db);
            continue;
        }
        rows.clear();
        int rc;
        while ((rc = sqlite3_step(q.st)) == SQLITE_ROW)
            rows.push_back({sqlite3_column_int64(q.st, 0), sqlite3_column_int64(q.st, 2),
                            sqlite3_column_int64(q.st, 3), sqlite3_column_int(q.st, 1), column_text(q.st, 4),
                            column_text(q.st, 5), column_text(q.st, 6)});
        if (rc == SQLITE_DONE)
            return {};
        why = sqlite3_errmsg(db);
    }
    return why;
}

class PlacesTree {
public:
    PlacesTree(std::vector<PlaceRow> rows, BookmarkStore &out) : rows_(std::move(rows)), out_(out) {
        for (size_t i = 0; i < rows_.size(); ++i)
            children_[rows_[i].parent].push_back(i);
        for (auto &[parent, kids] : children_)
            std::stable_sort(kids.begin(), kids.end(),
                             [this](size_t a, size_t b) { return rows_[a].position < rows_[b].position; });
    }

    void walk() {
        const auto roots = children_.find(0);
        if (roots == children_.end())
            return;
        for (size_t root : roots->second)
            for (size_t folder : kids_of(rows_[root].id))
                if (!is_tags(rows_[folder]))
                    visit(folder, std::string(), true);
    }

private:
    bool is_tags(const PlaceRow &r) const {
        return r.guid == kTagsRoot || (r.guid.empty() && r.title == "tags");
    }
    const std::vector<size_t> &kids_of(int64_t id) const {
        static const std::vector<size_t> none;
        const auto it = children_.find(id);
        return it == children_.end() ? none : it->second;
    }
    // `folder`: the innermost folder's name around row `i`; a root folder names none.
    void visit(size_t i, const std::string &folder, bool root, int depth = 0) {
        const PlaceRow &r = rows_[i];
        if (r.type == kFolder) {
            if (depth > 64)
                return;  // a damaged tree that loops
            for (size_t kid : kids_of(r.id))
                visit(kid, root ? std::string() : r.title, false, depth + 1);
        } else if (r.type == kSeparator) {
            ++out_.separators;
        } else if (r.type == kBookmark) {
            if (r.url.starts_with("place:"))
                ++out_.queries;
            else if (!r.url.empty())
                out_.bookmarks.push_back({r.url, r.title, folder});
        }
    }

    std::vector<PlaceRow> rows_;
    std::map<int64_t, std::vector<size_t>> children_;
    BookmarkStore &out_;
};

// ---- Bookmarks (JSON) -----------------------------------------------------------------------

void visit_json(const QJsonObject &node, const std::string &folder, bool root, BookmarkStore &out, int depth = 0) {
    const QString type = node.value("type").toString();
    if (type == "url") {
        const std::string url = node.value("url").toString().toStdString();
        if (!url.empty())
            out.bookmarks.push_back({url, node.value("name").toString().toStdString(), folder});
    } else if (type == "folder" && depth <= 64) {
        const std::string name = root ? std::string() : node.value("name").toString().toStdString();
        for (const QJsonValue &kid : node.value("children").toArray())
            visit_json(kid.toObject(), name, false, out, depth + 1);
    }
}

} // namespace

StoreKind store_kind(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(kSqliteMagic.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    return in && head == kSqliteMagic ? StoreKind::Places : StoreKind::Chromium;
}

BookmarkStore read_places(const std::string &path) {
    BookmarkStore out;
    // The copy, with its write-ahead log: the browser's files are only read, and a running
    // browser's latest changes are in the log.
    QTemporaryDir copy;
    const QString source = QString::fromStdString(path);
    const QString target = copy.filePath("places.sqlite");
    if (!copy.isValid() || !QFile::copy(source, target)) {
        out.error = "the file cannot be copied to a temporary folder";
        return out;
    }
    if (QFile::exists(source + "-wal"))
        QFile::copy(source + "-wal", target + "-wal");
    Database db;
    if (sqlite3_open_v2(target.toStdString().c_str(), &db.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        out.error = db.db ? sqlite3_errmsg(db.db) : "out of memory";
        return out;
    }
    std::vector<PlaceRow> rows;
    if (std::string why = load_rows(db.db, rows); !why.empty()) {
        out.error = why;
        return out;
    }
    PlacesTree(std::move(rows), out).walk();
    return out;
}

BookmarkStore read_chromium_bookmarks(const std::string &path) {
    BookmarkStore out;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = file.errorString().toStdString();
        return out;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    const QJsonObject roots = doc.object().value("roots").toObject();
    if (parse.error != QJsonParseError::NoError || !doc.isObject() || roots.isEmpty()) {
        out.error = parse.error != QJsonParseError::NoError ? parse.errorString().toStdString()
                                                            : "it holds no bookmark roots";
        return out;
    }
    // The browser's own order of its roots first, then any other it may have.
    std::vector<QString> order{"bookmark_bar", "other", "synced"};
    for (const QString &key : roots.keys())
        if (std::find(order.begin(), order.end(), key) == order.end())
            order.push_back(key);
    for (const QString &key : order)
        if (roots.value(key).isObject())
            visit_json(roots.value(key).toObject(), std::string(), true, out);
    return out;
}

BookmarkStore read_bookmark_store(const std::string &path) {
    return store_kind(path) == StoreKind::Places ? read_places(path) : read_chromium_bookmarks(path);
}

} // namespace linkary
