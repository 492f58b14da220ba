#pragma once
// The build's fixed facts: flavour, build date, version, build number, commit and branch, and
// the crash-report settings (no endpoint is built in: an empty one keeps reports local), and
// the maker's links.
#include <chrono>
#include <string>

namespace pelorin::app {

struct BuildConfig {
    static std::string flavour();
    static bool isProd();
    static bool isDev() { return !isProd(); }
    static std::chrono::system_clock::time_point buildDate();
    static std::string buildDateText();
    static std::string version();      // "1.0.0"
    static std::string buildNumber();  // "275"
    static std::string commit();       // seven hexadecimal digits
    static std::string branch();
    // "pelorin@<version>+<build number>+<commit>"
    static std::string crashReportRelease();
    static std::string crashReportEndpoint();
    static std::string tracesSampleRateText();
    // The maker's links shown on the about page: web site, privacy policy, terms of service
    // and the support e-mail link ("mailto:").
    static std::string websiteUrl();
    static std::string privacyPolicyUrl();
    static std::string termsUrl();
    static std::string supportMailUrl();
};

}  // namespace pelorin::app
