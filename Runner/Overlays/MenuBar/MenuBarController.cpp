/*
 * Runs the tray icon and its menu, and turns clicks on them into the two callbacks given at
 * construction. A click asks for a toggle and changes nothing here; the icon and the menu follow
 * when setRecording() reports the new state. isRecording is the shared state: it selects the icon,
 * decides which of the start and stop entries is visible, and guards their handlers. Menu entries
 * are created afresh from the current strings on each opening.
 */
#include "Runner/Overlays/MenuBar/MenuBarController.h"

#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Graphics/SystemTrayColors.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Overlays/Strings/NativeStringsStore.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QSystemTrayIcon>

namespace pelorin {

MenuBarController::MenuBarController(std::function<void()> onOpenApp, std::function<void()> onRequestToggle)
    : onOpenApp_(std::move(onOpenApp)), onRequestToggle_(std::move(onRequestToggle)) {
    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName(QStringLiteral("status_menu"));
    QObject::connect(menu_.get(), &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(); });
    statusItem_ = std::make_unique<QSystemTrayIcon>();
    statusItem_->setObjectName(QStringLiteral("status_item"));
    statusItem_->setIcon(statusIcon(false));
    statusItem_->setToolTip(QStringLiteral("Pelorin"));
    // The tray icon does not take ownership of the menu. menu_ is declared before statusItem_, so
    // the icon is destroyed first and never points to a dead menu.
    statusItem_->setContextMenu(menu_.get());
    QObject::connect(statusItem_.get(), &QSystemTrayIcon::activated, this,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // The signal carries no modifiers, so the keyboard is queried at this
                         // point. Other activation reasons are ignored; a context click opens the
                         // menu set above without passing through here.
                         if (reason == QSystemTrayIcon::Trigger)
                             statusBarItemClicked(Qt::LeftButton, QGuiApplication::queryKeyboardModifiers());
                     });
    statusItem_->show();
    // Told on the first turn of the main loop, once the UI listens to the log.
    QPointer<MenuBarController> self(this);
    // The block runs later from the queue, when the controller may already be gone; the QPointer
    // is null in that case.
    foundation::MainQueue::async([self] {
        if (self && !QSystemTrayIcon::isSystemTrayAvailable())
            NativeLogger::warning("MenuBar", "No system tray available: the status menu is not shown");
    });
}

MenuBarController::~MenuBarController() {
    if (statusItem_) statusItem_->hide();
}

void MenuBarController::setRecording(bool recording) {
    isRecording = recording;
    statusItem_->setIcon(statusIcon(recording));
}

QImage MenuBarController::statusImage(bool recording, const QColor& colour, qreal scale) {
    // The image has scaled pixels but is drawn in 18-point coordinates: at scale 2 it is 36 x 36
    // pixels, and the device pixel ratio maps the same shapes onto them.
    QImage image(QSize(18, 18) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF circle(1, 1, 16, 16);
    if (recording) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(circle);
        // Clear mode erases the disc's pixels to make a real hole. In the normal mode a
        // transparent fill would leave the disc as it was.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(QRectF(6, 6, 6, 6), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        p.setPen(QPen(colour, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));  // a 2-point line inside the circle's edge
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(6, 6, 6, 6));
    }
    return image;
}

QColor MenuBarController::symbolColour() {
    // The tray's colour can differ from the application's theme, so it comes first. The palette
    // needs an application object; without one the symbol is black.
    if (auto tray = gfx::systemTrayForeground()) return QColor(tray->red, tray->green, tray->blue);
    return qApp ? QApplication::palette().color(QPalette::WindowText) : QColor(Qt::black);
}

QIcon MenuBarController::statusIcon(bool recording) {
    const QColor colour = symbolColour();
    QIcon icon;
    // One pixmap for normal and one for double-density screens, so that the icon need not be
    // enlarged.
    for (qreal scale : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(statusImage(recording, colour, scale)));
    // A symbol shape: trays that recolour symbols draw it in their own text colour.
    icon.setIsMask(true);
    return icon;
}

void MenuBarController::statusBarItemClicked(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    if (button == Qt::RightButton || (modifiers & Qt::MetaModifier)) {
        menu_->popup(QCursor::pos());
        return;
    }
    if (onRequestToggle_) onRequestToggle_();
}

void MenuBarController::menuNeedsUpdate() {
    // Clearing also deletes the previous actions, since the menu owns them, and their connections
    // go with them.
    menu_->clear();
    auto& strings = NativeStringsStore::shared();
    // Takes the handler as a member pointer, so that all entries share one way of being made. The
    // returned action lets the caller set its visibility.
    auto add = [&](const char* key, const char* name, void (MenuBarController::*action)(), const QKeySequence& keys) {
        QAction* a = menu_->addAction(QString::fromStdString(strings.string(key)));
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(keys);
        QObject::connect(a, &QAction::triggered, this, [this, action] { (this->*action)(); });
        return a;
    };
    // Both entries are added each time and exactly one is visible, so either can be found by its
    // object name.
    add("menu.startRecording", "status_menu_start", &MenuBarController::startClicked, {})->setVisible(!isRecording);
    add("menu.stopRecording", "status_menu_stop", &MenuBarController::stopClicked, {})->setVisible(isRecording);
    menu_->addSeparator();
    add("menu.openApp", "status_menu_open", &MenuBarController::openAppClicked, QKeySequence(QStringLiteral("Ctrl+O")));
    menu_->addSeparator();
    add("menu.quit", "status_menu_quit", &MenuBarController::quitClicked, QKeySequence(QStringLiteral("Ctrl+Q")));
}

void MenuBarController::startClicked() {
    // Start and stop share one toggle callback. Without the check, a start chosen after a
    // recording had begun would ask for the opposite.
    if (!isRecording && onRequestToggle_) onRequestToggle_();
}

void MenuBarController::stopClicked() {
    if (isRecording && onRequestToggle_) onRequestToggle_();
}

void MenuBarController::openAppClicked() {
    if (onOpenApp_) onOpenApp_();
}

void MenuBarController::quitClicked() {
    QCoreApplication::quit();
}

}  // namespace pelorin
