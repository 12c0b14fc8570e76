// The TPM event log copied into a configuration table for the kernel.
#pragma once

void install_tpm_event_log();
