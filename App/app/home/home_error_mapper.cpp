/*
 * Looks error codes up in one fixed table and builds the toolbar message from the matching row.
 * map() gives the plain text and, where the row names a pane, an action; mapWithDetail() builds on
 * it and then works the detail into the text. textId() reads the same table without translating.
 */
#include "App/app/home/home_error_mapper.h"

#include <string_view>

namespace pelorin::app {

namespace {

// The pointers and the view refer to string literals, so a row owns nothing and stays valid for
// the whole run.
struct ErrorRow {
    const char* code;
    std::string_view textId;
    const char* pane;  // nullptr: no action
};

const ErrorRow kRows[] = {
    {"ALREADY_RECORDING", "home.error.alreadyRecording", nullptr},
    {"NO_WINDOW_SELECTED", "home.error.noWindowSelected", nullptr},
    {"WINDOW_NOT_AVAILABLE", "home.error.windowNotAvailable", nullptr},
    {"NO_AREA_SELECTED", "home.error.noAreaSelected", nullptr},
    {"TARGET_ERROR", "home.error.target", nullptr},
    {"NOT_RECORDING", "home.error.notRecording", nullptr},
    {"UNKNOWN_AUDIO_DEVICE", "home.error.unknownAudioDevice", nullptr},
    {"BAD_QUALITY", "home.error.badQuality", nullptr},
    {"SCREEN_RECORDING_PERMISSION", "error.screenPermission", "screen"},
    {"MICROPHONE_PERMISSION_REQUIRED", "error.microphonePermission", "microphone"},
    {"RECORDING_ERROR", "home.error.recording", nullptr},
    {"DISK_FULL", "home.error.diskFull", nullptr},
    {"OUTPUT_URL_ERROR", "home.error.outputUrl", nullptr},
    {"ACCESSIBILITY_PERMISSION_REQUIRED", "error.accessibilityPermission", "accessibility"},
    {"EXPORT_ERROR", "home.error.export", nullptr},
    {"CAMERA_PERMISSION_DENIED", "error.cameraPermission", "camera"},
    {"EXPORT_INPUT_MISSING", "home.error.exportInputMissing", nullptr},
    {"VIDEO_FILE_MISSING", "home.error.videoFileMissing", nullptr},
    {"CURSOR_FILE_MISSING", "home.error.cursorFileMissing", nullptr},
    {"ASSET_INVALID", "home.error.assetInvalid", nullptr},
};

const ErrorRow* findRow(const QString& code) {
    // The first match wins and the comparison is case-sensitive, so a code should appear in one
    // row only.
    for (const auto& row : kRows)
        if (code == QLatin1String(row.code)) return &row;
    return nullptr;
}

}  // namespace

HomeErrorPresentation HomeErrorMapper::map(const AppLocalizations& l10n, const std::optional<QString>& code,
                                           OpenSettings openSettings) {
    if (!code) return {};
    const ErrorRow* row = findRow(*code);
    if (!row) return {*code, std::nullopt};
    HomeErrorPresentation out{l10n.text(row->textId), std::nullopt};
    if (row->pane) {
        std::string pane = row->pane;
        // The action is offered even when openSettings is empty; pressing it then does nothing.
        out.action = ToolbarMessageAction{l10n.text("common.openSettings"), [openSettings, pane] {
                                              if (openSettings) openSettings(pane);
                                          }};
    }
    return out;
}

std::optional<std::string> HomeErrorMapper::textId(const QString& code) {
    const ErrorRow* row = findRow(code);
    return row ? std::optional(std::string(row->textId)) : std::nullopt;
}

HomeErrorPresentation HomeErrorMapper::mapWithDetail(const AppLocalizations& l10n, const std::optional<QString>& code,
                                                     const std::optional<QString>& detail, OpenSettings openSettings) {
    // An empty string counts as missing here, whereas map() would return an empty code as an empty
    // message.
    const bool hasCode = code && !code->isEmpty();
    const bool hasDetail = detail && !detail->isEmpty();
    // With neither code nor detail this passes the code on as it came, either absent or empty.
    if (!hasCode) return {hasDetail ? detail : code, std::nullopt};
    HomeErrorPresentation out = map(l10n, code, std::move(openSettings));
    // Looked up again because the result of map() doesn't tell a known code from an unknown one.
    if (!findRow(*code)) {
        // An unknown code with a message: the message says more than the code.
        if (hasDetail) out.message = *detail;
        return out;
    }
    // The message is set here, since the code has a row. A text "Failed: " with the detail "disk"
    // becomes "Failed: disk"; without a detail, chop(2) removes the colon and the space and leaves
    // "Failed". A text without that ending ignores the detail.
    if (out.message->endsWith(QStringLiteral(": "))) {
        if (hasDetail)
            out.message = *out.message + *detail;
        else
            out.message->chop(2);
    }
    return out;
}

}  // namespace pelorin::app
