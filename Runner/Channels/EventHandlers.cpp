#include "Runner/Channels/EventHandlers.h"

namespace pelorin::channels {

using engine::EncodableMap;
using engine::EncodableValue;

EncodableMap microphoneLevelEvent(double linear, double dbfs) {
    return EncodableMap{{EncodableValue("type"), EncodableValue("microphoneLevel")},
                        {EncodableValue("linear"), EncodableValue(linear)},
                        {EncodableValue("dbfs"), EncodableValue(dbfs)},
                        {EncodableValue("isLow"), EncodableValue(dbfs < -32.0)}};
}

EncodableMap preRecordingBarActionArguments(const std::string& action, const EncodableMap* payload) {
    return EncodableMap{{EncodableValue("type"), EncodableValue(action)},
                        {EncodableValue("payload"), payload ? EncodableValue(*payload) : EncodableValue()}};
}

}  // namespace pelorin::channels
