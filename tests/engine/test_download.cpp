// The block download against the emulated phone: headers, fill statuses, released
// pieces, end marker, checksum, final reply, log line and progress.

#include <chrono>
#include <set>
#include <string>

#include "protocol_phone.h"
#include "result_codes.h"

namespace
{

using namespace std::chrono_literals;

// Expected whole log after one code-mode download: 4660 is the default reply value 0x1234 in
// decimal (4096 + 512 + 48 + 4), followed by two spaces and the bracketed time and mode tag.
constexpr const char* CODE_LINE = "4660  (2007/3/5 9.4.7 DL_DOWNLOAD_CODE)\n";
// Null sentinel for download_case::log: the table test then checks that no program.log exists at
// all instead of comparing its text.
const char* const NO_LOG_FILE = nullptr;

// Starts at -1 so a run where no block value reaches the callback stays distinct from 0 and 1;
// each block value overwrites it, so the last block's reading is what remains.
std::atomic<int> running_seen_by_callback{-1};

// Records the values and whether the download said it was running at each one.
void record_while_running(int32_t value)
{
    progress_recorder::record(value);
    // Values 1 to 256 are per-block reports (block index plus one); 257 comes after the end
    // exchange and is not sampled.
    if (value >= 1 && value <= 256)
        running_seen_by_callback.store(download_in_progress.load());
}

// Exit pressed while block 0 goes out: the download is asked to stop.
void close_during_first_block(int32_t value)
{
    progress_recorder::record(value);
    // Value 1 is block 0's report; closing here makes the download end with RESULT_CANCELLED
    // before any later block reports.
    if (value == 1)
        close_connection();
}

class download_test : public protocol_test
{
  protected:
    // Connect and identity, as the worker does them, then the progress observer.
    ::testing::AssertionResult connect_and_identify(emulator_config config,
                                                    progress_callback_fn observer)
    {
        // A failed emulator start is passed back unchanged so ASSERT_TRUE shows its message.
        if (auto started = start_phone(std::move(config)); !started)
            return started;
        if (const int32_t result = connect_phone(PHONE_PORT); result != RESULT_OK)
            return ::testing::AssertionFailure() << "connect gave " << result;
        // Buffer for the identity reply; only the result code is checked, not the contents.
        uint8_t identity[300] = {};
        if (const int32_t result = read_phone_identity(identity); result != RESULT_OK)
            return ::testing::AssertionFailure() << "identity gave " << result;
        // The observer is registered only after identity and the recorder is cleared afterwards,
        // so progress_recorder::taken() later holds just the download's values.
        register_progress(PHONE_PORT, observer);
        progress_recorder::clear();
        return ::testing::AssertionSuccess();
    }

