/*
 * Records an export as one transaction with tags and a child span. start comes first, then
 * startNativeCallSpan if wanted, then finish, which clears both so that start can be used again.
 */
#include "App/app/home/post_processing/support/export_trace.h"

#include <QString>

namespace pelorin::app {

namespace {
// Always writes the given number of decimals: -16 with one decimal becomes "-16.0".
std::string fixed(double v, int decimals) { return QString::number(v, 'f', decimals).toStdString(); }
}  // namespace

void ExportTrace::start(crashreport::CrashReportClient& client, const ExportTraceFacts& f) {
    transaction_ = client.startTransaction("recording.export", "video.export", "manual");
    auto tag = [this](const std::string& key, const std::string& value) {
        if (!transaction_->finished()) transaction_->setTag(key, value);
    };
    tag("export.layout", f.layout);
    tag("export.resolution", f.resolution);
    tag("export.format", f.format);
    tag("export.codec", f.codec);
    tag("export.bitrate", f.bitrate);
    tag("audio.gain_db", fixed(f.audioGainDb, 1));
    tag("audio.volume_percent", fixed(f.audioVolumePercent, 0));
    tag("audio.auto_normalize", f.autoNormalize ? "true" : "false");
    tag("audio.target_loudness_dbfs", fixed(f.targetLoudnessDbfs, 1));
    // A backend that is absent or only whitespace gets no tag.
    if (f.diagnostics.backend && !QString::fromStdString(*f.diagnostics.backend).trimmed().isEmpty())
        tag("recording.backend", normalizedBackend(f.diagnostics.backend));
    if (auto free = f.diagnostics.freeSpace()) transaction_->setData("diskFreeBytes", *free);
}

void ExportTrace::startNativeCallSpan() {
    // Does nothing before start or after finish.
    if (!transaction_) return;
    childSpan_ = transaction_->startChild("method_channel.export_video", "Invoke native exportVideo");
}

void ExportTrace::finish(crashreport::SpanStatus status) {
    // The child ends before the transaction that contains it. Whatever has already finished keeps
    // its status, and a second call finds nothing left to do.
    if (childSpan_ && !childSpan_->finished()) childSpan_->finish(status);
    if (transaction_ && !transaction_->finished()) transaction_->finish(status);
    childSpan_.reset();
    transaction_.reset();
}

}  // namespace pelorin::app
