#pragma once
// The view shown in place of any part of the UI whose build failed: dark grey, one centred
// white text in the system's language (not the app setting), its direction from that language.
#include <QLocale>
#include <QWidget>

namespace pelorin::app {

class AppErrorViewBuilder {
public:
    static QWidget* build(QWidget* parent, const QLocale& systemLocale = QLocale::system());
};

}  // namespace pelorin::app
