#pragma once

// The phone's side of one update attempt: the boot ROM at 115200 baud (probe answer,
// boot-loader upload), then, after the host has reopened the port at 921600 baud, the boot
// loader (synchronisation, identity block, block download into the flash, end marker,
// checksum, final reply). Whatever the host does wrong is written down as a violation.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "phone_emulator.h"
#include "pty_link.h"
#include "reply_clock.h"
#include "report_book.h"

class phone_session
{
  public:
    phone_session(const emulator_config& config, pty_link& link, uint8_t* flash, report_book& book);

    // One attempt, from the host's open to the final reply or the failure, and on to the
    // host's close. False when the phone is to stop.
    bool run_attempt(int attempt);

    // After the only attempt: follow the host's opens and closes, answer nothing, until
    // the phone is stopped.
    void idle();

  private:
    enum class flow { next, wrong_sent, silent, aborted, host_closed, hung_up, stopped };
    // The probe answer is the boot ROM's own quick reply: a slow phone's delay is not on
    // it, and the cable may have its own latency for it.
    enum class reply_kind { probe_answer, later_reply };

    flow boot_rom();
    flow upload();
    flow receive_upload(bool& check_ok);
    flow between_stages();
    // Behind an adapter: waits for the host's switch to the boot loader's speed, its reopen.
    flow await_speed_switch();
    bool line_at(int baud) const;
    flow boot_loader();
    flow synchronise(uint8_t first);
    flow identify();
    flow send_identity();
    flow download();
    flow receive_block(int header, uint32_t address, uint32_t size, uint8_t status);
    flow finish();

    flow reply(fault_step step, const uint8_t* bytes, size_t count, int block = 0,
               int position = 0);
    flow reply_byte(fault_step step, uint8_t byte, int block = 0, int position = 0)
    {
        return reply(step, &byte, 1, block, position);
    }
    std::string probe_answer_event(int probe);
    flow stream_fault(const emulator_fault& fault, const std::string& where);
    flow host_must_give_up(const std::string& what);
    // When the reply to the byte read last reaches the host.
    pty_link::clock::time_point reply_due(reply_kind kind);
    flow wait_reply_time(reply_kind kind);
    static flow flow_of(link_status status);
    flow send(const uint8_t* bytes, size_t count);
    flow read(uint8_t& byte);
    flow read_exact(uint8_t* destination, size_t count);
    flow expect(uint8_t expected, const char* what);
    flow drain_until_closed(const char* unexpected);
    void check_line(int expected_baud, const char* stage);
    void hang_up();
    void violation(const std::string& text);

    const emulator_config& config_;
    pty_link& link_;
    uint8_t* flash_;
    report_book& book_;
    fault_plan faults_;
    reply_clock reply_clock_;
    // Of the reply waited for last: when its cause was through, when it left, and whether
    // the host had sent more by then (it no longer waited for this reply).
    pty_link::clock::time_point cause_through_{};
    pty_link::clock::time_point reply_left_{};
    bool host_sent_on_ = false;
    // Behind an adapter the reopen is the switch to 921600: when the boot loader was taken,
    // and when the line switched.
    pty_link::clock::time_point upload_taken_at_{};
    pty_link::clock::time_point switched_at_{};
    std::array<uint8_t, phone_identity_size> identity_{};
    std::vector<uint8_t> previous_upload_;
    std::array<uint8_t, 4> checksum_{};
    std::vector<uint8_t> scratch_piece_;
    std::string stage_;
    int attempt_ = 0;
    int probes_ = 0;
    int uploads_ = 0;
};
