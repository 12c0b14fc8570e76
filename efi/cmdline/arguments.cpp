#include "efi/cmdline/arguments.h"

#include <stddef.h>
#include <string.h>

#include "efi/cmdline/char_class.h"
#include "efi/cmdline/text.h"

char* split_next_argument(char* args, char** param, char** value) {
  const bool quoted = args[0] == '"';
  char* start = quoted ? args + 1 : args;
  bool in_quotes = quoted;
  bool has_equals = false;
  size_t equals = 0;

  // i ends at the NUL, or at white space outside quotes. Quotes in the middle of a word
  // only group; they stay in the text.
  size_t i = 0;
  for (; start[i] != '\0'; ++i) {
    if (!in_quotes && is_white_space(start[i])) break;
    if (!has_equals && start[i] == '=' && i > 0) {
      has_equals = true;
      equals = i;
    } else if (start[i] == '"') {
      in_quotes = !in_quotes;
    }
  }

  *param = start;
  *value = nullptr;
  if (has_equals) {
    start[equals] = '\0';
    char* text = start + equals + 1;
    if (*text == '"') {
      ++text;
      // The opening quote stands at equals + 1 < i, so start[i - 1] is inside the argument.
      if (start[i - 1] == '"') start[i - 1] = '\0';
    }
    *value = text;
  }
  if (quoted && i > 0 && start[i - 1] == '"') start[i - 1] = '\0';

  char* next = start + i;
  if (*next != '\0') {
    *next = '\0';
    ++next;
  }
  return skip_white_space(next);
}

bool option_list_contains(const char* list, const char* item) {
  const size_t length = strlen(item);
  while (*list != '\0') {
    if (strncmp(list, item, length) == 0 && (list[length] == ',' || list[length] == '\0')) return true;
    while (*list != '\0' && *list != ',') ++list;
    if (*list == ',') ++list;
  }
  return false;
}
