// One update attempt as the worker runs it, against the emulated phone: which outcome,
// which texts in which order, and what is left behind (log line, port, flash).

#include <QtTest>

#include "EmulatedPhone.h"
#include "Multilang.h"
#include "RecordingView.h"
#include "StepResults.h"
#include "UpdateWorker.h"
#include "result_codes.h"

// Registers emulator_config with the meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(emulator_config)

namespace
{

// The view records each change as a string: "status " plus the label text, "bar " plus the value,
// "box " plus a message box text, and the unlocking of Start and the port list.
const QString TURN_ON = QStringLiteral("status 請開啟手機電源");
const QString RUNNING = QStringLiteral("status 更新執行中, 請稍待");
const QString DONE = QStringLiteral("status 更新完成");
const QStringList UNLOCK = {"enable Start and PortList"};

// Only the kind, step, block and value are set here; callers set attempt and position on the
// result where they need them.
emulator_fault faultAt(fault_kind kind, fault_step step, int block = 0, uint8_t value = 0)
{
    emulator_fault fault;
    fault.kind = kind;
    fault.step = step;
    fault.block = block;
    fault.value = value;
    return fault;
}

// The bench puts it into its own directory.
emulator_config phoneOnComFour()
{
    // Only the port name is set; the test that uses this fills in the directory from its own
    // bench.
    emulator_config config;
    config.port_name = "COM4";
    return config;
}

} // namespace

// Each test sets up a bench, a RecordingView and Language, starts the emulated phone, and then
// calls UpdateWorker directly. The checks that follow read the step results, the view's changes,
// the emulator's report, the log and the port state.
class TestUpdateWorker : public QObject
{
    Q_OBJECT

  private slots:
    void successWritesTheImageAndLogsOneLine()
    {
        EmulatedPhoneBench bench;
        RecordingView view;
        Language = 1;
        QVERIFY(bench.startPhone(bench.phoneConfig()));

        // The checks right after this call rely on it returning only once the attempt is over.
        UpdateWorker(nullptr);

        QCOMPARE(ConnectResult.load(), RESULT_OK);
        QCOMPARE(DownloadResult.load(), RESULT_OK);
        const QStringList changes = view.changes();
        // One report per code-area block: the bar climbs to 97, then 257 fills it.
        QCOMPARE(changes.mid(0, 2), QStringList({"bar 0", RUNNING}));
        QCOMPARE(changes.count(RUNNING), 251);
        // The last five changes are bar 97, the running text, bar 100, the done text and the
        // unlock, so 100 and the success text come only after the final block.
        QCOMPARE(changes.mid(changes.size() - 5),
                 QStringList({"bar 97", RUNNING, "bar 100", DONE}) + UNLOCK);
        // Waits up to 5 s for the emulator to finish its side before its report is read.
        QVERIFY(bench.phone->wait_until_done(std::chrono::seconds(5)));
        QVERIFY(bench.phone->report().checksum_ok);
        QVERIFY(bench.phone->report().violations.empty());
        QVERIFY(bench.flashEqualsImage());
        const QStringList log = bench.logLines();
        QCOMPARE(log.size(), 1);
        QVERIFY(log[0].startsWith("4660  (") && log[0].endsWith(" DL_DOWNLOAD_CODE)"));
        QVERIFY(bench.portIsFree());
    }

