#pragma once
// The sound server's inputs, as the recorder sees them (PulseAudio, through its own
// connection on a pa_threaded_mainloop thread).
//
// - Microphones are the server's sources WITHOUT the monitor sources: a sink's monitor
//   (".monitor", a source whose monitor_of_sink is set) is not a microphone and is never
//   listed or found by microphone(). An AudioDevice's uniqueID is the source name and its
//   localizedName the source description, in the server's order.
// - System audio is the monitor source of the default sink (systemAudioSourceName()).
//
// Waiting and threads: the object keeps a snapshot of the server's state that its
// subscription keeps current, so once connected every query answers from memory without
// waiting. Only the first query after construction (or after the connection was lost) waits,
// bounded by its timeout (2 s by default), for the connection and the first snapshot; an
// absent server fails at once (connection refused) and a server that does not answer fails
// after the timeout: queries then return an Error (domain "PulseAudio") or an empty value,
// never hang. Such a first wait may be acceptable on the Qt main thread (a local server
// answers within milliseconds), but callers that can should warm up the shared instance off the
// main thread (warmUp()). refresh() always asks the server and waits: never on the main thread.
// After a lost connection the next query reconnects.
//
// Hot-plug: observe() registers a callback that runs on the main thread (main queue) after
// sources, sinks or the server's defaults changed; the snapshot is already updated when it
// runs. Bursts of server events (a module load adds a sink and its monitor) coalesce into one
// call. The server restarting is not followed: the observers fall silent until the next query
// reconnects.
#include "Frameworks/Capture/AudioDevice.h"
#include "Frameworks/Foundation/Result.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::capture {

struct AudioDeviceSnapshot {
    std::vector<AudioDevice> microphones;     // sources that are not monitors, server order
    std::string defaultSourceName;            // the server's default source ("" when none)
    std::string defaultSinkName;              // the server's default sink ("" when none)
    std::string systemAudioSourceName;        // monitor source of the default sink ("" when none)
    bool operator==(const AudioDeviceSnapshot&) const = default;
};

struct AudioDeviceChange {
    bool sources = false;  // a source came, went or changed (microphones, monitors)
    bool sinks = false;    // a sink came, went or changed (system audio)
    bool server = false;   // default source or sink changed
};

class AudioDevices {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{2000};

    // The process-wide instance (created on first use, connects in the background).
    static std::shared_ptr<AudioDevices> shared();

    // Starts connecting in the background; never waits.
    AudioDevices();
    // Disconnects and joins the loop thread.
    ~AudioDevices();
    AudioDevices(const AudioDevices&) = delete;
    AudioDevices& operator=(const AudioDevices&) = delete;

    // Begins connecting (again, when the connection was lost) without waiting.
    void warmUp();

    // The current snapshot; waits only as described above.
    Result<AudioDeviceSnapshot> snapshot(std::chrono::milliseconds timeout = kDefaultTimeout);
    // Asks the server now and waits for its answer (bounded). Not for the main thread.
    Result<AudioDeviceSnapshot> refresh(std::chrono::milliseconds timeout = kDefaultTimeout);

    // Conveniences over snapshot(): empty list / absent value on any error.
    std::vector<AudioDevice> microphones(std::chrono::milliseconds timeout = kDefaultTimeout);
    // The microphone (non-monitor source) with this source name.
    std::optional<AudioDevice> microphone(const std::string& uniqueID,
                                          std::chrono::milliseconds timeout = kDefaultTimeout);
    // The default source when it is a microphone.
    std::optional<AudioDevice> defaultMicrophone(std::chrono::milliseconds timeout = kDefaultTimeout);
    // The monitor source of the default sink (what AudioCaptureStream records as system audio).
    std::optional<std::string> systemAudioSourceName(std::chrono::milliseconds timeout = kDefaultTimeout);

    // Hot-plug notifications on the main thread. The callback stays registered while the
    // returned token is alive; drop the token to unregister (from any thread). Starts the
    // connection when needed.
    using ChangeHandler = std::function<void(const AudioDeviceChange&)>;
    [[nodiscard]] std::shared_ptr<void> observe(ChangeHandler handler);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace pelorin::capture
