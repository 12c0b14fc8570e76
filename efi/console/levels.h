// Level markers of leveled messages: the byte 0x01 followed by the level digit.
// Write a message as LEVEL_ERROR "ERROR: ...\n".
#pragma once

#define LEVEL_ERROR "\x01" "3"
#define LEVEL_WARNING "\x01" "4"
#define LEVEL_INFO "\x01" "6"
#define LEVEL_DEBUG "\x01" "7"
