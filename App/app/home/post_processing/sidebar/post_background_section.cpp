/*
 * Shows the background image and colour of the recording being edited and passes the user's
 * changes on. Clicks do not alter the display directly: they go out through the callbacks, and the
 * rows, thumbnail and selected swatch change when showValues is called with new values. showValues
 * also keeps a copy of those values, which the swatches read for the lock and the colour dialog
 * for its starting colour. Thumbnails, the image picker and the dialog answer later, so their
 * handlers check that the section still exists. The texts and callbacks are held by reference and
 * must outlive it.
 */
#include "App/app/home/post_processing/sidebar/post_background_section.h"
#include "App/app/home/post_processing/sidebar/background_thumbnail.h"

#include "App/app/home/post_processing/sidebar/post_sidebar_rows.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_color_picker.h"
#include "App/ui/platform/widgets/app_dialog.h"
#include "App/ui/platform/widgets/app_icon_button.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/theme_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace pelorin::app {

// ---- swatch

ColorSwatch::ColorSwatch(std::optional<uint32_t> argb, std::function<void()> onClick, QWidget* parent)
    : QWidget(parent), argb_(argb), onClick_(std::move(onClick)) {
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
}

void ColorSwatch::setSelected(bool selected) {
    // showValues calls this on each swatch every time, so an unchanged state returns before asking
    // for a repaint.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

// Draws from the outside in: of the 36 px widget, the selection ring gets a 34 px circle, the
// colour a 26 px one and the no-colour sign a 14 px one. The space between ring and colour stays
// free when the swatch is not selected.
void ColorSwatch::paintEvent(QPaintEvent*) {
    const auto& t = ui::themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QRectF inner = outer.adjusted(4, 4, -4, -4);
    if (selected_) {
        QColor glow = t.colorScheme.primary;
        glow.setAlphaF(0.25);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(outer);
        p.setPen(QPen(t.colorScheme.primary, 2));
        p.setBrush(Qt::NoBrush);
        // The 2 px pen is centred on its path, so moving the path in by 1 px keeps the ring inside
        // the glow.
        p.drawEllipse(outer.adjusted(1, 1, -1, -1));
    }
    p.setPen(QPen(t.colorScheme.outlineVariant, 1));
    if (argb_) {
        p.setBrush(QColor::fromRgba(*argb_));
        p.drawEllipse(inner);
        return;
    }
    p.setBrush(t.colorScheme.surface);
    p.drawEllipse(inner);
    // The prohibition sign.
    const QRectF sign = inner.adjusted(6, 6, -6, -6);
    p.setPen(QPen(t.colorScheme.onSurfaceVariant, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(sign);
    // The 15% inset puts the ends of the slash on the circle: for the 14 px sign they lie 4.9 px
    // from the centre on both axes, about 6.9 px away against a radius of 7.
    p.drawLine(QPointF(sign.left() + sign.width() * 0.15, sign.bottom() - sign.height() * 0.15),
               QPointF(sign.right() - sign.width() * 0.15, sign.top() + sign.height() * 0.15));
}

void ColorSwatch::mouseReleaseEvent(QMouseEvent* event) {
    // Counts as a click only when the left button is released inside the swatch, so dragging off
    // it before letting go does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && onClick_) onClick_();
}

// ---- section

PostBackgroundSection::PostBackgroundSection(const AppLocalizations& l10n, const PostSidebarCallbacks& callbacks,
                                             QWidget* parent)
    : QWidget(parent), l10n_(l10n), callbacks_(callbacks) {
    setObjectName(QStringLiteral("post_background_section"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    column->addWidget(sidebarHeading(l10n.text("edit.backgroundImage"), this));
    imageRow_ = new QWidget(this);
    imageRow_->setObjectName(QStringLiteral("post_background_image_row"));
    auto* imageLine = new QHBoxLayout(imageRow_);
    imageLine->setContentsMargins(0, 0, 0, 0);
    thumbnail_ = new QLabel(imageRow_);
    thumbnail_->setFixedSize(48, 48);
    thumbnail_->setObjectName(QStringLiteral("post_background_thumbnail"));
    imageLine->addWidget(thumbnail_);
    imageName_ = new ui::StyledLabel({}, [](const ui::ThemeData& t) { return t.textTheme.bodyMedium; },
                                     ui::StyledLabel::Lines::one, imageRow_);
    imageName_->setObjectName(QStringLiteral("post_background_image_name"));
    imageName_->setMinimumWidth(20);
    imageLine->addWidget(imageName_, 1);
    auto* remove = new ui::AppIconButton(
        ui::KitGlyph::close,
        [this] {
            if (callbacks_.setBackgroundImagePath) callbacks_.setBackgroundImagePath(std::nullopt);
        },
        l10n.text("edit.deleteImage"), imageRow_);
    nameControl(remove, "post_background_image_remove_button", l10n.text("edit.deleteImage"));
    imageLine->addWidget(remove);
    column->addWidget(imageRow_);
    // Made without a handler; showValues attaches one according to the lock, as it does for the
    // "More colors" button.
    pick_ = new ui::AppButton(l10n.text("edit.pickImage"), {}, this, ui::AppButtonVariant::secondary);
    pick_->setExpand(true);
    nameControl(pick_, "post_pick_image_button", l10n.text("edit.pickImage"));
    column->addWidget(pick_);

    column->addWidget(sidebarHeading(l10n.text("edit.backgroundColor"), this));
    auto* swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(6);
    // The order of the calls matters: showValues expects the no-colour swatch at index 0 and
    // kSwatches[i] at index i + 1.
    auto addSwatch = [&](std::optional<uint32_t> argb, int index, const char* spokenId) {
        auto* s = new ColorSwatch(
            argb,
            [this, argb] {
                // The lock is read at the time of the click, so a change of lock needs no new
                // handler on the swatches.
                if (!shown_.isEditingLocked && callbacks_.setBackgroundColor) callbacks_.setBackgroundColor(argb);
            },
            this);
        s->setObjectName(QStringLiteral("post_color_swatch_%1").arg(index));
        s->setAccessibleName(l10n.text(spokenId));
        swatches_.push_back(s);
        swatchRow->addWidget(s);
    };
    addSwatch(std::nullopt, 0, "edit.swatch.none");
    for (size_t i = 0; i < kSwatches.size(); ++i) addSwatch(kSwatches[i], int(i) + 1, kSwatchNames[i]);
    swatchRow->addStretch(1);
    column->addLayout(swatchRow);
    moreColors_ = new ui::AppButton(l10n.text("exportFlow.moreColors"), {}, this, ui::AppButtonVariant::secondary);
    moreColors_->setExpand(true);
    nameControl(moreColors_, "post_more_colors_button", l10n.text("exportFlow.moreColors"));
    column->addWidget(moreColors_);
}

void PostBackgroundSection::showValues(const PostSidebarValues& v) {
    shown_ = v;
    imageRow_->setVisible(v.backgroundImagePath.has_value());
    // Decodes again only when the path changes. thumbnailPath_ is kept when the image is removed,
    // so choosing the same image again shows the pixmap still in the label.
    if (v.backgroundImagePath && thumbnailPath_ != v.backgroundImagePath) {
        thumbnailPath_ = v.backgroundImagePath;
        const QString path = QString::fromStdString(*v.backgroundImagePath);
        // Clears the old picture at once, so it does not stand beside the new name while the
        // decode runs.
        thumbnail_->setPixmap({});
        // Decoded off the UI thread; a result for a path no longer shown is dropped.
        QPointer<PostBackgroundSection> self(this);
        loadBackgroundThumbnail(path, 48, [self, wanted = *v.backgroundImagePath](const QImage& image) {
            if (self && self->thumbnailPath_ == wanted) self->thumbnail_->setPixmap(QPixmap::fromImage(image));
        });
        // Keeps what follows the last slash: "/home/a/pic.png" shows as "pic.png".
        imageName_->setFullText(path.section('/', -1));
    }
    if (v.isEditingLocked) pick_->setOnPressed({});
    else
        pick_->setOnPressed([this] {
            if (!callbacks_.pickImage) return;
            QPointer<PostBackgroundSection> self(this);
            callbacks_.pickImage([self](std::optional<std::string> path) {
                // No path means nothing was picked, and the current image stays.
                if (self && path && self->callbacks_.setBackgroundImagePath) self->callbacks_.setBackgroundImagePath(path);
            });
        });
    // The no-colour swatch is selected only when there is no image either. With an image and no
    // colour, or with a colour outside kSwatches, no swatch is selected.
    const bool none = !v.backgroundColor && !v.backgroundImagePath;
    swatches_[0]->setSelected(none);
    for (size_t i = 0; i < kSwatches.size(); ++i)
        swatches_[i + 1]->setSelected(v.backgroundColor && *v.backgroundColor == kSwatches[i]);
    if (v.isEditingLocked) moreColors_->setOnPressed({});
    else moreColors_->setOnPressed([this] { openColorDialog(); });
}

// Lets the user mix a colour outside the swatches. The colour reaches the callback only after the
// dialog is confirmed; closing or cancelling changes nothing.
void PostBackgroundSection::openColorDialog() {
    auto* picker = new ui::AppColorPicker(QColor::fromRgba(shown_.backgroundColor.value_or(0xFFFFFFFFu)), false, 280);
    picker->setObjectName(QStringLiteral("post_color_picker"));
    ui::AppDialogRequest<qlonglong> request;
    request.maxWidth = 360;
    request.primaryLabel = l10n_.text("exportFlow.gotIt");
    QPointer<ui::AppColorPicker> source(picker);
    // The 64-bit result leaves room for -1 as "no colour": opaque white, 0xFFFFFFFF, becomes
    // 4294967295 here, whereas in a signed 32-bit value it would be equal to -1.
    request.primaryBuilder = [source] { return source ? qlonglong(source->color().rgba()) : qlonglong(-1); };
    request.secondaryLabel = l10n_.text("exportFlow.cancel");
    request.secondaryResult = -1;
    QPointer<PostBackgroundSection> self(this);
    ui::AppDialog::showFor<qlonglong>(this, picker, l10n_.text("edit.pickColor"), request,
                                      [self](std::optional<qlonglong> picked) {
                                          if (!self || !picked || *picked == -1) return;
                                          if (self->callbacks_.setBackgroundColor)
                                              self->callbacks_.setBackgroundColor(uint32_t(*picked));
                                      });
}

}  // namespace pelorin::app
