/*
 * Lays out a three-item rail beside a header and a scroll area, and fills the scroll area with the
 * sections of one tab. A rail click goes through selectTab() to buildTab(), which replaces the
 * whole body and creates its sections from values_. setValues() instead goes through updateTab(),
 * which refreshes the existing sections and lets the update...Slot() methods add or remove the
 * optional ones. User changes leave through the callbacks handed to each section. The section
 * pointers are null for tabs that are not open, so the update methods test them first.
 */
#include "App/app/home/recording_options/recording_options_sidebar.h"

#include "App/app/home/recording_options/options_icons.h"
#include "App/app/home/recording_options/overlay_segmented.h"
#include "App/ui/platform/widgets/app_form_row.h"
#include "App/ui/platform/widgets/app_sidebar_tokens.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/theme_host.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelorin::app {

namespace {

// Both arrays are indexed by tab number, 0 to 2, in the same order as the glyphs in the sidebar's
// constructor. buildTab() and updateTab() tie the same numbers to their sections, so a new order
// has to be made in all of these places.
constexpr const char* kTabIds[] = {"options_tab_screen_audio", "options_tab_face_cam", "options_tab_output"};
constexpr const char* kTabTexts[] = {"options.tab.screenAudio", "options.tab.faceCam", "options.tab.output"};

QFont railFont(const QWidget* w, bool selected) {
    return ui::AppSidebarTokens::railLabelStyle(ui::themeOf(w), selected).font(w->font());
}

}  // namespace

// --- rail --------------------------------------------------------------------------------

RailItem::RailItem(const ui::AppIcon& icon, QWidget* parent) : QAbstractButton(parent), icon_(icon) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void RailItem::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

QSize RailItem::sizeHint() const {
    // Measured with the selected font in either state, so selecting a tab does not change the
    // item's size and shift the rail.
    const QFontMetrics fm(railFont(this, true));
    // The label wraps at 52 px, the width paintEvent() leaves for it in a 56 px item. The floor of
    // 1 keeps the height valid for an empty text.
    const int lines = std::max(1, fm.boundingRect(QRect(0, 0, 52, 200), Qt::AlignHCenter | Qt::TextWordWrap, text()).height());
    // Top margin, icon, gap, label, bottom margin: a label 14 px high gives 8 + 24 + 4 + 14 + 8 =
    // 58. The width of 56 is the 60 px rail less its two 2 px margins.
    return {56, 8 + 24 + 4 + lines + 8};
}

void RailItem::paintEvent(QPaintEvent*) {
    const auto& theme = ui::themeOf(this);
    const QColor primary = theme.colorScheme.primary;
    const QColor muted = ui::AppSidebarTokens::variantColour(theme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        QColor fill = primary;
        fill.setAlphaF(0.20);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 0, -2, 0), 10, 10);
    }
    const QColor colour = selected_ ? primary : muted;
    ui::paintIcon(p, icon_, QRectF((width() - 24) / 2.0, 8, 24, 24), colour);
    p.setPen(colour);
    p.setFont(railFont(this, selected_));
    // Starts at 36, which is the 8 + 24 + 4 of sizeHint(), so the two must change together. At a
    // height of 58 the text box is 18 px high, leaving 4 px below it.
    p.drawText(QRect(2, 36, width() - 4, height() - 40), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
}

// --- sidebar -----------------------------------------------------------------------------

