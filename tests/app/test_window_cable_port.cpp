// The port list's selection by the phone's cable (USB 067b:2303) on a fake machine: a
// sysfs and /dev laid out as the kernel and udev lay them out, and the work folder's
// COMn links. The COMn link that leads to the one cable is selected at start-up and Start
// updates the phone on it; with none or several, COM4; a link past COM50 goes at the end
// of the list. A cable plugged in while the window is idle is selected the same way, not
// while an update runs and not after the user picked a port.

#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <fstream>

#include "EmulatedPhone.h"
#include "PortListing.h"
#include "RecordingShell.h"
#include "Unit1.h"

namespace fs = std::filesystem;

namespace
{

constexpr int ATTEMPT_LIMIT_MS = 60000;
const char* const USB_BUS = "devices/pci0000:00/0000:00:14.0/usb1";

// The machine the window lists its ports from (Q7N4_TEST_SYSFS, Q7N4_TEST_DEV).
class FakeMachine
{
  public:
    FakeMachine()
        : sysfs(root.path().toStdString() + "/sys"), dev(root.path().toStdString() + "/dev")
    {
        clear();
        qputenv("Q7N4_TEST_SYSFS", QByteArray::fromStdString(sysfs.string()));
        qputenv("Q7N4_TEST_DEV", QByteArray::fromStdString(dev.string()));
        useTestPortListingRoots();
    }

    void clear()
    {
        fs::remove_all(sysfs);
        fs::remove_all(dev);
        fs::create_directories(sysfs / "class" / "tty");
        fs::create_directories(dev);
    }

    // /dev/NAME, a USB serial port of a device VENDOR:PRODUCT, leading to TARGET.
    void addUsbSerial(const std::string& usbPort, const std::string& name, const fs::path& target,
                      const std::string& vendor = "067b", const std::string& product = "2303")
    {
        const fs::path usbDevice = sysfs / USB_BUS / usbPort;
        fs::create_directories(usbDevice);
        std::ofstream(usbDevice / "idVendor") << vendor << "\n";
        std::ofstream(usbDevice / "idProduct") << product << "\n";
        const std::string ttyDir =
            std::string(USB_BUS) + "/" + usbPort + "/" + usbPort + ":1.0/" + name + "/tty/" + name;
        fs::create_directories(sysfs / ttyDir);
        fs::create_directory_symlink("../../../" + name, sysfs / ttyDir / "device");
        fs::create_directory_symlink("../../" + ttyDir, sysfs / "class" / "tty" / name);
        fs::create_symlink(target, dev / name);
    }

    QTemporaryDir root;
    fs::path sysfs, dev;
};

QStringList items(const QComboBox& list)
{
    QStringList names;
    for (int index = 0; index < list.count(); ++index)
        names << list.itemText(index);
    return names;
}

QStringList designedItems()
{
    QStringList names;
    for (int number = 1; number <= 50; ++number)
        names << QStringLiteral("COM%1").arg(number);
    return names;
}

} // namespace

class TestWindowCablePort : public QObject
{
    Q_OBJECT

  private slots:
    void theLinkToTheOneCableIsSelectedAndStartUpdatesThePhoneOnIt()
    {
        FakeMachine machine;
        EmulatedPhoneBench bench;
        emulator_config phone = bench.phoneConfig();
        phone.port_name = "COM7";
        QVERIFY(bench.startPhone(phone));
        const fs::path terminal = fs::canonical(bench.directory.path() + "/COM7");
        machine.addUsbSerial("1-1", "ttyUSB3", terminal);
        machine.addUsbSerial("1-2", "ttyACM0", "/dev/null", "2341", "0043"); // not a cable
        RecordingShell shell;
        TForm1 form;
        form.FormCreate();
        QCOMPARE(form.cboCOMPort->currentText(), QStringLiteral("COM7"));
        QCOMPARE(items(*form.cboCOMPort), designedItems());

        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // Enter presses Start
        QCOMPARE(QString::fromLatin1(PortName), QStringLiteral("COM7"));
        QTRY_VERIFY_WITH_TIMEOUT(form.cmdStart->isEnabled(), ATTEMPT_LIMIT_MS);
        QCOMPARE(form.lblStatus->text(), QStringLiteral("更新完成"));
        QVERIFY(bench.phone->wait_until_done(std::chrono::seconds(5)));
        QVERIFY(bench.flashEqualsImage());
    }

