#pragma once
// The status texts of one firmware upgrade, in the order a unit meets them,
// and the phases kept in the unit's `upgrade_status`.
namespace velmora::firmware {

inline constexpr const char* unit_queued_for_update = "Unit queued for update";
inline constexpr const char* firmware_file_missing = "Error: Firmware file not found";
inline constexpr const char* commanding_unit = "Commanding unit to download update";
inline constexpr const char* failed_to_connect_prefix = "Failed to connect to unit: ";
inline constexpr const char* error_starting_server_prefix = "Error starting HTTP Server ";
inline constexpr const char* unable_to_download = "Unable to download firmware";
inline constexpr const char* waiting_for_reboot = "Waiting for reboot";
inline constexpr const char* waiting_for_extraction_prefix = "Waiting for extraction and reboot ";
inline constexpr const char* rebooting = "Rebooting";
inline constexpr const char* upgrade_complete = "Upgrade Complete";
inline constexpr const char* swver_mismatch = "Current SWVER doesn't match sent version";
// The unit reported its new firmware but never took the confirmation.
inline constexpr const char* unable_to_confirm = "Unable to confirm update";

// `upgrade_status` values ("Rebooting" above is the third).
inline constexpr const char* sending_firmware = "Sending Firmware";

}  // namespace velmora::firmware
