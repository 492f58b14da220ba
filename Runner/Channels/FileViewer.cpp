/*
 * Makes the given path absolute, a relative one being taken from the working directory, and hands
 * it with the callback to the desktop launcher.
 */
#include "Runner/Channels/FileViewer.h"

#include "Frameworks/Foundation/ProgramLauncher.h"

#include <QFileInfo>

namespace pelorin::channels {

void FileViewer::openFolder(const std::string& folder, Shown shown) {
    foundation::ProgramLauncher::openWithDesktop(QFileInfo(QString::fromStdString(folder)).absoluteFilePath().toStdString(),
                                                 std::move(shown));
}

void FileViewer::showFile(const std::string& file, Shown shown) {
    // absolutePath drops the last component: "/a/b.mov" opens "/a".
    foundation::ProgramLauncher::openWithDesktop(QFileInfo(QString::fromStdString(file)).absolutePath().toStdString(),
                                                 std::move(shown));
}

}  // namespace pelorin::channels
