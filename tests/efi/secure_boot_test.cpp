#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "efi/secure_boot/secure_boot.h"
#include "support/efi_stub_test.h"

namespace {

constexpr uint32_t volatile_attributes = 0x6;     // boot-service and runtime access
constexpr uint32_t non_volatile_attributes = 0x7;  // the same, kept across boots

constexpr const char* enabled_message = "EFI stub: UEFI Secure Boot is enabled.\r\n";
constexpr const char* unknown_message = "EFI stub: ERROR: Could not determine UEFI Secure Boot status.\r\n";

struct variable {
  std::u16string name;
  const EFI_GUID* vendor;
  uint32_t attributes;
  std::vector<uint8_t> data;
};

variable secure_boot(std::vector<uint8_t> data) { return {u"SecureBoot", &EFI_GLOBAL_VARIABLE, volatile_attributes, data}; }
variable setup_mode(std::vector<uint8_t> data) { return {u"SetupMode", &EFI_GLOBAL_VARIABLE, volatile_attributes, data}; }
variable mok_state(std::vector<uint8_t> data, uint32_t attributes = volatile_attributes) {
  return {u"MokSBStateRT", &MOK_VARIABLE_VENDOR_GUID, attributes, data};
}

// How the firmware answers for one variable instead of the plain variable store.
enum class answer_kind {
  error,          // the status, nothing written
  no_value,       // success with a size of 0: no byte written, volatile attributes
  no_attributes,  // the stored byte, attributes left unwritten
};

struct odd_answer {
  std::u16string name;
  answer_kind kind;
  EFI_STATUS status = EFI_SUCCESS;
};

struct secure_boot_case {
  const char* what;
  std::vector<variable> variables;
  std::vector<odd_answer> answers;
  secure_boot_state state;
  std::vector<std::u16string> read;  // the variables asked for, in order
  std::string shown;
};

const std::vector<std::u16string> all_three = {u"SecureBoot", u"SetupMode", u"MokSBStateRT"};
const std::vector<std::u16string> first_two = {u"SecureBoot", u"SetupMode"};

const secure_boot_case cases[] = {
    {"no SecureBoot variable", {}, {}, secure_boot_disabled, {u"SecureBoot"}, ""},
    {"SecureBoot 0", {secure_boot({0}), setup_mode({0})}, {}, secure_boot_disabled, first_two, ""},
    {"SecureBoot 1 in setup mode", {secure_boot({1}), setup_mode({1})}, {}, secure_boot_disabled, first_two, ""},
    {"validation turned off by a volatile MokSBStateRT",
     {secure_boot({1}), setup_mode({0}), mok_state({1})}, {}, secure_boot_disabled, all_three, ""},
    {"non-volatile MokSBStateRT", {secure_boot({1}), setup_mode({0}), mok_state({1}, non_volatile_attributes)}, {},
     secure_boot_enabled, all_three, enabled_message},
    {"SecureBoot 1 in user mode", {secure_boot({1}), setup_mode({0})}, {}, secure_boot_enabled, all_three,
     enabled_message},
    {"SecureBoot 1 without SetupMode", {secure_boot({1})}, {}, secure_boot_enabled, all_three, enabled_message},
    {"SecureBoot unreadable", {secure_boot({0})}, {{u"SecureBoot", answer_kind::error, EFI_DEVICE_ERROR}}, secure_boot_unknown,
     {u"SecureBoot"}, unknown_message},
    {"SecureBoot longer than one byte", {secure_boot({0, 0})}, {}, secure_boot_unknown, {u"SecureBoot"},
     unknown_message},
    {"SecureBoot of another value than 0", {secure_boot({2}), setup_mode({0})}, {}, secure_boot_enabled, all_three,
     enabled_message},
    {"SetupMode of another value than 1", {secure_boot({1}), setup_mode({2})}, {}, secure_boot_enabled, all_three,
     enabled_message},
    {"SetupMode unreadable", {secure_boot({1}), setup_mode({1})}, {{u"SetupMode", answer_kind::error, EFI_DEVICE_ERROR}},
     secure_boot_enabled, all_three, enabled_message},
    {"MokSBStateRT of another value than 1", {secure_boot({1}), setup_mode({0}), mok_state({2})}, {},
     secure_boot_enabled, all_three, enabled_message},
    {"MokSBStateRT longer than one byte", {secure_boot({1}), setup_mode({0}), mok_state({1, 0})}, {},
     secure_boot_enabled, all_three, enabled_message},
    {"MokSBStateRT under the global vendor",
     {secure_boot({1}), setup_mode({0}), {u"MokSBStateRT", &EFI_GLOBAL_VARIABLE, volatile_attributes, {1}}}, {},
     secure_boot_enabled, all_three, enabled_message},
    // Answers that deliver no value leave the buffers as they started.
    {"SecureBoot read succeeds without a byte", {setup_mode({0})}, {{u"SecureBoot", answer_kind::no_value}},
     secure_boot_enabled, all_three, enabled_message},
    {"SetupMode read succeeds without a byte", {secure_boot({1})}, {{u"SetupMode", answer_kind::no_value}},
     secure_boot_enabled, all_three, enabled_message},
    {"MokSBStateRT read succeeds without a byte", {secure_boot({1}), setup_mode({0})},
     {{u"MokSBStateRT", answer_kind::no_value}}, secure_boot_enabled, all_three, enabled_message},
    {"MokSBStateRT of 1 without attributes", {secure_boot({1}), setup_mode({0}), mok_state({1})},
     {{u"MokSBStateRT", answer_kind::no_attributes}}, secure_boot_enabled, all_three, enabled_message},
};

class secure_boot_test : public efi_stub_test {};

TEST_F(secure_boot_test, state_from_the_variables) {
  for (const secure_boot_case& c : cases) {
    SCOPED_TRACE(c.what);
    restart_firmware();
    for (const variable& v : c.variables) fw().runtime.set_variable(v.name, *v.vendor, v.attributes, v.data);

    std::vector<std::u16string> read;
    fw().hooks.GetVariable = [&](const CHAR16* name, const EFI_GUID* vendor, UINT32* attributes, UINTN* size,
                                 void* data) -> EFI_STATUS {
      const std::u16string asked = name;
      read.push_back(asked);
      EXPECT_EQ(*size, 1u) << utf8_of(asked);
      // Only "MokSBStateRT" is asked for its attributes.
      EXPECT_EQ(attributes != nullptr, asked == u"MokSBStateRT") << utf8_of(asked);
      for (const odd_answer& a : c.answers) {
        if (a.name != asked) continue;
        switch (a.kind) {
          case answer_kind::error:
            return a.status;
          case answer_kind::no_value:
            *size = 0;
            if (attributes) *attributes = volatile_attributes;
            return EFI_SUCCESS;
          case answer_kind::no_attributes:
            return fw().runtime.get_variable(name, vendor, nullptr, size, data);
        }
      }
      return fw().runtime.get_variable(name, vendor, attributes, size, data);
    };

    EXPECT_EQ(query_secure_boot_state(), c.state);
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(fw().console.text(), c.shown);
  }
}

}  // namespace
