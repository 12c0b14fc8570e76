#!/usr/bin/env bash
# Smoke boots of the boot-loader road under QEMU.
#
# The payload is a small A32 program followed by a known pseudo-random pattern. It checks
# the hand-over (r0 = 0, r1 = machine type, r2 = the device tree when there is one, SVC
# mode with IRQ and FIQ masked, MMU and data cache off, its own address) and its whole
# body, then ends QEMU through semihosting with status 42; a failed check ends it with
# the check's number, a hang ends in the timeout.
#
# 1. virt, Cortex-A15, QEMU's direct loader: the image lands at RAM + 0x10000, below the
#    end of the unpacked kernel, so it must move itself out of the way before unpacking.
# 2. A bare board with RAM at 0 and the image placed at 1 MiB (kernel address 0x8000),
#    with a kernel that ends exactly at the image's fix-up step: no relocation, the
#    kernel overwrites everything in front of it.
# 3. The same with a kernel 4 bytes longer: the image relocates by the smallest distance,
#    which tests the margin that keeps the copy above the code still running.
# 4. RAM at 0, image in the second 128 MiB with its cache decision at the kernel address
#    (0x08008000): the caches go on at once (the page directory, 16 KiB below the kernel,
#    covers only code that has run) and the small kernel ends before the fix-up step.
# 5. The same image 32 bytes lower, its cache decision just below the kernel address:
#    the caches must wait (the page directory would cover running code) and the image
#    moves above the kernel first.
# What the image did shows in QEMU's execution trace at the image's first place: the
# fix-up step runs there only when the image stayed, the cache-on routine only when the
# caches went on at once. (A copy always lies above both addresses, so no code of the
# copy can run at them.)
set -euo pipefail

build=${KORVA_BUILD_DIR:?set by ctest}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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
	cmp	r12, #0
	beq	1f
	ldr	r3, [r12]
	ldr	r4, tree_magic
	cmp	r3, r4
	bne	fail
1:	mov	r9, #4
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
2:	ldr	r8, [r3], #4
	cmp	r8, r5
	bne	fail
	mla	r5, r5, r6, r7
	subs	r4, r4, #1
	bne	2b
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
	.word	MACHINE_TYPE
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

# make_image NAME KERNEL_ADDRESS MACHINE_TYPE TREE_ADDRESS KERNEL_BYTES
make_image() {
  local name=$1 words=$((($5 - 256) / 4))
  arm-linux-gnueabi-gcc -march=armv7-a -c -o "$work/$name.o" "$work/kernel.S" \
    -DKERNEL_ADDRESS=$2 -DMACHINE_TYPE=$3 -DTREE_ADDRESS=$4 -DPATTERN_WORDS=$words
  arm-linux-gnueabi-objcopy -O binary -j .text "$work/$name.o" "$work/$name.kernel"
  python3 - "$work/$name.kernel" $words <<'EOF'
import struct, sys
path, count = sys.argv[1], int(sys.argv[2])
x, words = 0x12345678, []
for _ in range(count):
    words.append(x)
    x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
with open(path, "ab") as f:
    f.write(struct.pack("<%dI" % count, *words))
EOF
  "$build/mkbootimage" --kernel "$work/$name.kernel" --output "$work/$name.image" > /dev/null
}

# expect_boot NAME QEMU-ARGUMENTS...: the payload must report status 42.
expect_boot() {
  local name=$1 status=0
  shift
  timeout 120 qemu-system-arm -nographic -no-reboot -semihosting "$@" > "$work/$name.log" 2>&1 || status=$?
  if [ "$status" -ne 42 ]; then
    echo "$name: QEMU exit status $status (42 = every hand-over check passed; 1-7 = the failed check; 124 = hang)"
    cat "$work/$name.log"
    exit 1
  fi
}

# Offsets in the image, read from its code: the fix-up routine (the target of
# efi_pe_entry's first call), the fix-up step (boot_entry's second call to it), the
# running address that the cache decision of step 5 compares, and the cache-on routine.
python3 - "$build/mkbootimage" > "$work/offsets" <<'EOF'
import os, struct, subprocess, sys, tempfile
with tempfile.TemporaryDirectory() as d:
    open(os.path.join(d, "k"), "wb").write(b"\0" * 4096)
    subprocess.run([sys.argv[1], "--kernel", os.path.join(d, "k"), "--output", os.path.join(d, "i")],
                   check=True, stdout=subprocess.DEVNULL)
    image = open(os.path.join(d, "i"), "rb").read()
