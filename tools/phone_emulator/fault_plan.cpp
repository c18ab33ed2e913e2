/*
 * Reads --fault texts into emulator_fault records and counts how often each may still fire.
 * parse_fault maps KIND and STEP through the name tables and reads optional name=number fields.
 * check() rejects faults the phone cannot play. begin_attempt() must run at the start of each
 * attempt to reload the counters. take() then hands out the first matching fault and uses it up,
 * while first_at() only looks. faults_ and uses_left_ are parallel vectors of the same length,
 * fixed at construction.
 */
#include "fault_plan.h"

#include <cstdlib>
#include <utility>

namespace
{

// Used in both directions: by parse_fault to read a name, and by fault_kind_name to print one.
constexpr std::pair<fault_kind, const char*> kind_names[] = {
    {fault_kind::silence, "silence"},
    {fault_kind::wrong_byte, "wrong_byte"},
    {fault_kind::wrong_byte_then_silence, "wrong_byte_then_silence"},
    {fault_kind::hang_up, "hang_up"},
};

// Accepts "reopen" as well; check() allows only hang_up for that step.
constexpr std::pair<fault_step, const char*> step_names[] = {
    {fault_step::probe, "probe"},
    {fault_step::upload, "upload"},
    {fault_step::upload_ack, "upload_ack"},
    {fault_step::reopen, "reopen"},
    {fault_step::sync, "sync"},
    {fault_step::identity_ready, "identity_ready"},
    {fault_step::identity, "identity"},
    {fault_step::download_ready, "download_ready"},
    {fault_step::block_address, "block_address"},
    {fault_step::block_size, "block_size"},
    {fault_step::block_status, "block_status"},
    {fault_step::block_piece, "block_piece"},
    {fault_step::checksum, "checksum"},
    {fault_step::final_reply, "final_reply"},
};

// Steps the host answers by trying again: a wrong byte there can come `count` times.
bool step_repeats(fault_step step)
{
    return step == fault_step::probe || step == fault_step::upload_ack || step == fault_step::sync;
}

// For these steps take() also matches the fault's block number against the current block.
bool step_counts_blocks(fault_step step)
{
    return step == fault_step::block_address || step == fault_step::block_size ||
           step == fault_step::block_status || step == fault_step::block_piece;
}

// Accepts decimal, 0x hex or leading-0 octal; empty text and trailing characters fail.
bool parse_number(const std::string& text, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return end != nullptr && *end == '\0';
}

} // namespace

// Returns "?" for a value that is not in the table.
const char* fault_kind_name(fault_kind kind)
{
    for (const auto& entry : kind_names)
        if (entry.first == kind)
            return entry.second;
    return "?";
}

const char* fault_step_name(fault_step step)
{
    for (const auto& entry : step_names)
        if (entry.first == step)
            return entry.second;
    return "?";
}

