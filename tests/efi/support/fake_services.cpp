// C entry points of the fake boot and runtime services: each logs the call through
// enter(), answers an injected failure, defers to a hook when one is set, and otherwise
// runs the model.
#include "support/fake_firmware.h"

namespace {

fake_firmware& fw() { return fake_firmware::current(); }

EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory_type, UINTN pages,
                                EFI_PHYSICAL_ADDRESS* memory) {
  if (auto answer = fw().enter("AllocatePages", fake_phase::boot)) return *answer;
  if (fw().hooks.AllocatePages) return fw().hooks.AllocatePages(type, memory_type, pages, memory);
  return fw().memory.allocate_pages(type, memory_type, pages, memory);
}

EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  if (auto answer = fw().enter("FreePages", fake_phase::boot)) return *answer;
  if (fw().hooks.FreePages) return fw().hooks.FreePages(memory, pages);
  return fw().memory.free_pages(memory, pages);
}

EFI_STATUS EFIAPI GetMemoryMap(UINTN* map_size, EFI_MEMORY_DESCRIPTOR* map, UINTN* map_key, UINTN* descriptor_size,
                               UINT32* descriptor_version) {
  if (auto answer = fw().enter("GetMemoryMap", fake_phase::boot)) return *answer;
  if (fw().hooks.GetMemoryMap) return fw().hooks.GetMemoryMap(map_size, map, map_key, descriptor_size, descriptor_version);
  return fw().memory.get_memory_map(map_size, map, map_key, descriptor_size, descriptor_version);
}

EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer) {
  if (auto answer = fw().enter("AllocatePool", fake_phase::boot)) return *answer;
  if (fw().hooks.AllocatePool) return fw().hooks.AllocatePool(type, size, buffer);
  return fw().memory.allocate_pool(type, size, buffer);
}

EFI_STATUS EFIAPI FreePool(void* buffer) {
  if (auto answer = fw().enter("FreePool", fake_phase::boot)) return *answer;
  if (fw().hooks.FreePool) return fw().hooks.FreePool(buffer);
  return fw().memory.free_pool(buffer);
}

EFI_STATUS EFIAPI CreateEvent(UINT32 type, EFI_TPL tpl, void (*notify)(EFI_EVENT, void*), void* context,
                              EFI_EVENT* event) {
  if (auto answer = fw().enter("CreateEvent", fake_phase::boot)) return *answer;
  if (fw().hooks.CreateEvent) return fw().hooks.CreateEvent(type, tpl, notify, context, event);
  return fw().clock.create_event(type, tpl, notify, context, event);
}

EFI_STATUS EFIAPI SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger_time) {
  if (auto answer = fw().enter("SetTimer", fake_phase::boot)) return *answer;
  if (fw().hooks.SetTimer) return fw().hooks.SetTimer(event, type, trigger_time);
  return fw().clock.set_timer(event, type, trigger_time);
}

EFI_STATUS EFIAPI WaitForEvent(UINTN count, EFI_EVENT* events, UINTN* index) {
  if (auto answer = fw().enter("WaitForEvent", fake_phase::boot)) return *answer;
  if (fw().hooks.WaitForEvent) return fw().hooks.WaitForEvent(count, events, index);
  return fw().clock.wait_for_event(count, events, index);
}

EFI_STATUS EFIAPI CloseEvent(EFI_EVENT event) {
  if (auto answer = fw().enter("CloseEvent", fake_phase::boot)) return *answer;
  if (fw().hooks.CloseEvent) return fw().hooks.CloseEvent(event);
  return fw().clock.close_event(event);
}

EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface) {
  if (auto answer = fw().enter("HandleProtocol", fake_phase::boot)) return *answer;
  if (fw().hooks.HandleProtocol) return fw().hooks.HandleProtocol(handle, protocol, interface);
  return fw().handles.handle_protocol(handle, protocol, interface);
}

EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol, void* key, UINTN* size,
                               EFI_HANDLE* buffer) {
  if (auto answer = fw().enter("LocateHandle", fake_phase::boot)) return *answer;
  if (fw().hooks.LocateHandle) return fw().hooks.LocateHandle(type, protocol, key, size, buffer);
  return fw().handles.locate_handle(type, protocol, key, size, buffer);
}

EFI_STATUS EFIAPI LocateDevicePath(const EFI_GUID* protocol, EFI_DEVICE_PATH_PROTOCOL** path, EFI_HANDLE* device) {
  if (auto answer = fw().enter("LocateDevicePath", fake_phase::boot)) return *answer;
  if (fw().hooks.LocateDevicePath) return fw().hooks.LocateDevicePath(protocol, path, device);
  return fw().handles.locate_device_path(protocol, path, device);
}

EFI_STATUS EFIAPI InstallConfigurationTable(const EFI_GUID* guid, void* table) {
  if (auto answer = fw().enter("InstallConfigurationTable", fake_phase::boot)) return *answer;
  if (fw().hooks.InstallConfigurationTable) return fw().hooks.InstallConfigurationTable(guid, table);
  return fw().install_configuration_table(guid, table);
}

