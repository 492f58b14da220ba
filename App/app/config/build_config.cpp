/*
 * Gives the build's facts as strings, from macros the build may define and from the constants in
 * BuildInfo.h. Each macro fallback stands behind its own #ifndef after the includes, so a value
 * set by a compiler flag or by an included header wins. Texts made of several facts are put
 * together on each call, and nothing is cached.
 */
#include "App/app/config/build_config.h"

#include "BuildInfo.h"

#include "Frameworks/Foundation/Iso8601.h"

#include <algorithm>
#include <cctype>

#ifndef PELORIN_BUILD_FLAVOUR
#define PELORIN_BUILD_FLAVOUR "prod"
#endif
#ifndef PELORIN_GIT_COMMIT
#define PELORIN_GIT_COMMIT ""
#endif
#ifndef PELORIN_GIT_BRANCH
#define PELORIN_GIT_BRANCH ""
#endif
#ifndef PELORIN_BUILD_DATE
#define PELORIN_BUILD_DATE "1970-01-01T00:00:00Z"
#endif
#ifndef PELORIN_CRASH_REPORT_ENDPOINT
#define PELORIN_CRASH_REPORT_ENDPOINT ""
#endif
#ifndef PELORIN_TRACES_SAMPLE_RATE
#define PELORIN_TRACES_SAMPLE_RATE "0.1"
#endif

#ifndef PELORIN_WEBSITE_URL
#define PELORIN_WEBSITE_URL "https://pelorin.app/"
#endif
#ifndef PELORIN_PRIVACY_URL
#define PELORIN_PRIVACY_URL "https://pelorin.app/privacy"
#endif
#ifndef PELORIN_TERMS_URL
#define PELORIN_TERMS_URL "https://pelorin.app/terms"
#endif
#ifndef PELORIN_SUPPORT_MAIL
#define PELORIN_SUPPORT_MAIL "mailto:support@pelorin.app"
#endif

namespace pelorin::app {

std::string BuildConfig::flavour() { return PELORIN_BUILD_FLAVOUR; }

bool BuildConfig::isProd() {
    std::string f = flavour();
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    // "Prod" and "PROD" both count as production, and any other flavour makes isDev() true.
    std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return f == "prod";
}

std::string BuildConfig::buildDateText() { return PELORIN_BUILD_DATE; }

std::chrono::system_clock::time_point BuildConfig::buildDate() {
    // A date text that does not parse gives the clock's epoch instead of an error.
    return foundation::Iso8601::parse(buildDateText()).value_or(std::chrono::system_clock::time_point{});
}

// The project's version, the same one the native side writes into every recording.
std::string BuildConfig::version() { return build::kVersion; }
std::string BuildConfig::buildNumber() { return build::kBuildNumber; }

std::string BuildConfig::commit() {
    std::string c = PELORIN_GIT_COMMIT;
    // A longer hash is cut, so "0123456789ab" gives "0123456"; without one, seven zeros keep the
    // release name's shape.
    return c.empty() ? "0000000" : c.substr(0, 7);
}

std::string BuildConfig::branch() {
    std::string b = PELORIN_GIT_BRANCH;
    return b.empty() ? "release/" + version() : b;
}

std::string BuildConfig::crashReportRelease() { return "pelorin@" + version() + "+" + buildNumber() + "+" + commit(); }
std::string BuildConfig::crashReportEndpoint() { return PELORIN_CRASH_REPORT_ENDPOINT; }
std::string BuildConfig::tracesSampleRateText() { return PELORIN_TRACES_SAMPLE_RATE; }
std::string BuildConfig::websiteUrl() { return PELORIN_WEBSITE_URL; }
std::string BuildConfig::privacyPolicyUrl() { return PELORIN_PRIVACY_URL; }
std::string BuildConfig::termsUrl() { return PELORIN_TERMS_URL; }
std::string BuildConfig::supportMailUrl() { return PELORIN_SUPPORT_MAIL; }

}  // namespace pelorin::app
