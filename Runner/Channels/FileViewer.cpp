#include "Runner/Channels/FileViewer.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace pelorin::channels {

namespace {
FileViewer::Opener& opener() {
    static FileViewer::Opener o;
    return o;
}

bool openURL(const QUrl& url) { return opener() ? opener()(url) : QDesktopServices::openUrl(url); }
}  // namespace

bool FileViewer::openFolder(const std::string& folder) {
    return openURL(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(folder)).absoluteFilePath()));
}

bool FileViewer::showFile(const std::string& file) {
    return openURL(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(file)).absolutePath()));
}

void FileViewer::setOpenerForTesting(Opener o) { opener() = std::move(o); }

}  // namespace pelorin::channels
