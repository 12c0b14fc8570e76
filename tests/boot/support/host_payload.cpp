/*
 * payload_location returns what host_payload holds at the call.
 */
#include "support/host_payload.h"

payload_bounds host_payload{};

payload_bounds payload_location() { return host_payload; }
