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
// Threads: the checks run on the calling thread with their own short-lived connections and
// bounded waits (the sound server check waits at most kSoundServerTimeout).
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

    static bool screenCaptureAccess();
    static AuthorizationStatus mediaAuthorizationStatus(MediaType type);
    // Answers `completion(granted)` on the main queue, never inline.
    static void requestMediaAccess(MediaType type, std::function<void(bool)> completion);
    static bool accessibilityTrusted();

    // Tests: replace a check's answer (empty function restores the real one).
    static void overrideStatusForTesting(MediaType type, std::function<AuthorizationStatus()> status);
    static void overrideScreenCaptureForTesting(std::function<bool()> check);
    static void overrideAccessibilityForTesting(std::function<bool()> check);
};

// Whether a sound server answers within the timeout (its own connection, no autospawn).
bool soundServerAnswers(std::chrono::milliseconds timeout);

}  // namespace pelorin::privacy