bool parse_fault(const std::string& text, emulator_fault& fault, std::string& error)
{
    // Starts from the default record, so fields the text leaves out keep their defaults.
    fault = emulator_fault{};
    const size_t at = text.find('@');
    const size_t comma = text.find(',');
    // A comma before the '@' means the '@' sits inside a field. For example,
    // "silence,block=1@probe" is rejected here.
    if (at == std::string::npos || (comma != std::string::npos && comma < at)) {
        error = "a fault reads KIND@STEP[,block=K][,position=P][,value=V][,count=N][,attempt=A]";
        return false;
    }
    const std::string kind = text.substr(0, at);
    // STEP runs from after the '@' to the first comma. For "wrong_byte@block_piece,block=2": at=10
    // and comma=22, so substr(11, 11) gives "block_piece".
    const std::string step =
        text.substr(at + 1, comma == std::string::npos ? std::string::npos : comma - at - 1);
    bool kind_known = false, step_known = false;
    for (const auto& entry : kind_names)
        if (kind == entry.second)
            fault.kind = entry.first, kind_known = true;
    for (const auto& entry : step_names)
        if (step == entry.second)
            fault.step = entry.first, step_known = true;
    if (!kind_known || !step_known) {
        error = "unknown fault kind or step in \"" + text + "\"";
        return false;
    }
    // Each pass starts at the comma before a field and ends at the next comma or at the end of the
    // text.
    size_t start = comma;
    while (start != std::string::npos) {
        const size_t next = text.find(',', start + 1);
        const std::string field = text.substr(
            start + 1, next == std::string::npos ? std::string::npos : next - start - 1);
        const size_t equals = field.find('=');
        long value = 0;
        if (equals == std::string::npos || !parse_number(field.substr(equals + 1), value)) {
            error = "bad field \"" + field + "\" in \"" + text + "\"";
            return false;
        }
        const std::string name = field.substr(0, equals);
        if (name == "block")
            fault.block = static_cast<int>(value);
        else if (name == "position")
            fault.position = static_cast<int>(value);
        else if (name == "value" && value >= 0 && value <= 255)
            fault.value = static_cast<uint8_t>(value);
        else if (name == "count")
            fault.count = static_cast<int>(value);
        else if (name == "attempt")
            fault.attempt = static_cast<int>(value);
        else {
            error = "bad field \"" + field + "\" in \"" + text + "\"";
            return false;
        }
        start = next;
    }
    return true;
}

fault_plan::fault_plan(std::vector<emulator_fault> faults)
    : faults_(std::move(faults)), uses_left_(faults_.size(), 0)
{
}

// Returns the message for the first offending fault in command-line order.
std::string fault_plan::check() const
{
    for (const emulator_fault& fault : faults_) {
        const std::string name =
            std::string(fault_kind_name(fault.kind)) + "@" + fault_step_name(fault.step);
        // count must be at least 1 even for faults whose count begin_attempt ignores.
        if (fault.block < 0 || fault.position < 0 || fault.count < 1)
            return name + ": block and position must not be negative, count at least 1";
        if (fault.step == fault_step::upload && fault.kind == fault_kind::wrong_byte)
            return name + ": the phone sends nothing during the upload";
        if (fault.step == fault_step::reopen && fault.kind != fault_kind::hang_up)
            return name + ": the phone sends nothing while the port is closed";
        if (fault.step == fault_step::upload && fault.position >= int(phone_boot_loader_size))
            return name + ": the position lies past the boot loader";
        if (fault.step == fault_step::identity && fault.position >= int(phone_identity_size))
            return name + ": the position lies past the identity block";
    }
    return {};
}

// An attempt field below 0 applies the fault to every attempt. Only wrong_byte at a repeating step
// gets `count` uses; every other fault gets one. For example, wrong_byte@probe,count=3 can fire
// three times, while silence@probe,count=3 fires once.
void fault_plan::begin_attempt(int attempt)
{
    for (size_t i = 0; i < faults_.size(); ++i) {
        const emulator_fault& fault = faults_[i];
        const bool applies = fault.attempt < 0 || fault.attempt == attempt;
        const bool repeated = fault.kind == fault_kind::wrong_byte && step_repeats(fault.step);
        uses_left_[i] = applies ? (repeated ? fault.count : 1) : 0;
    }
}

// Scans in command-line order, so when two faults match, the earlier one fires until it is spent
// and only then the later one. position is compared only at block_piece.
const emulator_fault* fault_plan::take(fault_step step, int block, int position)
{
    for (size_t i = 0; i < faults_.size(); ++i) {
        const emulator_fault& fault = faults_[i];
        if (uses_left_[i] == 0 || fault.step != step)
            continue;
        if (step_counts_blocks(step) && fault.block != block)
            continue;
        if (step == fault_step::block_piece && fault.position != position)
            continue;
        --uses_left_[i];
        return &fault;
    }
    return nullptr;
}

// Ignores block and position, and returns the first fault with uses left at that step.
const emulator_fault* fault_plan::first_at(fault_step step) const
{
    for (size_t i = 0; i < faults_.size(); ++i)
        if (uses_left_[i] > 0 && faults_[i].step == step)
            return &faults_[i];
    return nullptr;
}
