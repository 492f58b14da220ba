#pragma once
// A message the user reads and acknowledges: the kit's dialog with the text and one "OK".
// Used to say that something the user asked for could not be done where the screen has no
// notice line of its own.
// Threads and ownership: main thread; the dialog belongs to the context's window.
#include <QString>

class QWidget;

namespace pelorin::ui {

class AppDialog;

AppDialog* showAppMessage(QWidget* context, const QString& title, const QString& message);

}  // namespace pelorin::ui
