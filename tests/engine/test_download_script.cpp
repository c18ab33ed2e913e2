// Download endings that need a hand-played phone: a final reply that comes apart,
// and pieces that the phone releases but never takes off the line.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "connect.h"
#include "download.h"
#include "image.h"
#include "protocol_script.h"
#include "protocol_workdir.h"
#include "result_codes.h"

namespace
{

using namespace std::chrono_literals;
using line = scripted_phone::line;

constexpr const char* PORT = "COM5";
constexpr int PORT_INDEX = 5;
const std::vector<uint8_t> SYNC_OPENING = {0x20, 0xAA};

// The boot loader's side of the synchronisation.
bool sync(line& phone)
{
    return phone.take(2) == SYNC_OPENING && phone.send({0x55}) && phone.take(1).size() == 1;
}

// The download's opening, then the end marker and the checksum of an image with no
// enabled blocks.
bool opening_and_end(line& phone)
{
    return phone.send({0xAA}) && phone.take(1) == std::vector<uint8_t>{0x00} &&
           phone.send({0xAA}) && phone.take(4).size() == 4 && phone.send({0x55}) &&
           phone.take(4).size() == 4 && phone.send({0xAA}) &&
           phone.take(4) == std::vector<uint8_t>{0, 0, 0, 0};
}

class scripted_download : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(workdir_.ready());
        image_init();
        image_set_mode(DL_DOWNLOAD_CODE);
        for (uint32_t i = 0; i < code_block_count; ++i)
            code_blocks[i].enabled = 0;
        set_log_clock(fixed_log_time);
        set_reply_limit_ms(30000);
        port_table[PORT_INDEX].active.store(1);
    }
    void TearDown() override
    {
        close_connection();
        set_log_clock(nullptr);
        set_reply_limit_ms(DEFAULT_REPLY_LIMIT_MS);
    }

    protocol_workdir workdir_;
};

TEST_F(scripted_download, value_bytes_behind_the_release_byte_are_awaited)
{
    scripted_phone phone(PORT, [](line& l) {
        if (!sync(l) || !opening_and_end(l))
            return;
        l.send({0x55});
        std::this_thread::sleep_for(200ms); // several final-reply reads run out meanwhile
        l.send({0x34});
        std::this_thread::sleep_for(100ms);
        l.send({0x12});
    });
    ASSERT_TRUE(phone.ready());
    ASSERT_EQ(open_loader_connection(PORT, PORT_INDEX), RESULT_OK);

    EXPECT_EQ(download_image(), RESULT_OK);
    EXPECT_EQ(read_text_file("program.log"), "4660  (2007/3/5 9.4.7 DL_DOWNLOAD_CODE)\n");
}

TEST_F(scripted_download, value_bytes_never_received_are_never_logged)
{
    scripted_phone phone(PORT, [](line& l) {
        if (!sync(l) || !opening_and_end(l))
            return;
        l.send({0x55, 0x34});
        std::this_thread::sleep_for(50ms);
        l.hang_up();
    });
    ASSERT_TRUE(phone.ready());
    ASSERT_EQ(open_loader_connection(PORT, PORT_INDEX), RESULT_OK);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(download_image(), RESULT_LINE_GONE);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_FALSE(file_exists("program.log"));
    EXPECT_EQ(loader_handle.load(), NO_PORT_HANDLE);
}

// The phone releases every piece at once but takes nothing: once the line is full,
// a piece cannot be written whole, and the download fails instead of losing data.
TEST_F(scripted_download, piece_that_cannot_be_written_whole_fails_the_transfer)
{
    code_blocks[0].enabled = 1;
    for (uint32_t i = 0; i < code_blocks[0].size; ++i)
        normal_code[i] = static_cast<uint8_t>(i * 31 + 1);
    scripted_phone phone(PORT, [](line& l) {
        if (!sync(l))
            return;
        if (!l.send({0xAA}) || l.take(1).size() != 1)
            return;
        if (!l.send({0xAA}) || l.take(4).size() != 4)
            return;
        if (!l.send({0x55}) || l.take(4).size() != 4)
            return;
        if (!l.send({0xAA}) || l.take(1) != std::vector<uint8_t>{DL_BLOCK_DATA})
            return;
        l.send(std::vector<uint8_t>(256, 0x55));
        l.wait_host_closed();
    });
    ASSERT_TRUE(phone.ready());
    ASSERT_EQ(open_loader_connection(PORT, PORT_INDEX), RESULT_OK);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(download_image(), RESULT_WRITE_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "short writes went unnoticed";
    EXPECT_EQ(loader_handle.load(), NO_PORT_HANDLE);
    EXPECT_FALSE(file_exists("program.log"));
}

} // namespace
