# The fuzz targets: korva_fuzz_target(NAME) builds NAME_fuzz.cpp of this folder into the
# fuzzer NAME_fuzz, seeded from corpus/NAME (when present), and runs it as the CTest
# test fuzz_NAME.
korva_fuzz_target(load_options)
korva_fuzz_target(boot_options)
korva_fuzz_target(option_file_names)
korva_fuzz_target(tpm_event_log)
korva_fuzz_target(memory_start)
korva_fuzz_target(message_format)
korva_fuzz_target(xz_decode)
