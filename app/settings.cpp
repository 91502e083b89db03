#include "settings.h"

#include <algorithm>

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace linkary {
namespace {

constexpr const char *kFeedbackAddress = "export/feedback_address";
constexpr const char *kTransactionControlFile = "vorlex/transaction_control_file";
constexpr const char *kReportPrinter = "reports/printer";
constexpr const char *kCheckTimeout = "check/timeout_seconds";

std::string value(const QSettings &s, const char *key) { return s.value(key).toString().toStdString(); }

// A number of seconds, held to its range; anything else is the default.
double seconds(const QSettings &s, const char *key) {
    bool ok = false;
    const double v = s.value(key).toString().toDouble(&ok);
    if (!ok || !(v > 0))
        return kCheckTimeoutSeconds;
    return std::clamp(v, kShortestCheckTimeout, kLongestCheckTimeout);
}

} // namespace

std::string settings_file() {
    // QSettings' own user-scope path follows XDG_CONFIG_HOME, but only as it was when the first
    // QSettings was made; the path is built here so that it follows the variable as it is now.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::home().filePath(".config");
    return QDir(config).filePath("linkary/linkary.ini").toStdString();
}

bool folder_warning_wanted() {
    QSettings s(QString::fromStdString(settings_file()), QSettings::IniFormat);
    const QString v = s.value("sharing/folder_warning").toString().trimmed().toLower();
    return v != "false" && v != "0" && v != "off";
}

Settings load_settings() {
    QSettings s(QString::fromStdString(settings_file()), QSettings::IniFormat);
    return Settings{value(s, kFeedbackAddress), value(s, kTransactionControlFile), value(s, kReportPrinter),
                    seconds(s, kCheckTimeout)};
}

void save_settings(const Settings &settings) {
    QSettings s(QString::fromStdString(settings_file()), QSettings::IniFormat);
    s.setValue(kFeedbackAddress, QString::fromStdString(settings.feedback_address));
    s.setValue(kTransactionControlFile, QString::fromStdString(settings.transaction_control_file));
    s.setValue(kReportPrinter, QString::fromStdString(settings.report_printer));
    if (settings.check_timeout_seconds != kCheckTimeoutSeconds)  // the default is not written out
        s.setValue(kCheckTimeout, settings.check_timeout_seconds);
    else
        s.remove(kCheckTimeout);
    s.sync();
}

} // namespace linkary
