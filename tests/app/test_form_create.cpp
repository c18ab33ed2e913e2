// FormCreate against the files of the current directory: the firmware pre-check, the
// image loading, and what the user sees (or does not) before the window opens.

#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <sys/stat.h>

#include "MainWindowSteps.h"
#include "RecordingShell.h"
#include "StepResults.h"
#include "Unit1.h"
#include "WorkingDirectory.h"
#include "connect.h"
#include "image.h"
#include "result_codes.h"

namespace
{

// The firmware file name that start-up reads from the working directory; the tests below remove
// it, overwrite it or make it read-only to steer the pre-check and the image loading.
const QString FIRMWARE = QStringLiteral("Q7N4-KRV-TW-Z105-0-V4_10_0.bin");

// One Intel HEX record line with its checksum.
QByteArray hexRecord(uint16_t offset, uint8_t type, const QByteArray& data)
{
    // An Intel HEX record is laid out as a one-byte data count, a big-endian 16-bit offset, a
    // record type and the data, followed by a checksum.
    QByteArray record;
    record.append(static_cast<char>(data.size()));
    record.append(static_cast<char>(offset >> 8));
    record.append(static_cast<char>(offset & 0xFF));
    record.append(static_cast<char>(type));
    record.append(data);
    // The checksum is the two's complement of the low byte of the sum of all preceding bytes. For
    // example, hexRecord(0, 0x04, two zero bytes) sums 02+00+00+04+00+00 = 6, so its checksum is
    // 0x100-6 = 0xFA.
    unsigned sum = 0;
    for (char byte : record)
        sum += static_cast<uint8_t>(byte);
    // The outer mask turns a sum whose low byte is 0 into checksum 0 rather than 0x100.
    record.append(static_cast<char>((0x100 - (sum & 0xFF)) & 0xFF));
    // Each byte becomes two upper-case hex digits, framed by the ':' start code and a line end.
    return ':' + record.toHex().toUpper() + '\n';
}

} // namespace

// Each test prepares the working directory and a RecordingShell before constructing TForm1,
// because FormCreate reads the files and reports through the shell at once. The checks then read
// what the shell recorded as messages, errors and exits.
class TestFormCreate : public QObject
{
    Q_OBJECT

