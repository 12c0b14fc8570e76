#!/usr/bin/env bash
# Firmware road under U-Boot's bootefi on virt/cortex-a15: in supervisor mode, and with
# virtualization=on in HYP mode with the HYP MMU on (the kernel is then entered in HYP
# mode). U-Boot hands its own tree and its bootargs variable as the load options.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/efi_firmware.sh"
require_tools
require_firmware

make_kernel "$work/kernel.bin" $((1 << 20))
wrap_kernel "$work/kernel.bin" "$work/image"
make_esp "$work/esp.img" "$work/image"

bootargs="console=ttyAMA0 korva=u-boot"
for machine in svc hyp; do
  options=""
  [ "$machine" = hyp ] && options=",virtualization=on"
  mode_name=$(tr a-z A-Z <<<"$machine")
  log=$work/$machine.log
  uboot_qemu_args "$options" "$work/esp.img" "$bootargs"
  run_qemu "$log" "${qemu_args[@]}"
  if expect_kernel_report "$log" "$machine"; then
    expect_efi_handover "$log" "$machine" "$machine" 40
    expect_stub_messages "$log" "$machine" "Entering in $mode_name mode with MMU enabled" \
      "Booting Korva Kernel..." "Using DTB from configuration table" "Exiting boot services..."
    expect_value "$log" body.size $((1 << 20)) "$machine"
    expect_value "$log" chosen.bootargs "\"$bootargs\"" "$machine"
    probe_heap "$log" "$machine" "$work/image"
  fi
done

finish