def word(at): return struct.unpack_from("<I", image, at)[0]
def bl_target(at):
    w = word(at)
    return at + 8 + (((w & 0xFFFFFF) ^ 0x800000) - 0x800000) * 4 if w >> 24 == 0xEB else None
entry = word(0x68)
fixup_routine = bl_target(entry + 4)
calls = [at for at in range(0x1000, 0x1800, 4) if bl_target(at) == fixup_routine and at != entry + 4]
assert fixup_routine and len(calls) == 2, (hex(entry), calls)
fixup_step = calls[1]
# Step 5 reads its running address with the second "mov r0, pc"; the deferred cache-on
# call (step 11) is the first conditional call (BLNE) behind the fix-up step.
reads = [at for at in range(0x1000, fixup_step, 4) if word(at) == 0xE1A0000F]
deferred_call = next(at for at in range(fixup_step, fixup_step + 0x80, 4) if word(at) >> 24 == 0x1B)
cache_on = deferred_call + 8 + (((word(deferred_call) & 0xFFFFFF) ^ 0x800000) - 0x800000) * 4
assert len(reads) == 2
print(fixup_routine, fixup_step, reads[1] + 8, cache_on)
EOF
read -r fixup_routine fixup_step cache_decision cache_on < "$work/offsets"

# runs_of ADDRESS TRACE: how often a translation block starting at ADDRESS ran.
runs_of() { grep -c "/$(printf '%08x' "$1")/" "$2" || true; }

# boot_bare NAME LOAD KERNEL_ADDRESS KERNEL_BYTES FIXUP_RUNS CACHE_ON_RUNS: boots on a bare
# board with RAM at 0 and checks how often the fix-up step and the cache-on routine ran
# at the image's first place.
boot_bare() {
  local name=$1 load=$2 fixup_at=$(($2 + fixup_step)) cache_on_at=$(($2 + cache_on))
  make_image "$name" "$3" 0 0 "$4"
  expect_boot "$name" -M none -cpu cortex-a15 -m 512M -display none -serial none -monitor none \
    -device loader,file="$work/$name.image",addr="$load",force-raw=on -device loader,addr="$load",cpu-num=0 \
    -d exec,nochain -dfilter "$(printf '0x%x+4,0x%x+4' $fixup_at $cache_on_at)" -D "$work/$name.trace"
  local fixup_runs cache_on_runs
  fixup_runs=$(runs_of $fixup_at "$work/$name.trace")
  cache_on_runs=$(runs_of $cache_on_at "$work/$name.trace")
  if [ "$fixup_runs" -ne "$5" ] || [ "$cache_on_runs" -ne "$6" ]; then
    echo "$name: at the image's first place the fix-up step ran $fixup_runs times (expected $5:" \
      "1 = stayed, 0 = moved) and the cache-on routine $cache_on_runs times (expected $6)"
    exit 1
  fi
}

# 1. virt with QEMU's direct loader.
ram=0x40000000
make_image virt $((ram + 0x8000)) 0xFFFFFFFF 0x48000000 $((128 * 1024 + 256))
expect_boot virt -M virt -cpu cortex-a15 -m 512M -nic none -kernel "$work/virt.image"

# 2 and 3. RAM at 0, image at 1 MiB, kernel at 0x8000 ending at the fix-up step or just
# beyond. The kernel lies below the image: the caches go on at once in both.
load=0x100000
boundary=$((load + fixup_step - 0x8000))
boot_bare at-fixup $load 0x8000 $boundary 1 1
boot_bare past-fixup $load 0x8000 $((boundary + 4)) 0 1

# 4 and 5. Kernel at 0x08008000; the image placed so that its cache decision runs at the
# kernel address, or 32 bytes below it. The kernel ends at the first image's fix-up step.
kernel=0x08008000
at_kernel=$(((kernel - cache_decision + 31) / 32 * 32))
small=$((at_kernel + fixup_step - kernel))
[ "$small" -ge 260 ] || { echo "no room for a kernel between the cache decision and the fix-up step"; exit 1; }
boot_bare caches-at-once $at_kernel $kernel $small 1 1
boot_bare caches-deferred $((at_kernel - 32)) $kernel $small 0 0
echo "smoke boots passed"
