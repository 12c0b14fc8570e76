// Splitting of the command line into arguments: white space separates them, double
// quotes group, and the first '=' (not as the first byte) separates name and value.
#pragma once

// Splits the argument that begins at args (neither white space nor NUL) inside a
// writable NUL-terminated text, writing NUL bytes into it. Sets *param to the name and
// *value to the value, or to null when the argument has no '='. A value enclosed in
// double quotes loses them, and so does an argument that begins with one. Returns the
// first byte of the next argument, or the terminating NUL.
char* split_next_argument(char* args, char** param, char** value);

// Whether the comma-separated list holds item exactly (a whole item, case-sensitive).
bool option_list_contains(const char* list, const char* item);