EFI_STATUS EFIAPI ExitBootServices(EFI_HANDLE image, UINTN map_key) {
  if (auto answer = fw().enter("ExitBootServices", fake_phase::boot)) return *answer;
  if (fw().hooks.ExitBootServices) return fw().hooks.ExitBootServices(image, map_key);
  return fw().exit_boot_services(image, map_key);
}

EFI_STATUS EFIAPI Stall(UINTN microseconds) {
  if (auto answer = fw().enter("Stall", fake_phase::boot)) return *answer;
  if (fw().hooks.Stall) return fw().hooks.Stall(microseconds);
  return fw().clock.stall(microseconds);
}

EFI_STATUS EFIAPI DisconnectController(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child) {
  if (auto answer = fw().enter("DisconnectController", fake_phase::boot)) return *answer;
  if (fw().hooks.DisconnectController) return fw().hooks.DisconnectController(controller, driver, child);
  return fw().handles.disconnect_controller(controller, driver, child);
}

EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID* protocol, void* registration, void** interface) {
  if (auto answer = fw().enter("LocateProtocol", fake_phase::boot)) return *answer;
  if (fw().hooks.LocateProtocol) return fw().hooks.LocateProtocol(protocol, registration, interface);
  return fw().handles.locate_protocol(protocol, registration, interface);
}

EFI_STATUS EFIAPI SetVirtualAddressMap(UINTN map_size, UINTN descriptor_size, UINT32 version,
                                       EFI_MEMORY_DESCRIPTOR* map) {
  if (auto answer = fw().enter("SetVirtualAddressMap", fake_phase::after_exit)) return *answer;
  if (fw().hooks.SetVirtualAddressMap) return fw().hooks.SetVirtualAddressMap(map_size, descriptor_size, version, map);
  return fw().runtime.set_virtual_address_map(map_size, descriptor_size, version, map);
}

EFI_STATUS EFIAPI GetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size, void* data) {
  if (auto answer = fw().enter("GetVariable", fake_phase::runtime)) return *answer;
  if (fw().hooks.GetVariable) return fw().hooks.GetVariable(name, guid, attributes, size, data);
  return fw().runtime.get_variable(name, guid, attributes, size, data);
}

void EFIAPI unmodelled_boot_service() { fw().report_error("an unmodelled boot service was called"); }
void EFIAPI unmodelled_runtime_service() { fw().report_error("an unmodelled runtime service was called"); }

}  // namespace

void fill_boot_services(EFI_BOOT_SERVICES* bs) {
  bs->RaiseTPL = bs->RestoreTPL = bs->SignalEvent = bs->CheckEvent = bs->InstallProtocolInterface =
      bs->ReinstallProtocolInterface = bs->UninstallProtocolInterface = bs->RegisterProtocolNotify =
          bs->LoadImage = bs->StartImage = bs->Exit = bs->UnloadImage = bs->GetNextMonotonicCount =
              bs->SetWatchdogTimer = bs->ConnectController = bs->OpenProtocol = bs->CloseProtocol =
                  bs->OpenProtocolInformation = bs->ProtocolsPerHandle = bs->LocateHandleBuffer =
                      bs->InstallMultipleProtocolInterfaces = bs->UninstallMultipleProtocolInterfaces =
                          bs->CalculateCrc32 = bs->CopyMem = bs->SetMem = bs->CreateEventEx = unmodelled_boot_service;
  bs->AllocatePages = AllocatePages;
  bs->FreePages = FreePages;
  bs->GetMemoryMap = GetMemoryMap;
  bs->AllocatePool = AllocatePool;
  bs->FreePool = FreePool;
  bs->CreateEvent = CreateEvent;
  bs->SetTimer = SetTimer;
  bs->WaitForEvent = WaitForEvent;
  bs->CloseEvent = CloseEvent;
  bs->HandleProtocol = HandleProtocol;
  bs->LocateHandle = LocateHandle;
  bs->LocateDevicePath = LocateDevicePath;
  bs->InstallConfigurationTable = InstallConfigurationTable;
  bs->ExitBootServices = ExitBootServices;
  bs->Stall = Stall;
  bs->DisconnectController = DisconnectController;
  bs->LocateProtocol = LocateProtocol;
}

void fill_runtime_services(EFI_RUNTIME_SERVICES* rt) {
  rt->GetTime = rt->SetTime = rt->GetWakeupTime = rt->SetWakeupTime = rt->ConvertPointer = rt->GetNextVariableName =
      rt->SetVariable = rt->GetNextHighMonotonicCount = rt->ResetSystem = rt->UpdateCapsule =
          rt->QueryCapsuleCapabilities = rt->QueryVariableInfo = unmodelled_runtime_service;
  rt->SetVirtualAddressMap = SetVirtualAddressMap;
  rt->GetVariable = GetVariable;
}
