// Names of the properties that the EFI stub writes into the kernel's device tree.
#pragma once

inline constexpr char property_address_cells[] = "#address-cells";
inline constexpr char property_size_cells[] = "#size-cells";
inline constexpr char property_bootargs[] = "bootargs";
inline constexpr char property_initrd_start[] = "korva,initrd-start";
inline constexpr char property_initrd_end[] = "korva,initrd-end";
inline constexpr char property_system_table[] = "korva,uefi-system-table";
inline constexpr char property_mmap_start[] = "korva,uefi-mmap-start";
inline constexpr char property_mmap_size[] = "korva,uefi-mmap-size";
inline constexpr char property_mmap_desc_size[] = "korva,uefi-mmap-desc-size";
inline constexpr char property_mmap_desc_ver[] = "korva,uefi-mmap-desc-ver";
