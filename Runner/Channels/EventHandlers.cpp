/*
 * Builds the maps that carry microphone levels and bar actions to the UI.
 */
#include "Runner/Channels/EventHandlers.h"

namespace pelorin::channels {

using engine::EncodableMap;
using engine::EncodableValue;

EncodableMap microphoneLevelEvent(const MicrophoneLevelSample& sample) {
    // A level is low only if it was measured and lies below -32: -40 counts, exactly -32 does not,
    // nor does any unmeasured sample.
    return EncodableMap{{EncodableValue("type"), EncodableValue("microphoneLevel")},
                        {EncodableValue("linear"), EncodableValue(sample.linear)},
                        {EncodableValue("dbfs"), EncodableValue(sample.dbfs)},
                        {EncodableValue("isLow"), EncodableValue(sample.measured && sample.dbfs < -32.0)}};
}

EncodableMap preRecordingBarActionArguments(const std::string& action, const EncodableMap* payload) {
    // Without a payload the key is still present and holds null.
    return EncodableMap{{EncodableValue("type"), EncodableValue(action)},
                        {EncodableValue("payload"), payload ? EncodableValue(*payload) : EncodableValue()}};
}

}  // namespace pelorin::channels
