#pragma once
// Where Log hands every record after the file: the crash-report telemetry.
#include "App/app/infrastructure/logging/log_event.h"

namespace pelorin::app {

class RemoteLogSink {
public:
    virtual ~RemoteLogSink() = default;
    virtual void send(const LogEvent& event) = 0;
};

}  // namespace pelorin::app