    // Used after a failed download: the download must have dropped the port handle itself, and the
    // emulator must see the host side closed within 5 seconds.
    void expect_connection_closed()
    {
        EXPECT_EQ(loader_handle.load(), NO_PORT_HANDLE);
        EXPECT_TRUE(phone_->wait_until([](const emulator_report& r) { return !r.host_open; }, 5s))
            << "the port is still held";
    }
};

TEST_F(download_test, mixed_image_lands_in_flash_with_progress_and_log_line)
{
    image_set_mode(DL_DOWNLOAD_CODE);
    // Fill kinds map to the statuses checked below: pattern and a single non-blank byte go as
    // data, erased and zero go as a status only.
    use_blocks({{0, fill_pattern},
                {1, fill_erased},
                {2, fill_zero},
                {5, fill_one_byte},
                {250, fill_pattern}});
    ASSERT_TRUE(connect_and_identify(phone_config(), record_while_running));

    EXPECT_EQ(download_image(), RESULT_OK);
    EXPECT_EQ(download_in_progress.load(), 0);
    // 1 means the running flag was still set when the last block (250) reported, while the check
    // above shows it cleared on return.
    EXPECT_EQ(running_seen_by_callback.load(), 1);
    // Each enabled block reports its index plus one (0, 1, 2, 5, 250 give 1, 2, 3, 6, 251), then
    // 257 once the end exchange is done.
    EXPECT_EQ(progress_recorder::taken(), (std::vector<int32_t>{1, 2, 3, 6, 251, 257}));
    EXPECT_EQ(read_text_file("program.log"), CODE_LINE);
    // A successful download keeps the port open; the first close below succeeds and a second finds
    // nothing left to close.
    EXPECT_NE(loader_handle.load(), NO_PORT_HANDLE) << "left open for close_connection";

    // The emulator records the final reply on its own side, so the report is polled until it shows
    // it rather than read at once.
    ASSERT_TRUE(
        phone_->wait_until([](const emulator_report& r) { return r.final_reply_sent; }, 5s));
    const emulator_report report = phone_->report();
    // gtest evaluates the streamed message only when the check fails, so front() is reached only
    // on a non-empty list.
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
    ASSERT_EQ(report.blocks.size(), 5u);
    const uint8_t statuses[] = {DL_BLOCK_DATA, DL_BLOCK_ERASED, DL_BLOCK_ZERO, DL_BLOCK_DATA,
                                DL_BLOCK_DATA};
    // Reported blocks come in send order, so the i-th one is compared with code_blocks at the i-th
    // enabled index.
    const int indices[] = {0, 1, 2, 5, 250};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(report.blocks[i].address, code_blocks[indices[i]].address);
        EXPECT_EQ(report.blocks[i].size, code_blocks[indices[i]].size);
        EXPECT_EQ(report.blocks[i].status, statuses[i]) << "block " << indices[i];
    }
    // Only the three data blocks (0, 5, 250) carry pieces, 256 each; erased and zero blocks add
    // none.
    EXPECT_EQ(report.data_pieces, 3u * 256u);
    EXPECT_TRUE(report.end_marker_seen);
    EXPECT_EQ(report.checksum_received, reference_checksum());
    EXPECT_TRUE(report.checksum_ok);
    EXPECT_TRUE(flash_matches_image());

    EXPECT_EQ(close_connection(), RESULT_OK);
    EXPECT_EQ(close_connection(), RESULT_NO_CONNECTION);
}

// One row of the table test: the image setup, the emulator faults to inject, and what the download
// must end with.
struct download_case {
    const char* name;
    uint8_t mode;
    std::vector<block_setup> blocks;
    std::vector<emulator_fault> faults;
    std::set<int32_t> results; // the result must be one of these
    std::vector<int32_t> progress;
    const char* log; // the whole of "program.log", or NO_LOG_FILE
    // The default 0x1234 is what produces the 4660 in CODE_LINE.
    uint16_t reply_value = 0x1234;
    int reply_limit_ms = TEST_REPLY_LIMIT_MS;
    progress_callback_fn observer = progress_recorder::record;
    bool end_marker_sent = false; // a failure after the blocks still sent the end marker
};

// Makes gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const download_case& c, std::ostream* out)
{
    *out << c.name;
}

class download_cases : public download_test, public ::testing::WithParamInterface<download_case>
{
};

TEST_P(download_cases, end_as_expected)
{
    const download_case& c = GetParam();
    image_set_mode(c.mode);
    use_blocks(c.blocks);
    emulator_config config = phone_config();
    config.faults = c.faults;
    config.reply_value = c.reply_value;
    ASSERT_TRUE(connect_and_identify(config, c.observer));
    // Per-case reply limit; the silent cases shorten it to 300 ms so they end well inside the
    // 20-second bound below.
    set_reply_limit_ms(c.reply_limit_ms);

    const auto started = std::chrono::steady_clock::now();
    const int32_t result = download_image();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "the download hung";
    // count is 1 exactly when the result is one of the allowed codes.
    EXPECT_EQ(c.results.count(result), 1u) << "result " << result;
    EXPECT_EQ(download_in_progress.load(), 0);
    EXPECT_EQ(progress_recorder::taken(), c.progress);
    if (c.log == NO_LOG_FILE)
        EXPECT_FALSE(file_exists("program.log"));
    else {
        EXPECT_TRUE(file_exists("program.log"));
        EXPECT_EQ(read_text_file("program.log"), c.log);
    }

    // Success keeps the port open with a verified flash image; failure must close the port and
    // leave end_marker_seen as the case predicts.
    if (result == RESULT_OK) {
        ASSERT_TRUE(
            phone_->wait_until([](const emulator_report& r) { return r.final_reply_sent; }, 5s));
        const emulator_report report = phone_->report();
        EXPECT_TRUE(report.violations.empty()) << report.violations.front();
        EXPECT_EQ(report.checksum_received, reference_checksum());
        EXPECT_TRUE(report.checksum_ok);
        EXPECT_TRUE(flash_matches_image());
        EXPECT_NE(loader_handle.load(), NO_PORT_HANDLE);
    } else {
        expect_connection_closed();
        EXPECT_EQ(phone_->report().end_marker_seen, c.end_marker_sent);
    }
}

