#pragma once
// ExportOverlay: a dimmed barrier over the whole window that blocks every click behind it (a
// click on it dismisses nothing) with a card centred in it, at most `maxCardWidth` wide. The
// export dialog and the progress modal are drawn on it.
// Threads and ownership: main thread; a child of the context's window, owning its card.
#include <QWidget>

class QVBoxLayout;

namespace pelorin::app {

class ExportOverlay : public QWidget {
    Q_OBJECT
public:
    ExportOverlay(QWidget* context, int maxCardWidth, QWidget* parentOverride = nullptr);

    QWidget* card() const { return card_; }
    QVBoxLayout* cardLayout() const { return cardLayout_; }
    // Covers the parent and shows itself on top.
    void present();
    // A shown overlay in `window`, or null: key handlers stand aside while one is open.
    static ExportOverlay* openIn(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCard();

    int maxCardWidth_;
    QWidget* card_;
    QVBoxLayout* cardLayout_;
};

}  // namespace pelorin::app
