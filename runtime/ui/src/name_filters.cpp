#include "name_filters.h"

#include <QRegularExpression>

namespace nx::ui::detail {

QStringList name_filters(const std::vector<std::pair<QString, QString>> &entries) {
    static const QRegularExpression kShownPatterns(QStringLiteral("\\s*\\([^()]*[*?][^()]*\\)\\s*$"));
    QStringList out;
    for (const auto &[description, pattern_list] : entries) {
        QStringList patterns;
        for (QString p : pattern_list.split(';', Qt::SkipEmptyParts)) {
            p = p.trimmed();
            if (p == QLatin1String("*.*")) p = QStringLiteral("*");
            if (!p.isEmpty() && !patterns.contains(p, Qt::CaseInsensitive)) patterns << p;
        }
        if (patterns.isEmpty()) continue;
        QString shown = description.trimmed();
        shown.remove(kShownPatterns);
        out << QStringLiteral("%1 (%2)").arg(shown, patterns.join(' '));
    }
    if (out.isEmpty()) out << QStringLiteral("All Files (*)");
    return out;
}

void use_name_filters(QFileDialog &dialog, const QStringList &filters) {
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.front());
}

} // namespace nx::ui::detail