// Builds one emulator fault, with block 0, position 0, value 0 and count 1 unless the caller gives
// others.
emulator_fault fault_at(fault_kind kind, fault_step step, int block = 0, int position = 0,
                        uint8_t value = 0, int count = 1)
{
    emulator_fault f;
    f.kind = kind;
    f.step = step;
    f.block = block;
    f.position = position;
    f.value = value;
    f.count = count;
    return f;
}

std::vector<download_case> download_table()
{
    // Two blocks sent as statuses only, so a fault at block 1 strikes after block 0 has reported
    // 1.
    const std::vector<block_setup> two_blank = {{0, fill_zero}, {1, fill_erased}};
    std::vector<download_case> cases;
    // Mode 0 enables no area: only the end exchange runs, reporting 257, and program.log exists
    // but stays empty.
    cases.push_back({"mode_0_only_the_end_exchange", 0, {}, {}, {RESULT_OK}, {257}, ""});
    cases.push_back({"blank_blocks_go_as_statuses",
                     DL_DOWNLOAD_CODE,
                     {{1, fill_erased}, {2, fill_zero}},
                     {},
                     {RESULT_OK},
                     {2, 3, 257},
                     CODE_LINE});
    // Block 4 with a single non-blank byte must not be taken as blank; it reports 5.
    cases.push_back({"one_nonblank_byte_sends_the_block",
                     DL_DOWNLOAD_CODE,
                     {{4, fill_one_byte}},
                     {},
                     {RESULT_OK},
                     {5, 257},
                     CODE_LINE});
    cases.push_back({"eep_area_tag",
                     DL_DOWNLOAD_EEP,
                     {{251, fill_pattern}},
                     {},
                     {RESULT_OK},
                     {252, 257},
                     "4660  (2007/3/5 9.4.7 DL_DOWNLOAD_EEP)\n"});
    // Blocks 0 and 255 report 1 and 256, the top of the per-block range, before 257.
    cases.push_back({"full_tag",
                     DL_DOWNLOAD_FULL,
                     {{0, fill_zero}, {255, fill_erased}},
                     {},
                     {RESULT_OK},
                     {1, 256, 257},
                     "4660  (2007/3/5 9.4.7 DL_DOWNLOAD_FULL)\n"});
    // 0xFFFF is logged as unsigned 65535, not as -1.
    cases.push_back({"reply_ffff_logs_65535",
                     DL_DOWNLOAD_CODE,
                     {{0, fill_zero}},
                     {},
                     {RESULT_OK},
                     {1, 257},
                     "65535  (2007/3/5 9.4.7 DL_DOWNLOAD_CODE)\n",
                     0xFFFF});
    // Three wrong bytes where the final reply is due are read past, and the download still
    // succeeds and logs.
    cases.push_back({"stray_reply_read_is_passed_over",
                     DL_DOWNLOAD_CODE,
                     {{0, fill_zero}},
                     {fault_at(fault_kind::wrong_byte, fault_step::final_reply, 0, 0, 0x00, 3)},
                     {RESULT_OK},
                     {1, 257},
                     CODE_LINE});
    // Block 1's address step is answered with 0x55, so the handshake fails after block 0's
    // progress and before any log line.
    cases.push_back({"release_byte_where_ready_is_due",
                     DL_DOWNLOAD_CODE,
                     two_blank,
                     {fault_at(fault_kind::wrong_byte, fault_step::block_address, 1, 0, 0x55)},
                     {RESULT_WRONG_HANDSHAKE},
                     {1},
                     NO_LOG_FILE});
    // Piece 7 of block 0 is answered with 0xAA, ending the download with RESULT_WRONG_HANDSHAKE
    // after progress 1.
    cases.push_back({"ready_byte_where_a_piece_release_is_due",
                     DL_DOWNLOAD_CODE,
                     {{0, fill_pattern}},
                     {fault_at(fault_kind::wrong_byte, fault_step::block_piece, 0, 7, 0xAA)},
                     {RESULT_WRONG_HANDSHAKE},
                     {1},
                     NO_LOG_FILE});
    download_case cancel{"cancel_between_blocks",
                         DL_DOWNLOAD_CODE,
                         {{0, fill_pattern}, {3, fill_zero}},
                         {},
                         {RESULT_CANCELLED},
                         {1},
                         NO_LOG_FILE};
    // The observer closes the connection on value 1, during block 0, so block 3 never reports.
    cancel.observer = close_during_first_block;
    cases.push_back(cancel);
    // 3300 wrong bytes outlast 1000 reply reads, so the download gives up with
    // RESULT_NO_CONNECTION; the end marker had already gone out, and setting that last field
    // positionally forces every default before it to be written out.
    cases.push_back({"no_accepted_reply_in_1000_reads",
                     DL_DOWNLOAD_CODE,
                     {{0, fill_zero}},
                     {fault_at(fault_kind::wrong_byte, fault_step::final_reply, 0, 0, 0x00, 3300)},
                     {RESULT_NO_CONNECTION},
                     {1},
                     NO_LOG_FILE,
                     0x1234,
                     TEST_REPLY_LIMIT_MS,
                     progress_recorder::record,
                     true});
    download_case silent_piece{"silent_phone_in_a_block",
                               DL_DOWNLOAD_CODE,
                               {{0, fill_pattern}},
                               {fault_at(fault_kind::silence, fault_step::block_piece, 0, 10)},
                               {RESULT_PHONE_SILENT},
                               {1},
                               NO_LOG_FILE};
    // A short limit turns the silence at piece 10 into RESULT_PHONE_SILENT quickly.
    silent_piece.reply_limit_ms = 300;
    cases.push_back(silent_piece);
    download_case silent_checksum{"silent_phone_before_the_checksum",
                                  DL_DOWNLOAD_CODE,
                                  {{0, fill_zero}},
                                  {fault_at(fault_kind::silence, fault_step::checksum)},
                                  {RESULT_PHONE_SILENT},
                                  {1},
                                  NO_LOG_FILE};
    silent_checksum.reply_limit_ms = 300;
    // The silence comes after the blocks, so the end marker was already sent.
    silent_checksum.end_marker_sent = true;
    cases.push_back(silent_checksum);
    // The limit stays long: a pulled cable must end the download by itself.
    cases.push_back({"cable_pulled_in_a_block",
                     DL_DOWNLOAD_CODE,
                     {{0, fill_pattern}},
                     {fault_at(fault_kind::hang_up, fault_step::block_piece, 0, 10)},
                     {RESULT_LINE_GONE},
                     {1},
                     NO_LOG_FILE});
    return cases;
}

// Test names come from each case's name, so names must stay unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(table, download_cases, ::testing::ValuesIn(download_table()),
                         [](const ::testing::TestParamInfo<download_case>& info) {
                             return info.param.name;
                         });

// No connect here: the download must refuse at once, leave the running flag clear, and leave
// nothing to close.
TEST_F(download_test, without_a_connection_sends_nothing)
{
    EXPECT_EQ(download_image(), RESULT_NO_CONNECTION);
    EXPECT_EQ(download_in_progress.load(), 0);
    EXPECT_EQ(close_connection(), RESULT_NO_CONNECTION);
}

TEST(register_progress, stores_by_port_index)
{
    image_init();
    EXPECT_TRUE(register_progress("COM12", progress_recorder::record));
    EXPECT_EQ(port_table[1].progress_callback.load(), &progress_recorder::record);
    // LPT1 and COM0 are both refused.
    EXPECT_FALSE(register_progress("LPT1", progress_recorder::record));
    EXPECT_FALSE(register_progress("COM0", progress_recorder::record));
}

} // namespace
