#pragma once
// The desktop's published light or dark preference, for the "System Default" theme: the
// freedesktop settings portal's "color-scheme" (read without blocking and followed when it
// changes), else the GTK settings ("gtk-application-prefer-dark-theme", a "-dark" theme name),
// else KDE's colour scheme name. Nothing published reads as light.
// Threads and ownership: main thread; one process-wide instance.
#include <QObject>
#include <QString>

#include <optional>

class QDBusVariant;

namespace pelorin::ui {

class DesktopColourScheme : public QObject {
    Q_OBJECT
public:
    static DesktopColourScheme& instance();

    // `configDir` holds gtk-3.0/, gtk-4.0/ and kdeglobals; the portal is asked only when
    // `askPortal` is set and a session bus is announced.
    DesktopColourScheme(QString configDir, bool askPortal, QObject* parent = nullptr);

    // True for dark, false for light, none when the desktop publishes nothing.
    std::optional<bool> prefersDark() const;

    // The portal's value: 1 prefers dark, 2 prefers light, anything else says nothing.
    static std::optional<bool> fromPortalValue(uint value);
    // The text of a GTK settings.ini.
    static std::optional<bool> fromGtkSettings(const QString& text);
    // The text of KDE's kdeglobals.
    static std::optional<bool> fromKdeGlobals(const QString& text);

signals:
    void changed();

private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void askThePortal();
    void setPortalValue(uint value);
    std::optional<bool> readFiles(const QString& configDir) const;

    std::optional<bool> portal_;
    std::optional<bool> files_;
};

}  // namespace pelorin::ui
