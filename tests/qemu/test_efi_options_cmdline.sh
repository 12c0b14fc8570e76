#!/usr/bin/env bash
# The command line on the firmware road under EDK2: the image started with -kernel and
# -append, the -append text (plus " initrd=initrd" when a RAM disk is given with -initrd)
# arriving as the load options. The EFI stub converts them to UTF-8, cuts a line of 1024
# bytes or more at its last unquoted white space below byte 1024, and writes the kept text
# to /chosen "bootargs". QEMU's own tree carries the -append text in "bootargs" as well;
# the cases with a RAM disk, a line feed, bytes above 0x7F or a cut line tell the stub's
# text from QEMU's.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/efi_firmware.sh"
source "$(dirname "$0")/efi_options_lib.sh"
require_tools
require_firmware

make_kernel "$work/kernel.bin"
wrap_kernel "$work/kernel.bin" "$work/image"
printf 'korva initrd\n' >"$work/initrd"
readonly initrd_option=" initrd=initrd"

# One case: the -append text, whether a RAM disk is given, the expected "bootargs" and
# the number that "Command line is too long" reports ("" when the line fits).
cases=()
declare -A append initrd bootargs cut
add_case() {
  cases+=("$1")
  append[$1]=$2
  initrd[$1]=$3
  bootargs[$1]=$4
  cut[$1]=$5
}

# EDK2 hands each byte of the -append text over as one UTF-16 unit, so the bytes
# 0x80-0xFF arrive as U+0080-U+00FF and leave the stub as two UTF-8 bytes each.
latin1_to_utf8() { printf '%s' "$1" | iconv -f latin1 -t utf-8; }

# Quotes, escaped quotes, a backslash, a tab and runs of blanks stay as they are.
text='console=ttyAMA0 root="/dev/vda 1" opt="a  b" "lone word" x=\"y\" path=C:\dir'$'\t''tab -- after'
add_case quoted "$text" yes "$text$initrd_option" ""
# A line feed ends the command line, the RAM disk's option behind it included.
add_case line-feed $'root=/dev/vda lf=end\nhidden=yes' yes "root=/dev/vda lf=end" ""
# Bytes above 0x7F, U+00A0 among them.
text=$'caf\xe9 \xa0nbsp \xff'
add_case latin1 "$text" yes "$(latin1_to_utf8 "$text")$initrd_option" ""

# Over-long lines. 600 + 1 + 600 bytes: cut at the blank.
add_case cut-at-blank "$(repeat a 600) $(repeat b 600)" no "$(repeat a 600)" 600
# The blanks inside a quoted value that crosses byte 1024 are no cut points: the cut is
# the blank before v= at byte 1002.
add_case cut-before-quotes "k=$(repeat a 1000) v=\"$(repeat 'b ' 20)\" tail" no "k=$(repeat a 1000)" 1002
# 1009 bytes and the 14 of " initrd=initrd" make 1023: the line fits whole.
add_case initrd-fits "k=$(repeat a 1007)" yes "k=$(repeat a 1007)$initrd_option" ""
# 1010 + 14 = 1024: the firmware's own option makes the line too long and is cut off.
add_case initrd-cut "k=$(repeat a 1008)" yes "k=$(repeat a 1008)" 1010
# The limit counts UTF-8 bytes, not units: words of three U+00E9 (6 bytes) and a blank
# put blanks at bytes 7i + 6; the one at 1021 is replaced by U+00A0, which is no cut
# point, so the last blank below 1024 is the one at 1014 (words 0-144 are kept).
words=()
for ((i = 0; i < 160; i++)); do words+=($'\xe9\xe9\xe9'); done
text=$(IFS=' '; echo "${words[*]:0:146}")$'\xa0'$(IFS=' '; echo "${words[*]:146}")
add_case cut-counts-bytes "$text" no "$(latin1_to_utf8 "$(IFS=' '; echo "${words[*]:0:145}")")" 1014
# No white space below byte 1024: the kept line is empty, the stub writes no "bootargs",
# and the firmware tree's own (QEMU's -append text, without " initrd=initrd") stays.
add_case cut-to-empty "$(repeat a 1024)" yes "$(repeat a 1024)" 0

for name in "${cases[@]}"; do
  extra=()
  [ "${initrd[$name]}" = yes ] && extra=(-initrd "$work/initrd")
  start_edk2_boot "$work/$name.log" -kernel "$work/image" -append "${append[$name]}" "${extra[@]}"
done

for name in "${cases[@]}"; do
  log=$work/$name.log
  collect_boot "$log"
  expect_kernel_report "$log" "$name" || continue
  expect_efi_handover "$log" "$name" svc 48
  expect_bootargs "$log" "$name" "${bootargs[$name]}"
  too_long=$(stub_messages "$log" | grep -F "Command line is too long" || true)
  if [ -n "${cut[$name]}" ]; then
    want="EFI stub: ERROR: Command line is too long: truncated to ${cut[$name]} bytes"
    [ "$too_long" = "$want" ] || fail "$name: expected the console line \"$want\", came \"$too_long\"" "$log"
  else
    [ -z "$too_long" ] || fail "$name: the line fits, yet the console shows \"$too_long\"" "$log"
  fi
  expect_console "$log" "$name" "Booting Korva Kernel..."
done

finish
