#!/usr/bin/env bash
# Start of RAM from the boot loader's device tree: the test boot loader starts the image
# at 0x4C000000 of the virt board, so the start-up code guesses 0x48000000, and passes
# trees that confirm the guess or move the start of RAM; the kernel must be entered at
# the start of RAM + 0x8000.
source "$(dirname "$0")/lib.sh"
require_tools

make_kernel "$work/kernel.bin" $((1 << 20))
wrap_kernel "$work/kernel.bin" "$work/image"
readonly image_address=0x4C000000

# tree_with NAME MEMORY_NODE_BODY: a tree with one memory node.
tree_with() {
  dtc -I dts -O dtb -o "$work/$1.dtb" - <<EOF || abort "dtc failed on $1"
/dts-v1/;
/ {
	#address-cells = <1>;
	#size-cells = <1>;
	memory@40000000 {
		device_type = "memory";
		$2
	};
	chosen { };
};
EOF
}

tree_with holds-guess 'reg = <0x40000000 0x20000000>;'
tree_with below-guess 'reg = <0x40000000 0x8000000 0x50000000 0x10000000>;'
tree_with usable-memory 'reg = <0x40000000 0x20000000>; korva,usable-memory = <0x42100000 0x2000000 0x4a000000 0x1000000>;'

for case in holds-guess:0x48008000 below-guess:0x40008000 usable-memory:0x42208000 no-tree:0x48008000; do
  name=${case%%:*}
  log=$work/$name.log
  if [ "$name" = no-tree ]; then
    boot_with_loader "$log" virt cortex-a15 "$virt_memory" "$virt_loader" "$work/image@$image_address" -- \
      --entry "$image_address" --r2 0
  else
    boot_with_loader "$log" virt cortex-a15 "$virt_memory" "$virt_loader" \
      "$work/image@$image_address" "$work/$name.dtb@$virt_tree" -- --entry "$image_address" --r2 "$virt_tree"
  fi
  expect_kernel_report "$log" "$name" || continue
  expect_value "$log" entry "${case##*:}" "$name"
done

finish
