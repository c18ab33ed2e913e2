#pragma once

// The names of the JSON stream's fields and events, written by q7n4-flash and read back by
// q7n4-station, and of the record's and the port list's JSON lines. Scripts rely on them.

namespace json_event
{
inline constexpr char stage[] = "stage";
inline constexpr char identity[] = "identity";
inline constexpr char block[] = "block";
inline constexpr char message[] = "message";
inline constexpr char warning[] = "warning";
inline constexpr char portState[] = "port_state"; // --wait: the port cannot be used yet
inline constexpr char outcome[] = "outcome";
} // namespace json_event

namespace json_field
{
// Every event
inline constexpr const char* event = "event";
inline constexpr const char* time = "time"; // seconds since the start, written last
inline constexpr const char* text = "text";
// q7n4-station's lines: the port a flasher's line belongs to, in front
inline constexpr const char* port = "port";
// stage
inline constexpr const char* stage = "stage";
// message
inline constexpr const char* device = "device";
// where the port is plugged in (the port's message and the outcome; the port list)
inline constexpr const char* location = "location";
inline constexpr const char* imageBytes = "image_bytes";
inline constexpr const char* writtenAreaBytes = "written_area_bytes";
// warning
inline constexpr const char* warning = "warning";
// block
inline constexpr const char* block = "block";
inline constexpr const char* blocks = "blocks";
inline constexpr const char* tableIndex = "table_index";
inline constexpr const char* bytes = "bytes";
inline constexpr const char* totalBytes = "total_bytes";
inline constexpr const char* bytesPerSecond = "bytes_per_second";
inline constexpr const char* secondsLeft = "seconds_left";
// outcome (and the record)
inline constexpr const char* outcome = "outcome";
inline constexpr const char* exitStatus = "exit_status";
inline constexpr const char* connectResult = "connect_result";
inline constexpr const char* identityResult = "identity_result";
inline constexpr const char* downloadResult = "download_result";
inline constexpr const char* finalReply = "final_reply";
inline constexpr const char* reason = "reason"; // and port_state
inline constexpr const char* logWritten = "log_written";
inline constexpr const char* seconds = "seconds";
inline constexpr const char* waitSeconds = "wait_seconds";
inline constexpr const char* bytesSent = "bytes_sent";
inline constexpr const char* errorName = "error_name";
inline constexpr const char* errorCall = "error_call";
inline constexpr const char* errorCode = "error_code";
inline constexpr const char* errorText = "error_text";
// the record's own
inline constexpr const char* localTime = "time";
inline constexpr const char* identity = "identity";
inline constexpr const char* label = "label"; // the bench slot's label
inline constexpr const char* firmware = "firmware";
inline constexpr const char* firmwareSha256 = "firmware_sha256";
// the port list
inline constexpr const char* byId = "by_id";
inline constexpr const char* usbVendor = "usb_vendor";
inline constexpr const char* usbProduct = "usb_product";
inline constexpr const char* manufacturer = "manufacturer";
inline constexpr const char* product = "product";
inline constexpr const char* serial = "serial";
inline constexpr const char* phoneCable = "phone_cable";
inline constexpr const char* nameOnly = "name_only";
} // namespace json_field
