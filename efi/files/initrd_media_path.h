// The device path on which another component offers the initial RAM disk through the
// load-file protocol: one vendor media node carrying KORVA_EFI_INITRD_MEDIA_GUID and
// the end node, 24 bytes as the firmware compares them.
#pragma once

#include "uefi/guids.h"
#include "uefi/protocols/device_path.h"

struct initrd_media_path_record {
  EFI_DEVICE_PATH_PROTOCOL vendor;  // MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, length 20
  EFI_GUID vendor_guid;
  EFI_DEVICE_PATH_PROTOCOL end;  // END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, length 4
};
static_assert(sizeof(initrd_media_path_record) == 24);
static_assert(offsetof(initrd_media_path_record, vendor_guid) == 4);
static_assert(offsetof(initrd_media_path_record, end) == 20);

extern const initrd_media_path_record initrd_media_device_path;