    void withoutOneLinkedCableCom4OrAPortPastTheListAtItsEnd_data()
    {
        QTest::addColumn<QStringList>("cableLinks"); // per cable, the folder's link to it
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("appended");
        QTest::newRow("no cable") << QStringList() << "COM4" << QStringList();
        QTest::newRow("two cables") << QStringList({"COM7", "COM9"}) << "COM4" << QStringList();
        QTest::newRow("no link to the cable") << QStringList({""}) << "COM4" << QStringList();
        QTest::newRow("COM1") << QStringList({"COM1"}) << "COM1" << QStringList();
        QTest::newRow("COM50") << QStringList({"COM50"}) << "COM50" << QStringList();
        QTest::newRow("COM57") << QStringList({"COM57"}) << "COM57" << QStringList({"COM57"});
    }
    void withoutOneLinkedCableCom4OrAPortPastTheListAtItsEnd()
    {
        QFETCH(QStringList, cableLinks);
        QFETCH(QString, selected);
        QFETCH(QStringList, appended);
        FakeMachine machine;
        ScopedWorkingDirectory folder;
        QVERIFY(folder.writeSampleFiles());
        for (int index = 0; index < cableLinks.size(); ++index) {
            const fs::path terminal = folder.path() + "/terminal" + std::to_string(index);
            std::ofstream(terminal).put('\n');
            machine.addUsbSerial("1-" + std::to_string(index + 1), "ttyUSB" + std::to_string(index),
                                 terminal);
            if (!cableLinks[index].isEmpty())
                fs::create_symlink(terminal, cableLinks[index].toStdString());
        }
        RecordingShell shell;
        TForm1 form;
        form.FormCreate();
        QCOMPARE(form.cboCOMPort->currentText(), selected);
        QCOMPARE(items(*form.cboCOMPort), designedItems() + appended);
    }

    void aCablePluggedInWhileIdleIsSelectedUntilAPortIsPickedByHand()
    {
        FakeMachine machine;
        ScopedWorkingDirectory folder;
        QVERIFY(folder.writeSampleFiles());
        const fs::path terminal = folder.path() + "/terminal";
        std::ofstream(terminal).put('\n');
        fs::create_symlink(terminal, "COM7");
        RecordingShell shell;
        TForm1 form;
        form.FormCreate();
        form.show();
        QCOMPARE(form.cboCOMPort->currentText(), QStringLiteral("COM4"));

        // Plugged in during an update: the list stays; once idle again, it follows.
        form.drawStartAndPortListEnabled(false);
        machine.addUsbSerial("1-1", "ttyUSB0", terminal);
        form.portDevicesChanged();
        QCOMPARE(form.cboCOMPort->currentText(), QStringLiteral("COM4"));
        form.drawStartAndPortListEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(form.cboCOMPort->currentText(), QStringLiteral("COM7"), 3000);

        // Pulled: COM4 again, as at start-up without a cable.
        machine.clear();
        form.portDevicesChanged();
        QCOMPARE(form.cboCOMPort->currentText(), QStringLiteral("COM4"));

        // The user picks a port: the list is theirs, whatever is plugged in.
        form.cboCOMPort->setFocus();
        QTest::keyClick(form.cboCOMPort, Qt::Key_Down);
        QCOMPARE(form.cboCOMPort->currentText(), QStringLiteral("COM5"));
        machine.addUsbSerial("1-1", "ttyUSB0", terminal);
        form.portDevicesChanged();
        QCOMPARE(form.cboCOMPort->currentText(), QStringLiteral("COM5"));
        QCOMPARE(items(*form.cboCOMPort), designedItems());
    }
};

QTEST_MAIN(TestWindowCablePort)
#include "test_window_cable_port.moc"
