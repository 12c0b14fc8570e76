// The payload that payload_location reports on the host: tests point it at a buffer.
#pragma once

#include "boot/unpack/payload.h"

extern payload_bounds host_payload;
