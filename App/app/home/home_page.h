#pragma once
// The home page. Until the home screen lands this is its least form: the title, relabelled in
// place on every language change, and the native menu strings pushed when the language
// changes (attached once built and again on every refresh of the root).
// Threads and ownership: main thread; owned by the permissions gate that shows it.
#include "App/app/shell/app_scope.h"

#include <QLabel>
#include <QWidget>

namespace pelorin::app {

class HomePage : public QWidget {
    Q_OBJECT
public:
    HomePage(const QString& title, AppScope scope, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void attachNativeStrings();

    AppScope scope_;
    QLabel* title_;
    bool bound_ = false;
};

}  // namespace pelorin::app
