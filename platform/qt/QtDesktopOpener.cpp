#include "platform/qt/QtDesktopOpener.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QFile>
#include <QString>
#include <QUrl>

namespace platform {

bool QtDesktopOpener::openURL(const std::string& url) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || address.isRelative()) return false;
    return QDesktopServices::openUrl(address);
}

bool QtDesktopOpener::openFolder(const std::filesystem::path& folder) {
    if (!folder.is_absolute()) return false;
    const std::string& bytes = folder.native();
    const QString path = QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace platform
