#pragma once
// Helpers for the audio tests: playing a sine tone into a sink of the private sound server (from
// a client, or from the server itself), loading modules with pactl, and measuring a tone in
// captured samples.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace pelorin::test::audio {

// Plays `seconds` of a sine tone (mono float32, 48 kHz) into `sink` with pacat; runs until it
// ends or the player object goes away.
class TonePlayer {
public:
    TonePlayer(const std::string& sink, double frequency, double seconds, double amplitude = 0.5) {
        const int rate = 48000;
        std::vector<float> samples(static_cast<size_t>(seconds * rate));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * double(i) / rate));
        path_ = dir_.filePath("tone.f32");
        QFile f(path_);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
            f.close();
        }
        process_.setProgram("pacat");
        process_.setArguments({"--playback", "--device=" + QString::fromStdString(sink), "--format=float32le",
                               "--rate=48000", "--channels=1", "--latency-msec=20", path_});
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start();
        started_ = process_.waitForStarted(3000);
    }
    ~TonePlayer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
    }
    bool started() const { return started_; }
    bool finished() const { return process_.state() == QProcess::NotRunning; }
    bool waitFinished(int ms) { return process_.waitForFinished(ms); }

private:
    QTemporaryDir dir_;
    QString path_;
    QProcess process_;
    bool started_ = false;
};

// Runs pactl with the arguments; returns its trimmed standard output, or "" on failure.
inline std::string pactl(const QStringList& args, bool* ok = nullptr) {
    QProcess p;
    p.start("pactl", args);
    const bool done = p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok) *ok = done;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString();
}

// A -6 dBFS sine tone that the sound server itself plays into `sink` (module-sine) until the
// object goes away: no client process feeds it, so a busy machine cannot starve it into silence.
class ServerTone {
public:
    ServerTone(const std::string& sink, int frequency) {
        bool ok = false;
        module_ = pactl({"load-module", "module-sine", "sink=" + QString::fromStdString(sink),
                         "frequency=" + QString::number(frequency)},
                        &ok);
        if (!ok) module_.clear();
    }
    ~ServerTone() {
        if (started()) pactl({"unload-module", QString::fromStdString(module_)});
    }
    ServerTone(const ServerTone&) = delete;
    ServerTone& operator=(const ServerTone&) = delete;
    bool started() const { return !module_.empty(); }

private:
    std::string module_;
};

// Relative power of `frequency` in mono samples (Goertzel), normalised by the window length.
inline double goertzelPower(const std::vector<float>& x, double frequency, double rate = 48000) {
    const double w = 2 * M_PI * frequency / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return power / (double(x.size()) * double(x.size()));
}

// Zero crossings per second of mono samples.
inline double zeroCrossingsPerSecond(const std::vector<float>& x, double rate = 48000) {
    if (x.size() < 2) return 0;
    size_t crossings = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if ((x[i - 1] < 0) != (x[i] < 0)) ++crossings;
    return double(crossings) * rate / double(x.size());
}

inline double peakOf(const std::vector<float>& x) {
    double p = 0;
    for (float v : x) p = std::max(p, double(std::fabs(v)));
    return p;
}

// Sets an environment variable for the scope and restores the old value.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (hadOld_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool hadOld_ = false;
};

}  // namespace pelorin::test::audio
