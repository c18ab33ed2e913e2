// Reads and writes over a pseudo-terminal: the profiles' time-outs, short writes,
// the probe's write and read, discarding input, and the reassembling reads.

#include <thread>

#include <gtest/gtest.h>

#include "link.h"
#include "pty_pair.h"

namespace
{

using clock_type = std::chrono::steady_clock;

// Exercises the link's reads and writes against a pseudo-terminal from pty_pair, whose far end
// plays the phone through send and receive. The LinkIo fixture opens the port with the profile
// each test picks and, on tear-down, closes it and puts the reply limit back to
// DEFAULT_REPLY_LIMIT_MS so later tests start from the default. Timings are taken on the steady
// clock in milliseconds by ms_since, with wide upper bounds so a loaded machine does not fail
// them.
double ms_since(clock_type::time_point start)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

class LinkIo : public testing::Test
{
  protected:
    void open_with(line_profile profile)
    {
        handle = open_port(pty.port_name(), profile);
        ASSERT_NE(handle, NO_PORT_HANDLE);
    }
    void TearDown() override
    {
        close_port(handle);
        set_reply_limit_ms(DEFAULT_REPLY_LIMIT_MS);
    }

    pty_pair pty;
    port_handle handle = NO_PORT_HANDLE;
};

TEST_F(LinkIo, AOneByteReadOnTheRomLineGivesUpAfterAboutOneMillisecond)
{
    open_with(line_profile::rom_line);
    uint8_t byte = 0;
    const auto start = clock_type::now();
    // Nothing was sent, so the read counts as a success with zero bytes; the lower bound of 0.9 ms
    // shows the rom profile did wait about 1 ms before giving up.
    const transfer_result got = plain_read(handle, &byte, 1);
    const double took = ms_since(start);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.count, 0u);
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 100.0);
}

TEST_F(LinkIo, AOneByteReadOnTheLoaderLineGivesUpAfterAboutThirtyOneMilliseconds)
{
    open_with(line_profile::loader_line);
    uint8_t byte = 0;
    const auto start = clock_type::now();
    const transfer_result got = plain_read(handle, &byte, 1);
    const double took = ms_since(start);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.count, 0u);
    // The same empty read on the loader profile waits about 31 ms; 30.5 leaves room for clock
    // rounding.
    EXPECT_GE(took, 30.5);
    EXPECT_LT(took, 500.0);
}

TEST_F(LinkIo, AReadReturnsWhatArrivedWhenItsTimeRunsOut)
{
    open_with(line_profile::loader_line);
    pty.send({0x55, 0x34});
    // rx_buf[2] is preset so the test can see the read left the third slot alone when only two of
    // the three requested bytes arrived.
    rx_buf[2] = 0xEE;
    const transfer_result got = plain_read(handle, rx_buf, 3);
    EXPECT_TRUE(got.ok);
    ASSERT_EQ(got.count, 2u);
    EXPECT_EQ(rx_buf[0], 0x55);
    EXPECT_EQ(rx_buf[1], 0x34);
    EXPECT_EQ(rx_buf[2], 0xEE);
}

TEST_F(LinkIo, TheProbeWritesBothBytesAndReadsTheAnswer)
{
    open_with(line_profile::rom_line);
    tx_buf[0] = 'A';
    tx_buf[1] = 'T';
    EXPECT_EQ(write_all(handle, tx_buf, 2), 2u);
    EXPECT_EQ(pty.receive(2, 2000), (std::vector<uint8_t>{'A', 'T'}));

    pty.send({0xB0});
    ASSERT_TRUE(wait_rx_data(handle));
    EXPECT_EQ(read_once(handle, rx_buf, 1), 1u);
    EXPECT_EQ(rx_buf[0], 0xB0);
    // With nothing left in the queue a second read_once gives 0.
    EXPECT_EQ(read_once(handle, rx_buf, 1), 0u);
}

TEST_F(LinkIo, DiscardingInputThrowsAwayWhatArrivedEarlier)
{
    open_with(line_profile::rom_line);
    pty.send({'A', 'T', 0x0D});
    ASSERT_TRUE(wait_rx_data(handle));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let the rest land
    // The three bytes already queued must be dropped, so the read_once right after finds 0.
    discard_input(handle);
    EXPECT_EQ(read_once(handle, rx_buf, 1), 0u);
    // Bytes that come afterwards are read as usual.
    pty.send({0xB0});
    ASSERT_TRUE(wait_rx_data(handle));
    EXPECT_EQ(read_once(handle, rx_buf, 1), 1u);
    EXPECT_EQ(rx_buf[0], 0xB0);
}

