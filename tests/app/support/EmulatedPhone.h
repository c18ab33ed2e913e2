#pragma once

// The update engine loaded with the sample files in a fresh working directory, and
// a phone emulator on COM4 there: the ground every update attempt in these tests
// runs on.

#include <QtTest>

#include <chrono>
#include <memory>

#include "ProgramSettings.h"
#include "WorkingDirectory.h"
#include "connect.h"
#include "image.h"
#include "link.h"
#include "phone_emulator.h"

class EmulatedPhoneBench
{
  public:
    EmulatedPhoneBench()
    {
        QVERIFY(directory.writeSampleFiles());
        image_init();
        image_set_mode(DL_DOWNLOAD_CODE);
        QCOMPARE(load_firmware_image(LoaderLineSpeed, FirmwareFile), 0);
        std::strcpy(PortName, "COM4");
        set_reply_limit_ms(1500);
    }
    ~EmulatedPhoneBench()
    {
        stopPhone();
        set_probe_period_us(DEFAULT_PROBE_PERIOD_US);
        set_reply_limit_ms(DEFAULT_REPLY_LIMIT_MS);
    }

    emulator_config phoneConfig() const
    {
        emulator_config config;
        config.directory = directory.path();
        config.port_name = "COM4";
        return config;
    }
    bool startPhone(const emulator_config& config)
    {
        // A phone that never answers is waited out over 1500 attempts in about 3 s; one
        // that answers keeps the real pacing, so that a late answer on a loaded machine
        // is not taken for the next attempt's.
        set_probe_period_us(config.silent_probes >= PROBE_ATTEMPTS ? 2000
                                                                   : DEFAULT_PROBE_PERIOD_US);
        phone = std::make_unique<phone_emulator>(config);
        return phone->start();
    }
    void stopPhone()
    {
        if (phone)
            phone->stop();
    }

    // The log's lines; none when the file does not exist.
    QStringList logLines() const
    {
        QFile log(directory.filePath("program.log"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Nobody holds the port: it opens again.
    bool portIsFree() const
    {
        const port_handle handle = open_port(PortName, line_profile::rom_line);
        if (handle == NO_PORT_HANDLE)
            return false;
        close_port(handle);
        return true;
    }
    // The emulator's flash holds the image for every enabled block.
    bool flashEqualsImage() const
    {
        for (uint32_t i = 0; i < code_block_count; ++i) {
            const code_block& block = code_blocks[i];
            if (block.enabled &&
                std::memcmp(phone->flash() + block.offset, normal_code + block.offset,
                            block.size) != 0)
                return false;
        }
        return true;
    }

    ScopedWorkingDirectory directory;
    std::unique_ptr<phone_emulator> phone;
};