RecordingOptionsSidebar::RecordingOptionsSidebar(RecordingSidebarValues values, RecordingSidebarCallbacks callbacks,
                                                 StoreOpener openStore, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), callbacks_(std::move(callbacks)), openStore_(std::move(openStore)) {
    setObjectName(QStringLiteral("recording_options_sidebar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* rail = railArea_ = new QWidget(this);
    rail->setObjectName(QStringLiteral("options_rail"));
    rail->setFixedWidth(kRailWidth);
    auto* railColumn = new QVBoxLayout(rail);
    railColumn->setContentsMargins(2, 0, 2, 0);
    railColumn->setSpacing(0);
    const OptionsGlyph glyphs[] = {OptionsGlyph::monitor, OptionsGlyph::face, OptionsGlyph::tuning};
    for (int i = 0; i < 3; ++i) {
        railColumn->addSpacing(24);
        auto* item = new RailItem(optionsIcon(glyphs[i]), rail);
        item->setObjectName(QLatin1String(kTabIds[i]));
        // The item does not mark itself when clicked; the highlight follows from buildTab(), so a
        // tab chosen in code looks the same as a clicked one.
        connect(item, &QAbstractButton::clicked, this, [this, i] { selectTab(i); });
        railColumn->addWidget(item);
        rail_.push_back(item);
    }
    railColumn->addStretch(1);
    row->addWidget(rail);
    auto* divider = new SectionDivider(false, 0);
    divider->setVertical();
    row->addWidget(divider);

    auto* column = new QWidget(this);
    auto* cl = new QVBoxLayout(column);
    cl->setContentsMargins(16, 16, 12, 0);
    cl->setSpacing(0);
    header_ = new ui::StyledLabel(QString(),
                                  [](const ui::ThemeData& t) {
                                      return ui::AppSidebarTokens::rowTitleStyle(t).withSize(18).withWeight(700);
                                  },
                                  ui::StyledLabel::Lines::one, column);
    header_->setObjectName(QStringLiteral("options_header_title"));
    // The first two titles are English in every language.
    header_->alignToLeadingEdge();
    cl->addWidget(header_);
    scroll_ = new QScrollArea(column);
    scroll_->setObjectName(QStringLiteral("options_body"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The sidebar's card shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    cl->addWidget(scroll_, 1);
    row->addWidget(column, 1);

    // Also does the first build: the rail items have no text until here, and no tab body exists
    // yet.
    retranslate();
}

QString RecordingOptionsSidebar::tabTitle(int index) const { return optionsText(this, kTabTexts[index]); }

void RecordingOptionsSidebar::retranslate() {
    for (int i = 0; i < 3; ++i) {
        rail_[i]->setText(tabTitle(i));
        rail_[i]->setAccessibleName(tabTitle(i));
        // A new text may wrap to another number of lines, so the layout has to ask for sizeHint()
        // again.
        rail_[i]->updateGeometry();
    }
    // The camera and output sections read their labels while they are constructed, so another
    // language needs new sections. They are filled again from values_.
    buildTab();
}

void RecordingOptionsSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Where the layout put the rail: the leading edge, the right one in a right-to-left language.
    p.fillRect(railArea_->geometry(), ui::themeOf(this).colorScheme.surface);
}

void RecordingOptionsSidebar::selectTab(int index) {
    if (index < 0 || index > 2) return;
    // Choosing the open tab again keeps its body, and with it the scroll position and the state
    // the sections hold themselves.
    if (index == tab_ && body_) return;
    tab_ = index;
    buildTab();
}

void RecordingOptionsSidebar::buildTab() {
    for (int i = 0; i < 3; ++i) rail_[i]->setSelected(i == tab_);
    // Cleared by hand because the old body lives on until its deferred deletion, so the QPointers
    // would not be null yet. With a stale overlay_, for example, updateOverlaySlot() would refresh
    // the old section and leave the new slot empty.
    source_ = nullptr;
    audio_ = nullptr;
    cursor_ = nullptr;
    cursorHint_ = nullptr;
    camera_ = nullptr;
    overlaySlot_ = nullptr;
    overlay_ = nullptr;
    output_ = nullptr;
    captureSlot_ = nullptr;
    capture_ = nullptr;
    header_->setFullText(tabTitle(tab_));
    // Only the selected tab's sections exist.
    auto* body = new QWidget(scroll_->viewport());
    body->hide();
    body->setObjectName(QStringLiteral("options_tab_body"));
    bodyLayout_ = new QVBoxLayout(body);
    bodyLayout_->setContentsMargins(0, 12, 0, 32);
    bodyLayout_->setSpacing(0);
    const auto& v = values_;
    const auto& cb = callbacks_;
    if (tab_ == 0) {
        source_ = new RecordingSourceSection(v.source, cb.source, body);
        bodyLayout_->addWidget(source_);
        bodyLayout_->addWidget(new SectionDivider(true, 16));
        audio_ = new RecordingAudioSection(v.audio, cb.audio, openStore_, body);
        bodyLayout_->addWidget(audio_);
        bodyLayout_->addWidget(new SectionDivider(true, 16));
        cursor_ = new OverlaySegmented(QStringLiteral("cursor_highlight_visibility"), v.cursorMode, cb.cursorModeChanged, body);
        bodyLayout_->addWidget(
            optionsFormRow(QStringLiteral("cursor_highlight_visibility"), optionsText(this, "cursor.visibility"), cursor_));
        cursorHint_ = new FadingHint(QStringLiteral("cursor_highlight_hint"), 8, body);
        bodyLayout_->addWidget(cursorHint_);
        // The mode was passed to the constructor above, but the hint gets its text only here.
        updateCursorRow();
    } else if (tab_ == 1) {
        camera_ = new RecordingCameraSection(v.camera, cb.camera, body);
        bodyLayout_->addWidget(camera_);
        overlaySlot_ = new QWidget(body);
        auto* sl = new QVBoxLayout(overlaySlot_);
        sl->setContentsMargins(0, 16, 0, 0);
        bodyLayout_->addWidget(overlaySlot_);
        updateOverlaySlot();
    } else {
        output_ = new RecordingOutputSection(v.output, cb.output, body);
        bodyLayout_->addWidget(output_);
        captureSlot_ = new QWidget(body);
        auto* sl = new QVBoxLayout(captureSlot_);
        sl->setContentsMargins(0, 0, 0, 0);
        sl->setSpacing(0);
        bodyLayout_->addWidget(captureSlot_);
        updateCaptureSlot();
    }
    bodyLayout_->addStretch(1);
    // Taken out before setWidget(), which would delete the body it replaces at once. The
    // deleteLater() below waits for the event loop instead, so a handler of the old tab that led
    // to this call can still return into living widgets.
    QWidget* old = scroll_->takeWidget();
    scroll_->setWidget(body);
    body->setAutoFillBackground(false);  // setWidget turned it on
    body_ = body;
    if (old) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
}

void RecordingOptionsSidebar::setValues(const RecordingSidebarValues& values) {
    if (values == values_) return;
    values_ = values;
    // Only the open tab is refreshed; the others read values_ when they are next built.
    updateTab();
}

void RecordingOptionsSidebar::updateTab() {
    const auto& v = values_;
    if (tab_ == 0) {
        if (source_) source_->setValues(v.source);
        if (audio_) audio_->setValues(v.audio);
        updateCursorRow();
    } else if (tab_ == 1) {
        if (camera_) camera_->setValues(v.camera);
        updateOverlaySlot();
    } else {
        if (output_) output_->setValues(v.output);
        updateCaptureSlot();
    }
}

void RecordingOptionsSidebar::updateCursorRow() {
    if (!cursor_) return;
    cursor_->setMode(values_.cursorMode);
    // All three conditions must hold: enabled and linked shows the hint while idle, and it goes
    // once recordingNow is true. This is the recording phase, not the wider isRecording lock.
    const bool hint = values_.cursorEnabled && values_.cursorLinked && !values_.recordingNow;
    cursorHint_->setHint(hint ? std::optional<QString>(optionsText(this, "cursor.onlyWhenRecording")) : std::nullopt);
}

void RecordingOptionsSidebar::updateOverlaySlot() {
    if (!overlaySlot_) return;
    // Any selected id counts, also one the camera list lacks.
    const bool wanted = values_.camera.selectedId.has_value();
    // Three cases: create, remove or refresh. A section just created took its values in the
    // constructor and needs no setValues().
    if (wanted && !overlay_) {
        overlay_ = new RecordingOverlaySection(values_.overlay, callbacks_.overlay, overlaySlot_);
        overlaySlot_->layout()->addWidget(overlay_);
    } else if (!wanted && overlay_) {
        // Deleting the widget also removes it from the slot's layout and resets the QPointer, so
        // the next selected id takes the create branch again.
        delete overlay_.data();
    } else if (overlay_) {
        overlay_->setValues(values_.overlay);
    }
    // A hidden widget takes no room in the layout, whereas an empty visible slot would still add
    // its 16 px top margin.
    overlaySlot_->setVisible(wanted);
}

void RecordingOptionsSidebar::updateCaptureSlot() {
    if (!captureSlot_) return;
    // The section is offered for every target mode except a single app window, so a change made in
    // the source values decides what the output tab shows.
    const bool wanted = values_.source.targetMode != DisplayTargetMode::singleAppWindow;
    if (wanted && !capture_) {
        auto* l = captureSlot_->layout();
        l->addWidget(new SectionDivider(true, 16));
        capture_ = new RecordingCaptureSettingsSection(values_.isRecording, values_.excludeRecorderApp,
                                                       callbacks_.excludeRecorderAppChanged, captureSlot_);
        l->addWidget(capture_);
    } else if (!wanted && capture_) {
        // Empties the whole slot, because the divider was added along with the section and would
        // otherwise pile up at each return. takeAt() hands over the layout item, which does not
        // own its widget, so both are deleted; capture_ then becomes null by itself.
        while (auto* item = captureSlot_->layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    } else if (capture_) {
        capture_->setValues(values_.isRecording, values_.excludeRecorderApp);
    }
    captureSlot_->setVisible(wanted);
}

}  // namespace pelorin::app
