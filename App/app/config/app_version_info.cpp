/*
 * Resolves a promise with the build's name, version and number from a posted call, not within the
 * caller's.
 */
#include "App/app/config/app_version_info.h"

#include "App/app/config/build_config.h"

namespace pelorin::app {

Task<AppVersionInfo> loadAppVersionInfo() {
    Promise<AppVersionInfo> promise;
    detail::postToMain([promise] { promise.resolve({"Pelorin", BuildConfig::version(), BuildConfig::buildNumber()}); });
    return promise.task();
}

}  // namespace pelorin::app
