// The application object shows an exception that escapes an event handler and then
// ends the process with status 0.

#include <QtTest>

#include <stdexcept>

#include "GuardedApplication.h"
#include "RecordingShell.h"

namespace
{

// Throws on a User event, either a std::runtime_error or a plain int depending on kind_, so that
// both the std::exception case and the catch-all case reach the application. Every other event
// goes to QObject::event unchanged.
class ThrowingObject : public QObject
{
  public:
    enum class Kind { standard, other };
    explicit ThrowingObject(Kind kind) : kind_(kind) {}

    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        if (kind_ == Kind::standard)
            throw std::runtime_error("the handler failed");
        throw 42;
    }

  private:
    Kind kind_;
};

} // namespace

class TestGuardedApplication : public QObject
{
    Q_OBJECT

  private slots:
    // A std::exception shows its what() text; any other thrown value shows an empty string. Each
    // case is tried both through sendEvent and through the posted-event queue.
    void exceptionIsShownAndEndsTheProcess_data()
    {
        QTest::addColumn<bool>("standard");
        QTest::addColumn<bool>("posted");
        QTest::addColumn<QString>("message");
        QTest::newRow("std::exception, sent") << true << false << "the handler failed";
        QTest::newRow("std::exception, posted") << true << true << "the handler failed";
        QTest::newRow("anything else, sent") << false << false << QString();
        QTest::newRow("anything else, posted") << false << true << QString();
    }
    void exceptionIsShownAndEndsTheProcess()
    {
        QFETCH(bool, standard);
        QFETCH(bool, posted);
        QFETCH(QString, message);
        RecordingShell shell;
        ThrowingObject object(standard ? ThrowingObject::Kind::standard
                                       : ThrowingObject::Kind::other);
        if (posted) {
            QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
            // Delivers the queued User event now, so the throw happens inside this test function
            // rather than in a later event loop.
            QCoreApplication::sendPostedEvents(&object, QEvent::User);
        } else {
            QEvent event(QEvent::User);
            // Because of the throw, the event is not reported as handled.
            QVERIFY(!QCoreApplication::sendEvent(&object, &event));
        }
        QCOMPARE(shell.messages, QStringList{message});
        QCOMPARE(shell.exits, QVector<int>{0});
    }

    void ordinaryEventsPassThrough()
    {
        RecordingShell shell;
        QObject object;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&object, &event);
        QVERIFY(shell.messages.isEmpty());
        QVERIFY(shell.exits.isEmpty());
    }
};

// A hand-written main is used so that the application object is the GuardedApplication under test,
// alive while the tests send events, instead of the plain application that QTEST_MAIN would
// create.
int main(int argc, char** argv)
{
    GuardedApplication application(argc, argv);
    TestGuardedApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_guarded_application.moc"
