#!/usr/bin/env bash
# Smoke boot of the boot-loader road under QEMU's direct loader (virt, Cortex-A15).
#
# The payload is a small A32 program followed by 128 KiB of a known pseudo-random
# pattern. QEMU loads the image at RAM + 0x10000, below the end of the unpacked kernel
# (RAM + 0x8000 + 128 KiB), so the image must move itself out of the way before it
# unpacks. The payload checks the hand-over (r0 = 0, r1 = machine type, r2 = the
# device tree, SVC mode with IRQ and FIQ masked, MMU and data cache off, its own
# address) and its whole body, then ends QEMU through semihosting with status 42; any
# failed check ends it with another status, a hang ends in the timeout.
set -euo pipefail

build=${KORVA_BUILD_DIR:?set by ctest}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ram_base=0x40000000
kernel_address=$((ram_base + 0x8000))
tree_address=0x48000000 # QEMU's place for the device tree with 512 MiB of RAM
pattern_words=32768

cat > "$work/kernel.S" <<'EOF'
	.syntax unified
	.arm
	.text
	.global _start
_start:
	mov	r10, r0
	mov	r11, r1
	mov	r12, r2
	mov	r9, #1
	cmp	r10, #0				// r0 = 0
	bne	fail
	mov	r9, #2
	ldr	r3, expected_machine		// r1 = machine type
	cmp	r11, r3
	bne	fail
	mov	r9, #3
	ldr	r3, expected_tree		// r2 = device tree, with its magic
	cmp	r12, r3
	bne	fail
	ldr	r3, [r12]
	ldr	r4, tree_magic
	cmp	r3, r4
	bne	fail
	mov	r9, #4
	mrs	r3, cpsr			// SVC, IRQ and FIQ masked, A32
	and	r3, r3, #0xFF
	cmp	r3, #0xD3
	bne	fail
	mov	r9, #5
	mrc	p15, 0, r3, c1, c0, 0		// SCTLR: M and C clear
	tst	r3, #0x5
	bne	fail
	mov	r9, #6
	adr	r3, _start			// entered at the kernel address
	ldr	r4, expected_address
	cmp	r3, r4
	bne	fail
	mov	r9, #7				// the body as packed
	adr	r3, pattern
	ldr	r4, pattern_words
	ldr	r5, seed
	ldr	r6, multiplier
	ldr	r7, increment
1:	ldr	r8, [r3], #4
	cmp	r8, r5
	bne	fail
	mla	r5, r5, r6, r7
	subs	r4, r4, #1
	bne	1b
	mov	r9, #42
fail:
	adr	r1, exit_block
	str	r9, [r1, #4]
	mov	r0, #0x20			// SYS_EXIT_EXTENDED
	svc	0x123456
	b	.
	.balign 4
exit_block:
	.word	0x20026, 0			// ADP_Stopped_ApplicationExit, status
expected_machine:
	.word	0xFFFFFFFF
expected_tree:
	.word	TREE_ADDRESS
tree_magic:
	.word	0xEDFE0DD0
expected_address:
	.word	KERNEL_ADDRESS
pattern_words:
	.word	PATTERN_WORDS
seed:
	.word	0x12345678
multiplier:
	.word	1664525
increment:
	.word	1013904223
	.balign	256
pattern:
EOF

arm-linux-gnueabi-gcc -march=armv7-a -c -o "$work/kernel.o" "$work/kernel.S" \
  -DTREE_ADDRESS=$tree_address -DKERNEL_ADDRESS=$kernel_address -DPATTERN_WORDS=$pattern_words
arm-linux-gnueabi-objcopy -O binary -j .text "$work/kernel.o" "$work/kernel.bin"
python3 - "$work/kernel.bin" $pattern_words <<'EOF'
import struct, sys
path, count = sys.argv[1], int(sys.argv[2])
x, words = 0x12345678, []
for _ in range(count):
    words.append(x)
    x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
with open(path, "ab") as f:
    f.write(struct.pack("<%dI" % count, *words))
EOF

"$build/mkbootimage" --kernel "$work/kernel.bin" --output "$work/image"

status=0
timeout 60 qemu-system-arm -M virt -cpu cortex-a15 -m 512M -nographic -no-reboot -nic none \
  -semihosting -kernel "$work/image" > "$work/qemu.log" 2>&1 || status=$?
if [ "$status" -ne 42 ]; then
  echo "smoke boot failed: QEMU exit status $status (42 = every hand-over check passed;" \
    "1-7 = the failed check; 124 = hang)"
  cat "$work/qemu.log"
  exit 1
fi
echo "smoke boot passed"
