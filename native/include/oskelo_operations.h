/* The library's operations: number, name and the library's row function, one line each. The one
 * list both sides read: the library's dispatcher builds its jump table from it, the application's
 * service objects take their operation numbers (and the names their coalescing keys use) from it.
 * Numbers not listed (0, 96, above 98) answer "Unknown op". C++ only; header-only. */
#ifndef OSKELO_OPERATIONS_H
#define OSKELO_OPERATIONS_H

#include <cstdint>
#include <string_view>

// X(number, name, row): `name` is the operation's name on both sides, `row` the library's row
// function that serves it (oskelo::rows::row).
#define OSKELO_OPERATIONS(X)                                      \
  X(1, setFirmwareProgressPort, set_firmware_progress_port)       \
  X(2, setImportProgressPort, set_import_progress_port)           \
  X(3, probeDfuFamilyDevice, probe_dfu_family_device)             \
  X(4, getSlots, get_slots)                                       \
  X(5, selectAmpSlot, select_amp_slot)                            \
  X(6, setAmpSlotColor, set_amp_slot_color)                       \
  X(7, uploadAmpSlotFile, upload_amp_slot_file)                   \
  X(8, importNamModel, import_nam_model)                          \
  X(9, getIrSlots, get_ir_slots)                                  \
  X(10, selectIrSlot, select_ir_slot)                             \
  X(11, setIrSlotColor, set_ir_slot_color)                        \
  X(12, importIrWav, import_ir_wav)                               \
  X(13, updateDfuFamilyFirmware, update_dfu_family_firmware)      \
  X(14, readFirmwareFileInfo, read_firmware_file_info)            \
  X(15, setUploadProgressPort, set_upload_progress_port)          \
  X(16, getDeviceList, get_device_list)                           \
  X(17, updateFirmwareOverDfu, update_firmware_over_dfu)          \
  X(18, setThemeProgressPort, set_theme_progress_port)            \
  X(19, uploadTheme, upload_theme)                                \
  X(20, getPresetNames, get_preset_names)                         \
  X(21, readPreset, read_preset)                                  \
  X(22, applyPreset, apply_preset)                                \
  X(23, savePreset, save_preset)                                  \
  X(24, setRuntimeEventPort, set_runtime_event_port)              \
  X(25, getWirelessEnabled, get_wireless_enabled)                 \
  X(26, setWirelessEnabled, set_wireless_enabled)                 \
  X(27, getPirodaxeSettings, get_pirodaxe_settings)               \
  X(28, setPirodaxeSettings, set_pirodaxe_settings)               \
  X(29, readAmpSlotData, read_amp_slot_data)                      \
  X(30, readIrSlotData, read_ir_slot_data)                        \
  X(31, writeAmpSlotData, write_amp_slot_data)                    \
  X(32, writeIrSlotData, write_ir_slot_data)                      \
  X(33, acknowledgePort, acknowledge_port)                        \
  X(34, reservedFalse34, reserved_false)                          \
  X(35, reservedFalse35, reserved_false)                          \
  X(36, restoreAmpSlot, restore_amp_slot)                         \
  X(37, restoreIrSlot, restore_ir_slot)                           \
  X(38, setHubOptionFlag, set_hub_option_flag)                    \
  X(39, pirodaxeNotifyHeartbeat, pirodaxe_notify_heartbeat)       \
  X(40, readPirodaxeRuntimeSnapshot, read_pirodaxe_runtime_snapshot) \
  X(41, convertModelFile, convert_model_file)                     \
  X(42, queryVersionInfo, query_version_info)                     \
  X(43, drumGetCapabilities, drum_get_capabilities)               \
  X(44, drumGetState, drum_get_state)                             \
  X(45, drumTransport, drum_transport)                            \
  X(46, drumAction, drum_action)                                  \
  X(47, drumSelect, drum_select)                                  \
  X(48, drumSetClock, drum_set_clock)                             \
  X(49, drumEditNote, drum_edit_note)                             \
  X(50, drumReadPatternEvents, drum_read_pattern_events)          \
  X(51, drumSectionCommand, drum_section_command)                 \
  X(52, drumGetSlotName, drum_get_slot_name)                      \
  X(53, drumReadKitRecords, drum_read_kit_records)                \
  X(54, drumGetArrangement, drum_get_arrangement)                 \
  X(55, drumSongCommand, drum_song_command)                       \
  X(56, drumUsbStorageRequest, drum_usb_storage_request)          \
  X(57, drumPatternTransfer, drum_pattern_transfer)               \
  X(58, drumWriteSongsKits, drum_write_songs_kits)                \
  X(59, drumWriteIndex, drum_write_index)                         \
  X(60, setDrumStorageProgressPort, set_drum_storage_progress_port) \
  X(61, kt730Identify, kt730_identify)                            \
  X(62, kt730GetInfo, kt730_get_info)                             \
  X(63, kt730GetState, kt730_get_state)                           \
  X(64, kt730GetPresetStatus, kt730_get_preset_status)            \
  X(65, kt730GetPresetLabel, kt730_get_preset_label)              \
  X(66, kt730SetPresetLabel, kt730_set_preset_label)              \
  X(67, kt730SavePreset, kt730_save_preset)                       \
  X(68, kt730LoadPreset, kt730_load_preset)                       \
  X(69, kt730FactoryReset, kt730_factory_reset)                   \
  X(70, kt730Reset, kt730_reset)                                  \
  X(71, kt730EditOn, kt730_edit_on)                               \
  X(72, kt730EditOff, kt730_edit_off)                             \
  X(73, kt730GetEncoder, kt730_get_encoder)                       \
  X(74, kt730SetEncoder, kt730_set_encoder)                       \
  X(75, kt730GetControl, kt730_get_control)                       \
  X(76, kt730SetControl, kt730_set_control)                       \
  X(77, kt730GetPedal, kt730_get_pedal)                           \
  X(78, kt730SetPedal, kt730_set_pedal)                           \
  X(79, kt730GetPEnc, kt730_get_p_enc)                            \
  X(80, kt730SetPEnc, kt730_set_p_enc)                            \
  X(81, kt730GetPGes, kt730_get_p_ges)                            \
  X(82, kt730SetPGes, kt730_set_p_ges)                            \
  X(83, kt730GetPPedal, kt730_get_p_pedal)                        \
  X(84, kt730SetPPedal, kt730_set_p_pedal)                        \
  X(85, kt730GetPresetMode, kt730_get_preset_mode)                \
  X(86, kt730SetPresetMode, kt730_set_preset_mode)                \
  X(87, kt730GetPlay, kt730_get_play)                             \
  X(88, kt730SetPlay, kt730_set_play)                             \
  X(89, kt730InjectEvent, kt730_inject_event)                     \
  X(90, kt730SendCommand, kt730_send_command)                     \
  X(91, kt730GetSx, kt730_get_sx)                                 \
  X(92, kt730SetSx, kt730_set_sx)                                 \
  X(93, kt730GetCx, kt730_get_cx)                                 \
  X(94, kt730SetCx, kt730_set_cx)                                 \
  X(95, kt730Detach, kt730_detach)                                \
  X(97, setKt730FlashProgressPort, set_kt730_flash_progress_port) \
  X(98, kt730FlashFirmware, kt730_flash_firmware)

namespace oskelo::op {

// The operation numbers by name: op::getDeviceList is 16.
#define OSKELO_OPERATION_NUMBER(number, name, row) inline constexpr std::uint32_t name = number;
OSKELO_OPERATIONS(OSKELO_OPERATION_NUMBER)
#undef OSKELO_OPERATION_NUMBER

// The highest operation number; the dispatcher's table has one entry more.
inline constexpr std::uint32_t kLastOperation = 98;

// The name of operation `number`, or the empty text for a number that names none.
constexpr std::string_view name_of(std::uint32_t number) {
  switch (number) {
#define OSKELO_OPERATION_NAME(number, name, row) \
  case number:                                   \
    return #name;
    OSKELO_OPERATIONS(OSKELO_OPERATION_NAME)
#undef OSKELO_OPERATION_NAME
    default:
      return {};
  }
}

}  // namespace oskelo::op

#endif /* OSKELO_OPERATIONS_H */
