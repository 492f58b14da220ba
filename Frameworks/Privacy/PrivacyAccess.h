#pragma once
// Privacy permissions on X11 and PulseAudio, which have no per-application consent:
// - screen recording is granted when the X display can be opened and its root read;
// - microphone when the sound server answers;
// - camera is denied only when camera devices exist and none can be opened for lack of rights
//   (no camera attached counts as granted; see CameraDevices.h);
// - accessibility (the pointer highlight and synthetic input) when XTest or XInput2 is present.
// So no status is ever "not determined" here and no request shows a prompt; the request
// functions still answer on the main queue, as callers of a prompting system expect.
//
// The states are kept: the status functions answer from the last states read and never talk
// to the X server, the sound server or a camera node themselves. refreshStates() reads them
// again on the privacy worker (its own short-lived connections, the sound server check
// waiting at most kSoundServerTimeout); the device watchers call it when devices come and go,
// and a media request reads afresh before it answers. Until the first read has finished the
// status functions answer granted (what a working X session has) and start that read.
//
// Threads: status functions on any thread (a mutex guards the states); the reads run on the
// worker "privacy.states"; completions on the main queue.
#include <chrono>
#include <functional>
#include <string>

namespace pelorin::privacy {

enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };
enum class MediaType { audio, video };

// "notDetermined", "restricted", "denied", "authorized".
std::string statusText(AuthorizationStatus status);

struct PrivacyAccess {
    static constexpr std::chrono::milliseconds kSoundServerTimeout{1000};

    // The kept states.
    static bool screenCaptureAccess();
    static AuthorizationStatus mediaAuthorizationStatus(MediaType type);
    static bool accessibilityTrusted();
    // Reads the states afresh (reads are serialised); `then` runs on the main queue after.
    static void refreshStates(std::function<void()> then = {});
    // `then` runs at once when the states have been read already (call it on the main thread),
    // else on the main queue right after the first read.
    static void whenStatesKnown(std::function<void()> then);
    // Reads the states afresh, then answers `completion(granted)` on the main queue.
    static void requestMediaAccess(MediaType type, std::function<void(bool)> completion);

    // The checks themselves, on the calling thread (the worker; tests).
    static bool readScreenCaptureAccess();
    static AuthorizationStatus readMediaAuthorizationStatus(MediaType type);
    static bool readAccessibilityTrusted();

    // Tests: replace a check's answer (empty function restores the real one). A replacement is
    // kept at once (read on the calling thread); a restore keeps "granted" until the next read.
    static void overrideStatusForTesting(MediaType type, std::function<AuthorizationStatus()> status);
    static void overrideScreenCaptureForTesting(std::function<bool()> check);
    static void overrideAccessibilityForTesting(std::function<bool()> check);
};

// Whether a sound server answers within the timeout (its own connection, no autospawn).
bool soundServerAnswers(std::chrono::milliseconds timeout);

}  // namespace pelorin::privacy
