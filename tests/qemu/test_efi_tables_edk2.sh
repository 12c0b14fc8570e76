#!/usr/bin/env bash
# Configuration tables for the kernel under EDK2 (AAVMF32) on virt/cortex-a15: the random
# seed with virtio-rng, the TPM event log with a software TPM, the frame-buffer record
# with ramfb (its mode listing with the pause and a key that ends it, a mode chosen by
# number and by resolution), none of them without those devices, and all three with
# "efi=novamap". Each case is read at the kernel's first instruction through the system
# table in /chosen; all cases run at once, so the listing's 10-second pause sets the time.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/efi_firmware.sh"
source "$(dirname "$0")/efi_tables.sh"
require_tools
require_firmware
require_swtpm
# Many machines run at once here; give each more time than a lone boot needs.
[ -n "${KORVA_QEMU_TIMEOUT:-}" ] || qemu_timeout=60

make_kernel "$work/kernel.bin"
wrap_kernel "$work/kernel.bin" "$work/image"
make_esp "$work/esp.img" "$work/image"

# edk2_case CASE OPTIONS -- COMMAND_LINE DEVICE_ARGS...: the image started by the
# firmware's kernel loader with COMMAND_LINE, on a board with the given devices.
edk2_case() {
  local name=$1
  shift
  local options=()
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  local command_line=$1
  shift
  edk2_qemu_args "" -kernel "$work/image" -append "$command_line" "$@"
  start_table_boot "$name" "${options[@]}" -- "${qemu_args[@]}"
}

rng=(-device virtio-rng-device)
ramfb=(-device ramfb)
edk2_case list-timeout --screen --prompt -- "video=efifb:list" "${ramfb[@]}"
edk2_case list-key --screen --key -- "video=efifb:list" "${ramfb[@]}"
edk2_case seed -- "console=ttyAMA0" "${rng[@]}"
edk2_case tpm --tpm -- "console=ttyAMA0"
# A first attempt that fails after copying the log (its "dtb=" file is missing), then the
# boot manager's next option, the same image from the disk: the firmware has logged the
# return from the first and the start of the second into the final-events table, which
# the second copy must count.
edk2_case tpm-retry --tpm -- "dtb=absent.dtb" \
  -drive "if=none,id=esp,format=raw,readonly=on,file=$work/esp.img" -device virtio-blk-device,drive=esp
edk2_case ramfb --screen -- "console=ttyAMA0" "${ramfb[@]}"
edk2_case mode-number --screen -- "video=efifb:mode=0" "${ramfb[@]}"
edk2_case mode-resolution --screen -- "video=efifb:1024x768-32" "${ramfb[@]}"
edk2_case none -- "console=ttyAMA0"
edk2_case novamap --tpm --screen -- "efi=novamap" "${rng[@]}" "${ramfb[@]}"
wait_table_boots

for name in seed tpm ramfb mode-number mode-resolution none list-timeout list-key novamap; do
  expect_table_boot "$name" 48
done
expect_table_boot tpm-retry 48 "ERROR: Failed to open file: absent.dtb" "ERROR: Failed to load device tree!"
for name in seed tpm tpm-retry ramfb mode-number mode-resolution none list-timeout list-key; do
  expect_runtime_mapping "$name" yes
done
expect_runtime_mapping novamap no

expect_our_tables seed rng
expect_rng_seed seed

expect_our_tables tpm tpm
expect_event_log tpm

expect_our_tables tpm-retry tpm
expect_event_log tpm-retry
[ "$(probe_value tpm-retry tpm.final_events_preboot_size)" != 0 ] \
  || fail "tpm-retry: expected final events from before the copy to be counted, final_events_preboot_size is 0" \
    "$work/tpm-retry.probe"

expect_our_tables ramfb fb
expect_framebuffer ramfb 800 600

expect_our_tables none none

# Mode 0 of ramfb is 640x480; the resolution request picks 1024x768.
expect_framebuffer mode-number 640 480
expect_framebuffer mode-resolution 1024 768

listing=("Available graphics modes are 0-2" "  * = current mode" "  - = unusable mode"
  "Mode   0   : Resolution 640x480-bgr" "Mode   1 * : Resolution 800x600-bgr"
  "Mode   2   : Resolution 1024x768-bgr" "" "$listing_prompt")
for name in list-timeout list-key; do
  expect_console_lines "$name" "${listing[@]}"
  expect_framebuffer "$name" 800 600
done
pause=$(listing_pause list-timeout)
{ [ -n "$pause" ] && seconds_at_least "$pause" 9.5; } \
  || fail "list-timeout: expected the boot to wait 10 s after the listing, it went on after '${pause}' s" \
    "$work/list-timeout.log"
pause=$(listing_pause list-key)
{ [ -n "$pause" ] && ! seconds_at_least "$pause" 5; } \
  || fail "list-key: expected a key on the serial console to end the pause at once, the boot went on after '${pause}' s" \
    "$work/list-key.log"
note "pause after the listing: $(listing_pause list-timeout) s, $(listing_pause list-key) s with a key"

expect_our_tables novamap rng,tpm,fb
expect_rng_seed novamap
expect_event_log novamap
expect_framebuffer novamap 800 600

finish
