/*
 * Builds the export form on an overlay card and turns it into one result. Each dropdown writes its
 * choice straight into a field; submit() gathers the fields with the trimmed name, and both it and
 * dismiss() end in finish(), which hands over the callback once. Because the choices live in
 * fields and not in widgets, relabel() can empty the card and run build() again without losing
 * them. The folder comes from an asynchronous chooser, whose answer may arrive after the dialog
 * has closed.
 */
#include "App/app/home/export/export_file_dialog.h"

#include "App/app/shell/platform_app.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_icon_button.h"
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/theme_host.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace pelorin::app {

namespace {

using ui::PlatformMenuItem;

QString trimmedText(const QString& s) { return s.trimmed(); }

ui::StyledLabel* caption(const QString& text, QWidget* parent) {
    return new ui::StyledLabel(text, [](const ui::ThemeData& t) { return t.textTheme.labelLarge; },
                               ui::StyledLabel::Lines::one, parent);
}

// The caption and the control share one row widget, so hiding the row hides both. Adding the
// control to the column also moves it from its first parent into the row.
QWidget* labelled(const QString& label, QWidget* control, QWidget* parent, const QString& name) {
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(caption(label, row));
    column->addWidget(control);
    return row;
}

// Binds a dropdown to `field`: choosing an entry makes it the selection at once.
template <class T>
void bindChoice(ui::PlatformDropdown* dropdown, std::vector<PlatformMenuItem<T>> items, T& field,
                std::function<void()> after = {}) {
    // The callback keeps a reference to the field, which must therefore outlive the dropdown; here
    // the fields are members of the dialog that owns the dropdowns. The items are copied, since
    // the callback runs after this function has returned.
    ui::bindDropdown<T>(dropdown, items, field, [dropdown, items, &field, after](std::optional<T> v) {
        if (!v) return;
        field = *v;
        // The index is found by value: with the formats mov, gif, mp4, choosing gif sets index 1.
        for (int i = 0; i < int(items.size()); ++i)
            if (items[i].value == *v) dropdown->setCurrentIndex(i);
        // Runs after the field is written, so showFormatRows() already sees the new format.
        if (after) after();
    });
}

// The id tests find a control by; a screen reader hears `spoken`, else the control's own text.
void name(QWidget* w, const char* id, const QString& spoken = QString()) {
    w->setObjectName(QString::fromLatin1(id));
    if (!spoken.isEmpty()) w->setAccessibleName(spoken);
}

}  // namespace

// input_ is declared before the choice fields and so is filled before they read from it. The
// parameter itself has been moved from by then.
ExportFileDialog::ExportFileDialog(QWidget* context, ExportFileDialogInput input, Done done)
    : ExportOverlay(context, kMaxWidth), input_(std::move(input)), done_(std::move(done)),
      resolution_(input_.initialResolution), format_(input_.initialFormat), codec_(input_.initialCodec),
      bitrate_(input_.initialBitrate) {
    setObjectName(QStringLiteral("export_file_dialog"));
    build();
    if (auto* app = PlatformApp::of(context)) connect(app, &PlatformApp::refreshRequested, this, &ExportFileDialog::relabel);
}

void ExportFileDialog::relabel() {
    // The card is built again in the new language; what was typed and chosen stays.
    const QString typed = name_->text();
    const bool focused = name_->hasFocus();
    // Only direct children are listed, because deleting one also deletes its descendants and a
    // full list would then hold dangling pointers. Nested layouts and spacers remain in the card
    // layout and go in the loop below.
    for (QWidget* child : card()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    while (QLayoutItem* item = cardLayout()->takeAt(0)) delete item;
    // build() fills the name field from input_, so the typed text is carried over there.
    input_.initialFileName = typed.toStdString();
    // Built while the card is hidden, the new controls show with it.
    card()->hide();
    build();
    card()->show();
    // build() has put the initial folder label back, so a folder chosen since then must be shown
    // again.
    if (folder_) location_->setFullText(QString::fromStdString(*folder_));
    // present() also shows the overlay, so calling it on a dialog that finish() has hidden would
    // bring that dialog back until its deletion.
    if (isVisible()) present();
    if (focused) name_->setFocus(Qt::OtherFocusReason);
}

ExportFileDialog* ExportFileDialog::open(QWidget* context, ExportFileDialogInput input, Done done) {
    if (!context) {
        // Without a context the empty result still comes from the event loop, so the callback runs
        // after open() has returned, as it does for a real dialog.
        QTimer::singleShot(0, qApp, [done = std::move(done)] {
            if (done) done(std::nullopt);
        });
        return nullptr;
    }
    auto* dialog = new ExportFileDialog(context, std::move(input), std::move(done));
    dialog->present();
    dialog->name_->setFocus(Qt::OtherFocusReason);
    // The proposed name is selected, so typing replaces it.
    dialog->name_->selectAll();
    return dialog;
}

Task<std::optional<ExportFileDialogResult>> ExportFileDialog::show(QWidget* context, ExportFileDialogInput input) {
    Promise<std::optional<ExportFileDialogResult>> promise;
    // The returned pointer is not needed: with a null context the callback still resolves the
    // task, with no result.
    open(context, std::move(input), [promise](std::optional<ExportFileDialogResult> result) {
        promise.resolve(std::move(result));
    });
    return promise.task();
}

// Expects an empty card. It runs again on each relabel() and reassigns name_, codecRow_,
// bitrateRow_ and location_, so copies of these pointers must not be kept across a refresh.
void ExportFileDialog::build() {
    const auto& l10n = PlatformApp::l10nOf(parentWidget());
    auto* body = card();
    auto* column = cardLayout();
    setAccessibleName(l10n.text("exportFlow.dialogTitle"));

    auto* header = new QHBoxLayout;
    auto* title = new ui::StyledLabel(l10n.text("exportFlow.dialogTitle"),
                                      [](const ui::ThemeData& t) { return t.textTheme.titleLarge; },
                                      ui::StyledLabel::Lines::one, body);
    name(title, "export_file_dialog_title", l10n.text("exportFlow.dialogTitle"));
    header->addWidget(title, 1);
    auto* closeButton = new ui::AppIconButton(ui::KitGlyph::close, [this] { dismiss(); }, l10n.text("exportFlow.cancel"),
                                              body);
    name(closeButton, "export_file_dialog_close_button");
    header->addWidget(closeButton);
    column->addLayout(header);

    // Name and format.
    name_ = new QLineEdit(QString::fromStdString(input_.initialFileName), body);
    name(name_, "export_file_dialog_name_field", l10n.text("export.filename"));
    connect(name_, &QLineEdit::returnPressed, this, &ExportFileDialog::submit);
    auto* format = new ui::PlatformDropdown(body);
    name(format, "export_file_dialog_format_dropdown", l10n.text("export.format"));
    // The format is the one choice with a follow-up, because it decides whether the codec and
    // bitrate rows are shown.
    bindChoice<ExportFormat>(
        format, {{ExportFormat::mov, ".mov"}, {ExportFormat::gif, ".gif"}, {ExportFormat::mp4, ".mp4"}}, format_,
        [this] { showFormatRows(); });
    format->setFixedWidth(100);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    nameRow->addWidget(name_, 1);
    nameRow->addWidget(format, 0, Qt::AlignBottom);
    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(6);
    nameBlock->addWidget(caption(l10n.text("export.filename"), body));
    nameBlock->addLayout(nameRow);
    column->addLayout(nameBlock);

    // Resolution.
    auto* resolution = new ui::PlatformDropdown(body);
    name(resolution, "export_file_dialog_resolution_dropdown", l10n.text("export.resolution"));
    // QWIDGETSIZE_MAX is Qt's value for no maximum, so the dropdown may stretch across the row.
    resolution->setMaximumWidth(QWIDGETSIZE_MAX);
    bindChoice<ResolutionPreset>(resolution,
                                 {{ResolutionPreset::autoResolution, l10n.text("exportFlow.auto")},
                                  {ResolutionPreset::p1080, QStringLiteral("1080p")},
                                  {ResolutionPreset::p1440, l10n.text("export.res.1440")},
                                  {ResolutionPreset::p2160, l10n.text("export.res.2160")},
                                  {ResolutionPreset::p4320, l10n.text("export.res.4320")}},
                                 resolution_);
    column->addWidget(labelled(l10n.text("export.resolution"), resolution, body, "export_file_dialog_resolution_row"));

    // Codec and bitrate (not for GIF).
    auto* codec = new ui::PlatformDropdown(body);
    name(codec, "export_file_dialog_codec_dropdown", l10n.text("export.codec"));
    bindChoice<ExportCodec>(
        codec, {{ExportCodec::hevc, l10n.text("export.codec.hevc")}, {ExportCodec::h264, l10n.text("export.codec.h264")}},
        codec_);
    codecRow_ = labelled(l10n.text("export.codec"), codec, body, "export_file_dialog_codec_row");
    column->addWidget(codecRow_);
    auto* bitrate = new ui::PlatformDropdown(body);
    name(bitrate, "export_file_dialog_bitrate_dropdown", l10n.text("export.bitrate"));
    bindChoice<ExportBitratePreset>(bitrate,
                                    {{ExportBitratePreset::autoBitrate, l10n.text("exportFlow.auto")},
                                     {ExportBitratePreset::low, l10n.text("export.bitrate.low")},
                                     {ExportBitratePreset::medium, l10n.text("export.bitrate.medium")},
                                     {ExportBitratePreset::high, l10n.text("export.bitrate.high")}},
                                    bitrate_);
    bitrateRow_ = labelled(l10n.text("export.bitrate"), bitrate, body, "export_file_dialog_bitrate_row");
    column->addWidget(bitrateRow_);

    // Location.
    auto* locationRow = new QHBoxLayout;
    locationRow->setSpacing(8);
    locationRow->addWidget(caption(l10n.text("export.location"), body));
    // The label is display text only. folder_ stays empty until a folder is chosen, so a result
    // without a choice carries no folder.
    location_ = new ui::StyledLabel(QString::fromStdString(input_.folderLabel),
                                    [](const ui::ThemeData& t) { return t.textTheme.bodyMedium; },
                                    ui::StyledLabel::Lines::one, body);
    name(location_, "export_file_dialog_location");
    location_->alignToLeadingEdge();
    // An explicit minimum replaces the one from the size hint, so the layout can shrink a long
    // path to 40 pixels instead of widening the row.
    location_->setMinimumWidth(40);
    locationRow->addWidget(location_, 1);
    auto* change = new ui::AppButton(l10n.text("exportFlow.change"), [this] { chooseFolder(); }, body,
                                     ui::AppButtonVariant::secondary, ui::AppButtonSize::compact);
    change->setAppIcon(ui::AppIcon(QApplication::style()->standardIcon(QStyle::SP_DirIcon)));
    name(change, "export_file_dialog_change_folder_button");
    locationRow->addWidget(change);
    column->addLayout(locationRow);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* exportButton = new ui::AppButton(l10n.text("exportFlow.export"), [this] { submit(); }, body);
    name(exportButton, "export_file_dialog_export_button");
    actions->addWidget(exportButton);
    column->addSpacing(4);
    column->addLayout(actions);

    // The initial format may already be GIF, so the rows are set once before the dialog is shown.
    showFormatRows();
}

// Tests isHidden() and not isVisible(), so the answer concerns the rows alone and holds while the
// dialog itself is not on screen.
bool ExportFileDialog::codecRowsShown() const { return !codecRow_->isHidden() && !bitrateRow_->isHidden(); }

void ExportFileDialog::showFormatRows() {
    const bool shown = format_ != ExportFormat::gif;
    codecRow_->setHidden(!shown);
    bitrateRow_->setHidden(!shown);
    // Hiding or showing rows changes the height of the card, so it is placed again. Before the
    // first present() this is skipped, as it would open the dialog during construction.
    if (isVisible()) present();
}

void ExportFileDialog::chooseFolder() {
    if (closed_ || !input_.chooseFolder) return;
    QPointer<ExportFileDialog> self(this);
    auto chosen = input_.chooseFolder();
    chosen.then([self, chosen] {
        // The pointer alone is not enough: after finish() the dialog lives on until the event loop
        // deletes it, and closed_ covers that time.
        if (!self || self->closed_) return;
        std::optional<std::string> path;
        try {
            path = chosen.result();
        } catch (...) {
            // A chooser that fails counts like one that was cancelled: the earlier folder stays.
            return;
        }
        if (!path || path->empty()) return;
        self->folder_ = path;
        self->location_->setFullText(PlatformApp::l10nOf(self).isolate(QString::fromStdString(*path)));
    });
}

void ExportFileDialog::submit() {
    const QString nameText = trimmedText(name_->text());
    // A name of spaces trims to nothing and leaves the dialog open; " clip " is returned as
    // "clip". The format is returned separately, so no extension is added here.
    if (nameText.isEmpty()) return;
    finish(ExportFileDialogResult{nameText.toStdString(), folder_, resolution_, format_, codec_, bitrate_});
}

void ExportFileDialog::dismiss() { finish(std::nullopt); }

void ExportFileDialog::keyPressEvent(QKeyEvent* event) {
    // Escape left by the focused field or dropdown closes the dialog, as the cross does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        dismiss();
        return;
    }
    // Other keys, and Escape with a modifier held, take the normal path.
    ExportOverlay::keyPressEvent(event);
}

void ExportFileDialog::finish(std::optional<ExportFileDialogResult> result) {
    // The first close wins: an Escape that follows "Export" cannot replace its result or run the
    // callback again.
    if (closed_) return;
    closed_ = true;
    hide();
    // The timer belongs to qApp and the lambda owns the callback and the result, so they are
    // delivered even if the dialog is deleted first.
    QTimer::singleShot(0, qApp, [done = std::move(done_), result = std::move(result)] {
        if (done) done(result);
    });
    // Deletion is deferred because finish() can be running inside a signal or callback of one of
    // the dialog's own children, such as the name field.
    deleteLater();
}

}  // namespace pelorin::app
