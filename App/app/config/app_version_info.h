#pragma once
// The running application's version record (name, version, build number), answered
// asynchronously like the platform's own version lookup.
#include "App/app/infrastructure/async/task.h"

#include <string>

namespace pelorin::app {

struct AppVersionInfo {
    std::string appName;
    std::string version;
    std::string buildNumber;
};

Task<AppVersionInfo> loadAppVersionInfo();

}  // namespace pelorin::app
