/*
 * Compares a termios against raw 8N1 at an expected speed, and builds the line states the emulator
 * can give the port before the host sets it. line_problems() uses baud_of_speed() and the flag
 * tables to produce one message per deviation. cooked_line() turns on many of the forbidden flags,
 * so a host that leaves any of them set is reported.
 */
#include "line_check.h"

namespace
{

struct flag_name {
    tcflag_t flag;
    const char* name;
};

// Flags that must be off: each one changes, drops, adds or holds back bytes.
constexpr flag_name forbidden_input[] = {
    {IXON, "IXON"},   {IXOFF, "IXOFF"},   {IXANY, "IXANY"},   {ICRNL, "ICRNL"}, {INLCR, "INLCR"},
    {IGNCR, "IGNCR"}, {ISTRIP, "ISTRIP"}, {PARMRK, "PARMRK"}, {INPCK, "INPCK"},
};
constexpr flag_name forbidden_local[] = {
    {ICANON, "ICANON"}, {ECHO, "ECHO"}, {ECHONL, "ECHONL"}, {ISIG, "ISIG"}, {IEXTEN, "IEXTEN"},
};
constexpr flag_name forbidden_output[] = {{OPOST, "OPOST"}};
constexpr flag_name forbidden_control[] = {
    {CSTOPB, "CSTOPB"},
    {PARENB, "PARENB"},
    {CRTSCTS, "CRTSCTS"},
};

struct speed_entry {
    speed_t speed;
    int baud;
};
// Speeds missing from this table map to 0, so a wrong speed is reported as "speed 0".
constexpr speed_entry speeds[] = {
    {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
    {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
    {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

// The array size n is deduced from the table passed in.
template <size_t n>
void add_set_flags(tcflag_t flags, const flag_name (&names)[n], std::vector<std::string>& out)
{
    for (const flag_name& entry : names)
        if (flags & entry.flag)
            out.push_back(std::string(entry.name) + " is set");
}

} // namespace

int baud_of_speed(speed_t speed)
{
    for (const speed_entry& entry : speeds)
        if (entry.speed == speed)
            return entry.baud;
    return 0;
}

std::vector<std::string> line_problems(const termios& line, int expected_baud)
{
    std::vector<std::string> problems;
    const int out_baud = baud_of_speed(cfgetospeed(&line));
    if (out_baud != expected_baud)
        problems.push_back("speed " + std::to_string(out_baud) + " instead of " +
                           std::to_string(expected_baud));
    // An input speed of 0 means "same as the output speed".
    const speed_t in_speed = cfgetispeed(&line);
    // The input speed is reported only when the output speed is right, so a line set wholly to the
    // wrong speed gives one message, not two.
    if (in_speed != B0 && baud_of_speed(in_speed) != expected_baud && out_baud == expected_baud)
        problems.push_back("input speed " + std::to_string(baud_of_speed(in_speed)) +
                           " instead of " + std::to_string(expected_baud));
    add_set_flags(line.c_iflag, forbidden_input, problems);
    add_set_flags(line.c_lflag, forbidden_local, problems);
    add_set_flags(line.c_oflag, forbidden_output, problems);
    add_set_flags(line.c_cflag, forbidden_control, problems);
    // CSIZE is a multi-bit field, so it is compared as a whole. CS7, for example, gives this
    // message.
    if ((line.c_cflag & CSIZE) != CS8)
        problems.push_back("character size is not CS8");
    if (!(line.c_cflag & CREAD))
        problems.push_back("CREAD is not set");
    return problems;
}

termios cooked_line(const termios& current)
{
    termios line = current;
    line.c_iflag |= IXON | IXOFF | ICRNL | ISTRIP;
    line.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    line.c_oflag |= OPOST | ONLCR;
    // The size bits are cleared first; OR-ing CS7 over CS8 would leave CS8.
    line.c_cflag &= ~CSIZE;
    line.c_cflag |= CS7 | PARENB | CSTOPB | CREAD;
    cfsetspeed(&line, B9600);
    return line;
}

termios adapter_line(const termios& current)
{
    termios line = current;
    // cfmakeraw sets 8 bits with no parity; the lines below also clear flow control, two stop bits
    // and hardware flow control, and enable the receiver with modem lines ignored.
    cfmakeraw(&line);
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    line.c_cflag &= ~(CSTOPB | CRTSCTS);
    line.c_cflag |= CREAD | CLOCAL;
    cfsetspeed(&line, B9600);
    return line;
}
