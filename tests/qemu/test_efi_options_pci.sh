#!/usr/bin/env bash
# PCI bus-master shut-off under EDK2 ("efi=disable_early_pci_dma"), seen in QEMU's trace
# of PCI configuration writes. The machine has PCI-to-PCI bridges on bus 0 (root ports,
# one of them empty) and behind them (a switch's upstream and downstream ports), a
# virtio RNG on bus 0, another behind the switch, and a virtio GPU behind a root port.
# With the option, once the stub has printed "Exiting boot services...": the RNG behind
# the switch loses its driver, the GPU (a display) and the RNG on bus 0 keep theirs,
# every bridge gets its command register written with Bus Master Enable cleared, and the
# kernel is still entered. Without the option nothing is written after that message.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/efi_firmware.sh"
source "$(dirname "$0")/efi_options_lib.sh"
require_tools
require_firmware

make_kernel "$work/kernel.bin"
wrap_kernel "$work/kernel.bin" "$work/image"

readonly bridge_models="pcie-root-port x3130-upstream xio3130-downstream"
readonly display_models="virtio-gpu-pci"
machine=(
  -device virtio-rng-pci,bus=pcie.0
  -device pcie-root-port,id=rp1,chassis=1 -device virtio-gpu-pci,bus=rp1
  -device pcie-root-port,id=rp2,chassis=2 -device x3130-upstream,id=up,bus=rp2
  -device xio3130-downstream,id=dn1,bus=up,chassis=3 -device virtio-rng-pci,bus=dn1
  -device xio3130-downstream,id=dn2,bus=up,chassis=4
  -device pcie-root-port,id=rp3,chassis=5
)

cases=(
  "shut-off|efi=disable_early_pci_dma console=ttyAMA0|on"
  "default|console=ttyAMA0|off"
  "switched-back|efi=disable_early_pci_dma efi=no_disable_early_pci_dma|off"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name options mode <<<"$entry"
  pci_trace_args "$work/$name.trace"
  start_edk2_boot "$work/$name.log" "${machine[@]}" "${trace_args[@]}" -kernel "$work/image" -append "$options"
done

for entry in "${cases[@]}"; do
  IFS='|' read -r name options mode <<<"$entry"
  log=$work/$name.log
  collect_boot "$log"
  expect_kernel_report "$log" "$name" || continue
  expect_efi_handover "$log" "$name" svc 48
  expect_bootargs "$log" "$name" "$options"
  expect_stub_messages "$log" "$name" "Booting Korva Kernel..." "Exiting boot services..."
  if stub_messages "$log" | grep -q ERROR; then
    fail "$name: expected no error, the console has: $(stub_messages "$log" | grep ERROR)" "$log"
  fi
  check_pci_shutoff "$work/$name.trace" "$mode" "$name" "$bridge_models" "$display_models"
done

finish