TEST_F(LinkIo, AWriteOnTheLoaderLineThatCannotFinishReturnsWhatWentOut)
{
    open_with(line_profile::loader_line);
    // Nobody reads the far end, so the queues fill up.
    std::vector<uint8_t> piece(1024, 0xA5);
    transfer_result written{true, piece.size()};
    double took = 0;
    // Each 1024-byte write that goes out whole is repeated, up to 1000 times, until the
    // pseudo-terminal's queues are full and one comes back short; took keeps only the time of that
    // last, short write.
    for (int attempt = 0; attempt < 1000 && written.count == piece.size(); ++attempt) {
        const auto start = clock_type::now();
        written = plain_write(handle, piece.data(), piece.size());
        took = ms_since(start);
    }
    EXPECT_TRUE(written.ok);
    ASSERT_LT(written.count, piece.size());
    // 1 ms per byte plus 30 ms at the most, with room for a loaded machine.
    EXPECT_GE(took, 1000.0);
    // 1054 is 1024 bytes at 1 ms each plus the 30 ms limit; the extra 500 ms allows for load.
    EXPECT_LT(took, 1054.0 + 500.0);
}

TEST_F(LinkIo, ReadExactOfNothingReturnsAtOnce)
{
    open_with(line_profile::loader_line);
    const auto start = clock_type::now();
    // A zero-length read_exact succeeds without waiting on the line.
    EXPECT_TRUE(read_exact(handle, rx_buf, 0));
    EXPECT_LT(ms_since(start), 1000.0);
}

TEST_F(LinkIo, ReadExactJoinsPiecesThatArriveWithPauses)
{
    open_with(line_profile::loader_line);
    std::vector<uint8_t> block(256);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7 + 3);
    std::thread phone([&] {
        // The pieces add up to 1+100+55+60+40 = 256 and come 60 ms apart, longer than the loader
        // profile's 31 ms read time-out, so read_exact must keep reading across the pauses.
        const std::size_t pieces[] = {1, 100, 55, 60, 40};
        std::size_t at = 0;
        for (std::size_t size : pieces) {
            pty.send(std::vector<uint8_t>(block.begin() + at, block.begin() + at + size));
            at += size;
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    });
    // The 300-byte buffer is filled with 0xEE so any write past the 256 requested bytes would show
    // in the last 44.
    std::vector<uint8_t> buffer(300, 0xEE);
    const bool complete = read_exact(handle, buffer.data(), block.size());
    phone.join();
    EXPECT_TRUE(complete);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 256), block);
    // Nothing was written past the block.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 256, buffer.end()),
              std::vector<uint8_t>(44, 0xEE));
}

TEST_F(LinkIo, ExpectByteConsumesTheByteWhetherItMatchesOrNot)
{
    open_with(line_profile::loader_line);
    pty.send({0x12, 0xAA});
    // Each call takes one byte: 0x12 is consumed as other_byte, so the next call sees 0xAA and
    // matches; with the queue empty and a 200 ms limit the third call reports silent.
    EXPECT_EQ(expect_byte(handle, 0xAA), expect_outcome::other_byte);
    EXPECT_EQ(expect_byte(handle, 0xAA), expect_outcome::matched);
    set_reply_limit_ms(200);
    EXPECT_EQ(expect_byte(handle, 0xAA), expect_outcome::silent);
}

TEST_F(LinkIo, WaitTxEmptyReturnsOnceWrittenBytesHaveLeft)
{
    open_with(line_profile::loader_line);
    set_reply_limit_ms(2000);
    const std::vector<uint8_t> data(1024, 0x3C);
    // The write must be accepted whole before wait_tx_empty is judged; receive then checks all
    // 1024 bytes reached the far end intact.
    ASSERT_EQ(plain_write(handle, data.data(), data.size()).count, data.size());
    EXPECT_TRUE(wait_tx_empty(handle));
    EXPECT_EQ(pty.receive(data.size(), 2000), data);
}

} // namespace
