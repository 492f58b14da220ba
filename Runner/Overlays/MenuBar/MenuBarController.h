#pragma once
// The application's status item (a system tray icon): a record symbol that turns into a stop
// symbol while a recording runs, and a menu to start or stop a recording, bring the main window
// forward, or quit. It starts and stops nothing itself: start and stop requests go to the toggle
// action, which the host forwards to the UI as "menuBarToggleRequest".
//
// Threads and ownership: main thread only; made and kept by the main window for the process.
// The menu is rebuilt each time it is about to open, from the latest strings and state. A
// desktop without a system tray has no status item: that is logged as a WARNING at start.
#include <QIcon>
#include <QImage>
#include <QObject>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace pelorin {

class MenuBarController : public QObject {
public:
    MenuBarController(std::function<void()> onOpenApp, std::function<void()> onRequestToggle);
    ~MenuBarController() override;

    // Written by the host's recording-state handler; setRecording also swaps the icon.
    bool isRecording = false;
    void setRecording(bool recording);

    // The 18 x 18 status image: a ring with a centre dot while idle, a disc with a square hole
    // while recording; drawn in `colour` (the tray's text colour).
    static QImage statusImage(bool recording, const QColor& colour, qreal scale = 1.0);
    // The status image marked as a mask, drawn in the colour the tray asks for (else the
    // application's text colour).
    static QIcon statusIcon(bool recording);
    static QColor symbolColour();

    // A press on the item: the secondary button, or the primary one with the Super key held,
    // pops up the menu; any other press asks for a toggle.
    void statusBarItemClicked(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // Rebuilds the menu (run before each opening).
    void menuNeedsUpdate();

    void startClicked();
    void stopClicked();
    void openAppClicked();
    void quitClicked();

    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }

private:
    std::function<void()> onOpenApp_;
    std::function<void()> onRequestToggle_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
};

}  // namespace pelorin