    // From the second attempt on, the connect reports to the window too; the success
    // text and the full bar still come only with the phone's final reply.
    void aSecondAttemptShowsSuccessOnlyAtItsEnd()
    {
        EmulatedPhoneBench bench;
        RecordingView view;
        Language = 1;
        emulator_config config = bench.phoneConfig();
        // loop makes the emulated phone accept another attempt after the first one completes.
        config.loop = true;
        QVERIFY(bench.startPhone(config));

        UpdateWorker(nullptr);
        QCOMPARE(DownloadResult.load(), RESULT_OK);
        // A person presses Start again only after the port has been let go; the phone
        // (emulator) is told of a close and a reopen microseconds apart only by luck.
        QVERIFY(bench.phone->wait_until(
            [](const emulator_report& report) {
                return report.attempts_completed >= 1 && !report.host_open;
            },
            std::chrono::seconds(5)));
        // Clears the view so that the changes read below belong to the second attempt only.
        view.clear();
        UpdateWorker(nullptr);

        QCOMPARE(DownloadResult.load(), RESULT_OK);
        const QStringList changes = view.changes();
        // Unlike the first attempt, the second one shows the turn-on prompt with its own bar 0
        // before the running text.
        QCOMPARE(changes.mid(0, 4), QStringList({"bar 0", TURN_ON, "bar 0", RUNNING}));
        QCOMPARE(changes.count(DONE), 1);
        QCOMPARE(changes.mid(changes.size() - 3), QStringList({"bar 100", DONE}) + UNLOCK);
        // One log line per successful attempt.
        QCOMPARE(bench.logLines().size(), 2);
    }

    void aSecondAttemptStalledBeforeTheDownloadNeverShowsSuccess()
    {
        EmulatedPhoneBench bench;
        RecordingView view;
        Language = 1;
        emulator_config config = bench.phoneConfig();
        config.loop = true;
        emulator_fault stall = faultAt(fault_kind::silence, fault_step::identity_ready);
        // Setting attempt to 1 silences only the second attempt; the first one still succeeds.
        stall.attempt = 1;
        config.faults = {stall};
        QVERIFY(bench.startPhone(config));

        UpdateWorker(nullptr);
        QCOMPARE(DownloadResult.load(), RESULT_OK);
        // A person presses Start again only after the port has been let go; the phone
        // (emulator) is told of a close and a reopen microseconds apart only by luck.
        QVERIFY(bench.phone->wait_until(
            [](const emulator_report& report) {
                return report.attempts_completed >= 1 && !report.host_open;
            },
            std::chrono::seconds(5)));
        view.clear();
        UpdateWorker(nullptr);

        // The stall shows up as RESULT_PHONE_SILENT from the identity step. Neither the success
        // text nor a full bar appears, and the log keeps only the first attempt's line.
        QCOMPARE(IdentityResult.load(), RESULT_PHONE_SILENT);
        const QStringList changes = view.changes();
        QVERIFY2(!changes.contains(DONE), qPrintable(changes.join(" | ")));
        QVERIFY(!changes.contains("bar 100"));
        QCOMPARE(changes.mid(changes.size() - 3),
                 QStringList({"bar 0", "status 連線失敗,請檢查com port重新執行"}) + UNLOCK);
        QCOMPARE(bench.logLines().size(), 1);
    }

    // Each row gives the language, the phone's configuration, whether another handle holds the
    // port during the attempt, and the last changes the view must end with.
    void failuresEndWithTheirTextAndReleaseThePort_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<emulator_config>("phone");
        QTest::addColumn<bool>("holdPort");
        QTest::addColumn<QStringList>("ending");

        const emulator_config comFour = phoneOnComFour();
        emulator_config silent = comFour;
        // A probe count large enough that the phone stays silent through the whole attempt.
        silent.silent_probes = 1 << 30;
        QTest::newRow("no answer") << 1 << silent << false
                                   << QStringList({"bar 0", "status 連線失敗,請重新執行"}) + UNLOCK;
        QTest::newRow("no answer, English")
            << 0 << silent << false << QStringList({"bar 0", "status Connect Fail"}) + UNLOCK;

        QTest::newRow("port held by another program")
            << 1 << comFour << true
            << QStringList({"bar 0", "status 連線失敗,請檢查com port重新執行"}) + UNLOCK;

