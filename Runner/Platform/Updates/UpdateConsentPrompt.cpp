/*
 * Asks for update consent in a message box, and hands over a verified download by opening its
 * folder on the desktop.
 */
#include "Runner/Platform/Updates/UpdateConsentPrompt.h"

#include "BuildInfo.h"
#include "Frameworks/Foundation/ProgramLauncher.h"

#include <QFileInfo>
#include <QMessageBox>

namespace pelorin {

void UpdateConsentPrompt::askToInstall(const updates::UpdateItem& item, std::function<void(bool)> answer) {
    auto* box = new QMessageBox(QMessageBox::Question, QString::fromUtf8(build::kBundleName),
                                QStringLiteral("%1 %2 is available. Download it now?")
                                    .arg(QString::fromUtf8(build::kBundleName), QString::fromStdString(item.displayVersion)),
                                QMessageBox::Yes | QMessageBox::No);
    box->setObjectName(QStringLiteral("update_consent_dialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The answer comes later, since open() returns at once. Only a click on Yes gives true; No,
    // Escape or closing the box gives false.
    QObject::connect(box, &QMessageBox::finished, box, [box, answer](int) {
        answer(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    box->open();
}

void UpdateConsentPrompt::installVerifiedUpdate(const updates::UpdateItem&, const std::string& path) {
    // Passes the folder, not the file: "/tmp/up/app.bin" opens "/tmp/up".
    foundation::ProgramLauncher::openWithDesktop(QFileInfo(QString::fromStdString(path)).absolutePath().toStdString());
}

}  // namespace pelorin
