// The file dialogs' filter lists: a description and its patterns per entry, as Qt's name filters.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace nx::ui::detail {

// ("HTML Files (*.htm)", "*.htm;*.html") ... -> "HTML Files (*.htm *.html)" ...; "*.*" is every
// file. Qt shows the patterns in brackets itself, so brackets of patterns that the description
// carries already are left out, and a pattern given twice (in any letter case) is shown once.
QStringList name_filters(const std::vector<std::pair<QString, QString>> &entries);
// Patterns match names in any letter case, as on the original platform.
void use_name_filters(QFileDialog &dialog, const QStringList &filters);

} // namespace nx::ui::detail
