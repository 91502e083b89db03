// The bookmarks a browser keeps in its profile, read from its own files without changing them:
//
//   places.sqlite (Firefox)   an SQLite database; moz_bookmarks holds the tree (type 1 bookmark,
//                             2 folder, 3 separator; parent, position, title, fk), moz_places the
//                             locations (id, url). The root (parent 0) holds the root folders
//                             (menu, toolbar, unfiled, mobile, and tags, whose entries are no
//                             bookmarks). A running browser holds the file, and its latest changes
//                             may still be in places.sqlite-wal: both are copied to a temporary
//                             folder and the copy is read, so the browser's copy is never opened.
//   Bookmarks (Chromium)      JSON: {"roots": {"bookmark_bar": node, "other": node, "synced": node}},
//                             a node {"type": "url", "name", "url"} or {"type": "folder", "name",
//                             "children": [node...]}.
//
// Bookmarks come in the browser's order, each with the name of its innermost folder; one directly
// in a root folder has none (it is at the top). Separators and place queries ("place:" locations,
// the browser's saved searches) are no locations: they are counted, not listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace linkary {

struct Bookmark {
    std::string url, title;
    std::string folder;  // the innermost folder's name; empty at the top
};

struct BookmarkStore {
    std::vector<Bookmark> bookmarks;
    uint32_t separators = 0, queries = 0;
    std::string error;  // why the file could not be read; empty when it was
};

enum class StoreKind { Places, Chromium };

// The kind of a bookmark file by its first bytes: an SQLite database is a places file, anything
// else is taken for a Chromium Bookmarks file.
StoreKind store_kind(const std::string &path);

BookmarkStore read_places(const std::string &path);
BookmarkStore read_chromium_bookmarks(const std::string &path);
BookmarkStore read_bookmark_store(const std::string &path);  // by its kind

} // namespace linkary