        emulator_config region = comFour;
        region.identity = "Q7N4-KRV-HK-Z105-0-V4_10_0";
        // In the Chinese rows, the status text comes before bar 0. The English rows show a message
        // box, then the status, then bar 0.
        QTest::newRow("wrong region")
            << 1 << region << false
            << QStringList(
                   {"status 手機國別錯誤,請檢查手機韌體版本並拔開手機電池重新執行", "bar 0"}) +
                   UNLOCK;
        QTest::newRow("wrong region, English")
            << 0 << region << false
            << QStringList({"box Wrong Version", "status Update Fail", "bar 0"}) + UNLOCK;

        emulator_config version = comFour;
        version.identity = "Q7N4-KRV-TW-Z105-0";
        QTest::newRow("wrong version")
            << 1 << version << false
            << QStringList(
                   {"status 手機版本錯誤,請檢查手機韌體版本並拔開手機電池重新執行", "bar 0"}) +
                   UNLOCK;
        QTest::newRow("wrong version, English")
            << 0 << version << false
            << QStringList({"box Wrong Version", "status Update Fail", "bar 0"}) + UNLOCK;

        emulator_config wrongByte = comFour;
        // The phone answers block 1's address step with the wrong byte 0x55.
        wrongByte.faults = {faultAt(fault_kind::wrong_byte, fault_step::block_address, 1, 0x55)};
        QTest::newRow("download failed")
            << 1 << wrongByte << false << QStringList({"bar 0", "status 更新失敗"}) + UNLOCK;

        emulator_config quietIdentity = comFour;
        quietIdentity.faults = {faultAt(fault_kind::silence, fault_step::identity_ready)};
        QTest::newRow("phone silent before its identity")
            << 1 << quietIdentity << false
            << QStringList({"bar 0", "status 連線失敗,請檢查com port重新執行"}) + UNLOCK;

        emulator_config quietBlock = comFour;
        quietBlock.faults = {faultAt(fault_kind::silence, fault_step::block_piece, 0)};
        // Silence starts at position 5 inside block 0's piece.
        quietBlock.faults[0].position = 5;
        QTest::newRow("phone silent inside a block")
            << 1 << quietBlock << false << QStringList({"bar 0", "status 更新失敗"}) + UNLOCK;

        // Language 2 has no texts, so nothing but the bar reset and the unlock appears.
        QTest::newRow("no answer, no language")
            << 2 << silent << false << QStringList({"bar 0"}) + UNLOCK;
    }

    void failuresEndWithTheirTextAndReleaseThePort()
    {
        QFETCH(int, language);
        QFETCH(emulator_config, phone);
        QFETCH(bool, holdPort);
        QFETCH(QStringList, ending);

        EmulatedPhoneBench bench;
        RecordingView view;
        Language = language;
        // The phone's directory is set here because the data rows leave it unset.
        phone.directory = bench.directory.path();
        QVERIFY(bench.startPhone(phone));
        // Opening the port first with the rom_line profile makes the worker's own open fail; the
        // comparison below confirms the port was held exactly when the row asks for it.
        const port_handle heldElsewhere =
            holdPort ? open_port(PortName, line_profile::rom_line) : NO_PORT_HANDLE;
        QCOMPARE(heldElsewhere != NO_PORT_HANDLE, holdPort);

        UpdateWorker(nullptr);
        // Released after the attempt so that the held handle does not carry over into later rows.
        if (holdPort)
            close_port(heldElsewhere);

        const QStringList changes = view.changes();
        // Only the tail is compared, because the earlier changes differ from row to row.
        QCOMPARE(changes.mid(changes.size() - ending.size()), ending);
        QVERIFY(bench.logLines().isEmpty());
        // Even after a failure, the port's table entry is inactive and no loader handle remains
        // open.
        QCOMPARE(port_table[port_index(PortName)].active.load(), uint8_t{0});
        QCOMPARE(loader_handle.load(), NO_PORT_HANDLE);
        QVERIFY(bench.portIsFree());
    }
};

// Runs with a core application and no widgets, since the view is a RecordingView.
QTEST_GUILESS_MAIN(TestUpdateWorker)
#include "test_update_worker.moc"
