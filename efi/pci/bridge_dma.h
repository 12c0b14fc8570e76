// PCI bus-master shut-off before the kernel takes over.
#pragma once

// Disconnects the drivers of every PCI device that is neither on bus 0 nor a display
// controller, then clears Bus Master Enable on every PCI-to-PCI bridge. Reports problems
// on the console; never stops the boot.
void stop_pci_bridge_dma();
