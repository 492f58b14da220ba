// The wrapping label shows all of its text: it breaks between words and inside a word wider than
// the line (a long path), its height for a width holds every line, and it reads from the leading
// edge in either direction.
#include "App/ui/platform/widgets/wrapping_label.h"
#include "support/EventLoop.h"

#include <QImage>
#include <gtest/gtest.h>

#include <QPainter>

using namespace pelorin::ui;

namespace {

// The amount of ink (darkness) in a picture of black text on white.
double inkOf(const QImage& picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    double ink = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) ink += 255 - row[x];
    }
    return ink;
}

// Where the ink lies, across.
std::pair<int, int> inkColumns(const QImage& picture) {
    int left = picture.width(), right = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qGray(picture.pixel(x, y)) < 160) left = std::min(left, x), right = std::max(right, x);
    return {left, right};
}

}  // namespace

TEST(WrappingLabel, ShowsEveryLineOfItsTextAtAnyWidth) {
    REQUIRE_DISPLAY();
    const QString path = "/tmp/a_cache_folder_whose_long_name_has_no_space_in_it_anywhere_at_all/com.vrel.pelorin/Temp/"
                         "Pelorin_2026-12-15_20-56-40.A3BC3303-4F4C-4417-A991-5F11C8710875.inprogress.mov";
    struct Row {
        const char* why;
        QString text;
        int width;
        Qt::LayoutDirection direction;
    };
    const Row rows[] = {
        {"a sentence on one line", "Export successful", 400, Qt::LeftToRight},
        {"a sentence over lines", "The recording stopped with an error. Everything recorded until then was kept and is shown here.",
         180, Qt::LeftToRight},
        {"a path wider than the line", "Kept here: " + path, 200, Qt::LeftToRight},
        {"one unbroken word", QString(120, QChar('x')), 150, Qt::LeftToRight},
        {"Arabic with a path, right to left", QString::fromUtf8("تم الاحتفاظ بكل ما سُجّل وهو معروض هنا: ") + path, 260,
         Qt::RightToLeft},
        {"Romanian, narrow", QString::fromUtf8("Tot ce s-a înregistrat până atunci a fost păstrat și este afișat aici: ") + path,
         120, Qt::LeftToRight},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        WrappingLabel label;
        label.setLayoutDirection(row.direction);
        QFont f = label.font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        label.setFont(f);
        QPalette palette = label.palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        palette.setColor(QPalette::Window, Qt::white);
        label.setPalette(palette);
        label.setAutoFillBackground(true);
        label.setText(row.text);

        const int flags = Qt::TextWordWrap | Qt::TextWrapAnywhere;
        const QRect needed = QFontMetrics(f).boundingRect(QRect(0, 0, row.width, 1 << 20), flags, row.text);
        const int height = label.heightForWidth(row.width);
        EXPECT_GE(height, needed.height()) << "every line has room";
        label.resize(row.width, height);

        // All the ink of the text drawn unclipped is in the label's picture.
        const QImage shown = label.grab().toImage();
        QImage reference(shown.size() + QSize(0, 200), QImage::Format_RGB32);
        reference.setDevicePixelRatio(shown.devicePixelRatio());
        reference.fill(Qt::white);
        {
            QPainter p(&reference);
            p.setFont(f);
            p.setPen(Qt::black);
            p.setLayoutDirection(row.direction);
            p.drawText(QRect(0, 0, row.width, 1 << 20), flags | Qt::AlignLeft, row.text);
        }
        EXPECT_NEAR(inkOf(shown) / inkOf(reference), 1.0, 0.04) << "no text is cut off";

        // The text starts at the leading edge.
        const auto [left, right] = inkColumns(shown);
        ASSERT_LE(left, right) << "no text painted";
        if (row.direction == Qt::LeftToRight) EXPECT_LE(left, 3);
        else EXPECT_GE(right, shown.width() - 4);
    }
}