  private slots:
    // With the complete sample files, start-up shows nothing, does not exit, switches to language
    // 1 and loads the code-area image.
    void withAllFilesTheWindowIsReady()
    {
        ScopedWorkingDirectory directory;
        QVERIFY(directory.writeSampleFiles());
        RecordingShell shell;
        TForm1 form;
        form.FormCreate();

        QVERIFY(shell.messages.isEmpty());
        QVERIFY(shell.errors.isEmpty());
        QVERIFY(shell.exits.isEmpty());
        // Language 1 selects the column whose texts appear in the title and buttons compared
        // below, the same texts the table tests expect for slots 0, 1, 2 and 4.
        QCOMPARE(Language, 1);
        QCOMPARE(form.windowTitle(), QStringLiteral("Tolvek Q7N4  軟體更新程式"));
        QCOMPARE(form.cmdStart->text(), QStringLiteral("韌體更新"));
        QCOMPARE(form.cmdExit->text(), QStringLiteral("結束程式"));
        QCOMPARE(form.lblStatus->text(), QStringLiteral("狀態列"));
        QCOMPARE(form.cmdStart->font().family(), QStringLiteral("新細明體"));
        // The list holds COM1 to COM50 in order, so index 3 is COM4, the default port.
        QCOMPARE(form.cboCOMPort->currentIndex(), 3);
        QCOMPARE(form.cboCOMPort->currentText(), QStringLiteral("COM4"));
        QCOMPARE(form.ProgressBar1->value(), 0);
        QCOMPARE(QString::fromLatin1(PortName), QString()); // chosen only by Start

        // The image model is built and loaded: code area only, boot loader in place.
        QCOMPARE(IdentityResult.load(), RESULT_OK);
        QCOMPARE(engine_ready, 1);
        QCOMPARE(download_mode, DL_DOWNLOAD_CODE);
        QVERIFY(boot_code_clean);
        QFile firmware(FIRMWARE);
        QVERIFY(firmware.open(QIODevice::ReadOnly));
        // read() returns fewer bytes if the file is shorter, and only head.size() bytes of
        // normal_code are compared.
        const QByteArray head = firmware.read(4096);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(normal_code), head.size()), head);
    }

    // A missing boot loader file is not announced and does not end start-up; it is visible only in
    // IdentityResult and boot_code_clean.
    void missingBootLoaderStillOpensTheWindow()
    {
        ScopedWorkingDirectory directory;
        QVERIFY(directory.writeSampleFiles());
        QVERIFY(directory.removeFile(QStringLiteral("boot921.hex")));
        RecordingShell shell;
        TForm1 form;
        form.FormCreate();
        QVERIFY(shell.messages.isEmpty());
        QVERIFY(shell.exits.isEmpty());
        QCOMPARE(IdentityResult.load(), RESULT_BOOT_HEX_NOT_OPENED);
        QVERIFY(!boot_code_clean);
    }

    void readOnlyFirmwareLoads()
    {
        ScopedWorkingDirectory directory;
        QVERIFY(directory.writeSampleFiles());
        // Mode 0444 leaves the file readable but not writable, so loading must only need read
        // access.
        QCOMPARE(::chmod(FIRMWARE.toLocal8Bit().constData(), 0444), 0);
        RecordingShell shell;
        TForm1 form;
        form.FormCreate();
        // On failure, the recorded messages are joined with '|' into the test output.
        QVERIFY2(shell.messages.isEmpty(), qPrintable(shell.messages.join(QLatin1Char('|'))));
        QVERIFY(shell.exits.isEmpty());
        QCOMPARE(IdentityResult.load(), RESULT_OK);
    }

    void bootLoaderRecordBeyondItsImageIsReported()
    {
        ScopedWorkingDirectory directory;
        QVERIFY(directory.writeSampleFiles());
        // 16 bytes at 0x3FF8: the last 8 fall beyond the 8 KiB boot loader image.
        QVERIFY(directory.writeFile(QStringLiteral("boot921.hex"),
                                    hexRecord(0, 0x04, QByteArray(2, '\0')) +
                                        hexRecord(0x3FF8, 0x00, QByteArray(16, '\x5A')) +
                                        hexRecord(0, 0x01, QByteArray())));
        // The records are: an extended-linear-address record (type 04) with upper address bits 0,
        // one data record, and the end-of-file record (type 01).
        RecordingShell shell;
        TForm1 form;
        form.FormCreate();
        // Exactly one error box with its text and caption; no message box and no exit.
        QCOMPARE(shell.errors.size(), 1);
        QCOMPARE(shell.errors[0].text, QStringLiteral("addr >= boot_code_length!"));
        QCOMPARE(shell.errors[0].caption, QStringLiteral("Error"));
        QVERIFY(shell.messages.isEmpty());
        QVERIFY(shell.exits.isEmpty()); // start-up goes on
        // A boot loader cut at its end never goes into a phone.
        QCOMPARE(IdentityResult.load(), RESULT_BOOT_HEX_INCOMPLETE);
        QVERIFY(!boot_code_clean);
        // Connecting refuses with RESULT_NOT_READY because the boot loader is not marked clean.
        QCOMPARE(connect_phone("COM4"), RESULT_NOT_READY);
    }

    void preCheckEndsStartUpOnABadFile_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("軟體檔案不正確");
        // Byte i holds i % 0x80, so each value from 0 to 0x7F occurs 512 times in the 65536 bytes
        // and no byte has its high bit set.
        QByteArray below0x80(65536, '\0');
        for (int i = 0; i < below0x80.size(); ++i)
            below0x80[i] = static_cast<char>(i % 0x80);
        // The "missing" text is slot 10, then the file name, then slot 12, which begins with a
        // space.
        QTest::newRow("missing") << false << QByteArray()
                                 << QStringLiteral("讀取") + FIRMWARE + QStringLiteral(" 失敗.");
        QTest::newRow("empty") << true << QByteArray() << invalid;
        QTest::newRow("one 0xFF byte") << true << QByteArray(1, '\xFF') << invalid;
        QTest::newRow("bytes below 0x80 only") << true << below0x80 << invalid;
    }
    void preCheckEndsStartUpOnABadFile()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, contents);
        QFETCH(QString, message);
        ScopedWorkingDirectory directory;
        QVERIFY(directory.writeSampleFiles());
        if (present)
            QVERIFY(directory.writeFile(FIRMWARE, contents));
        else
            QVERIFY(directory.removeFile(FIRMWARE));
        // The flag is reset so that the final check shows this start-up loaded nothing, not that
        // an earlier test left it at 0.
        engine_ready = 0;

        RecordingShell shell;
        TForm1 form;
        form.FormCreate();
        // The list must hold exactly this one message; a second message after it would fail the
        // comparison.
        QCOMPARE(shell.messages, QStringList{message}); // and not "找不到軟體檔案" after it
        // One exit, with status 0.
        QCOMPARE(shell.exits, QVector<int>{0});
        QCOMPARE(engine_ready, 0); // nothing was loaded
    }

    // Slots 10 and 12 are joined around the name with no added space, so English gives
    // "Readfirmware.bin Fail.". Language 2 leaves every slot empty, which leaves just the name, or
    // an empty string for a bad file.
    void preCheckMessagesFollowTheLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("message");
        const QString name = QStringLiteral("firmware.bin");
        QTest::newRow("English, missing") << 0 << false << QStringLiteral("Read") + name + " Fail.";
        QTest::newRow("English, invalid") << 0 << true << QStringLiteral("Invalid FW File");
        QTest::newRow("no language, missing") << 2 << false << name; // the name alone
        QTest::newRow("no language, invalid") << 2 << true << QString();
    }
    // Calls the pre-check directly, without FormCreate; applyLanguage must run after Language is
    // set so that form.LangText holds that language's texts. A one-byte file counts as invalid.
    void preCheckMessagesFollowTheLanguage()
    {
        QFETCH(int, language);
        QFETCH(bool, present);
        QFETCH(QString, message);
        ScopedWorkingDirectory directory;
        if (present)
            QVERIFY(directory.writeFile(QStringLiteral("firmware.bin"), QByteArray("x")));
        RecordingShell shell;
        TForm1 form;
        Language = language;
        form.applyLanguage();
        QVERIFY(!CheckFirmwareFile(form, form.LangText, "firmware.bin"));
        QCOMPARE(shell.messages, QStringList{message});
        QCOMPARE(shell.exits, QVector<int>{0});
    }

    // The sample firmware makes CheckFirmwareFile return true without showing anything or exiting.
    void sampleFirmwarePassesThePreCheck()
    {
        ScopedWorkingDirectory directory;
        QVERIFY(directory.writeSampleFiles());
        RecordingShell shell;
        TForm1 form;
        Language = 1;
        form.applyLanguage();
        QVERIFY(CheckFirmwareFile(form, form.LangText, FIRMWARE.toStdString()));
        QVERIFY(shell.messages.isEmpty());
        QVERIFY(shell.exits.isEmpty());
    }
};

QTEST_MAIN(TestFormCreate)
#include "test_form_create.moc"
