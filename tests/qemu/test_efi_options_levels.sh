#!/usr/bin/env bash
# Message levels of the EFI stub under EDK2, set from the command line: by default the
# information messages (level 6) are shown and the debug ones (level 7) are not; "quiet"
# hides the information messages, "efi=debug" shows the debug ones, and the later of the
# two options wins. Errors show whatever the level: every case asks for a graphics mode
# that ramfb does not have ("video=efifb:mode=99"), an error that lets the boot go on.
# The first message comes before the options are read and is always shown.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/efi_firmware.sh"
source "$(dirname "$0")/efi_options_lib.sh"
require_tools
require_firmware

make_kernel "$work/kernel.bin"
wrap_kernel "$work/kernel.bin" "$work/image"

readonly before_options="Entering in SVC mode with MMU enabled"
readonly error_message="ERROR: Requested mode is invalid"
readonly info_messages=("Booting Korva Kernel..." "Using DTB from configuration table" "Exiting boot services...")
readonly bad_mode="video=efifb:mode=99"

# name, then the options and what they show: quiet (errors only), normal (information
# too) or debug (everything).
cases=(
  "default|$bad_mode|normal"
  "quiet|quiet $bad_mode|quiet"
  "debug|efi=debug $bad_mode|debug"
  "quiet-then-debug|quiet $bad_mode efi=debug|debug"
  "debug-then-quiet|efi=debug $bad_mode quiet|quiet"
  "debug-in-quoted-list|efi=\"nochunk,debug\" $bad_mode|debug"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name options shows <<<"$entry"
  start_edk2_boot "$work/$name.log" -device ramfb -kernel "$work/image" -append "$options"
done

for entry in "${cases[@]}"; do
  IFS='|' read -r name options shows <<<"$entry"
  log=$work/$name.log
  collect_boot "$log"
  expect_kernel_report "$log" "$name" || continue
  expect_bootargs "$log" "$name" "$options"
  expect_console "$log" "$name ($options)" "$before_options"
  expect_console "$log" "$name ($options)" "$error_message"
  for text in "${info_messages[@]}"; do
    if [ "$shows" = quiet ]; then
      expect_no_console "$log" "$name ($options)" "$text"
    else
      expect_console "$log" "$name ($options)" "$text"
    fi
  done
  if [ "$shows" = debug ]; then
    # The kernel address and the reserved region it lies 0x5000 bytes into.
    entry_address=$(report_value "$log" entry)
    want=$(printf 'DEBUG: image addr == 0x%x, reserve_addr == 0x%x' "$entry_address" $((entry_address - 0x5000)))
    expect_console "$log" "$name ($options)" "$want"
  else
    expect_no_console "$log" "$name ($options)" "DEBUG:"
  fi
done

finish
