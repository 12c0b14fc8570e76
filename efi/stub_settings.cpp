#include "efi/stub_settings.h"

// Values at load: messages below level 7 shown, no KASLR, RAM disk loaded, virtual
// mapping of the runtime services, PCI bus masters left alone.
stub_settings_record stub_settings = {
    .log_level = 7,
    .nokaslr = 1,
    .noinitrd = 0,
    .nochunk = 0,
    .novamap = 0,
    .disable_early_pci_dma = 0,
};
