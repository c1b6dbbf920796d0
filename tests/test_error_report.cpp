/*
 * Tests procedure error reporting. It checks the builders for the location prefix and the message
 * text, and the warning box that ReportProcedureError shows through a fake dialog service. It also
 * checks StatementTrap, which runs numbered statements, catches what they throw, hands each
 * failure to a sink with that statement's line, and goes on with the next statement. FakeDialogs
 * records each message box instead of showing it, so the tests read the caption, icon, buttons and
 * text back from its messages list.
 */
#include "build_config.h"
#include "core/base/failure.h"
#include "core/report/error_report.h"
#include "support/fake_dialogs.h"
#include "support/test_main.h"

#include <stdexcept>

class TestErrorReport : public QObject {
    Q_OBJECT

    static void failingHelper(QStringList &trace)
    {
        trace << QStringLiteral("helper start");
        throw Failure(QStringLiteral("File not found"), 53);
        trace << QStringLiteral("helper end"); // never reached
    }

private slots:
    void messageText()
    {
        // The location ends with a space, and the error text relies on it as the separator before
        // "at line", so the text has exactly one space there.
        QCOMPARE(ProcedureLocation(QStringLiteral("Form1"), QStringLiteral("Form_Load")),
                 QStringLiteral("in Garrowyn2021/08/31.Form1.Form_Load "));
        const QString text =
            ProcedureErrorText(ProcedureLocation(QStringLiteral("Form1"), QStringLiteral("Form_Load")), 138,
                               QStringLiteral("Type mismatch"));
        QCOMPARE(text, QStringLiteral("Type mismatch\r\nin Garrowyn2021/08/31.Form1.Form_Load at line 138\r\r"
                                      "Please email screenshot of this message to ") +
                           QString::fromUtf8(BuildConfig::SupportEmail));
        // With an empty description, the text starts directly with the line break.
        QVERIFY(ProcedureErrorText(QStringLiteral("in X "), 100, QString())
                    .startsWith(QStringLiteral("\r\nin X at line 100")));
    }

    void boxIsAWarningWithOkOnly()
    {
        FakeDialogs dialogs;
        // One report shows exactly one box, checked here for its caption, icon and buttons.
        ReportProcedureError(dialogs, QStringLiteral("in A.B.C "), 104, QStringLiteral("Oops"));
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages[0].caption, QStringLiteral("Application Error"));
        QCOMPARE(dialogs.messages[0].icon, MessageIcon::Warning);
        QCOMPARE(dialogs.messages[0].buttons, MessageButtons::Ok);
    }

    void trapResumesWithNextStatement()
    {
        FakeDialogs dialogs;
        FailureBoxes boxes(dialogs);
        StatementTrap trap(boxes, QStringLiteral("in P.Q.R "));
        QStringList trace;
        // Each run call is one statement, and its number is the line reported if the statement
        // throws.
        trap.run(100, [&] { trace << QStringLiteral("100"); });
        trap.run(102, [&] { failingHelper(trace); });
        // A Failure with only a description; its number is not checked in this test.
        trap.run(104, [&] { throw Failure(QStringLiteral("second")); });
        // A failed test enters the block it guards.
        if (trap.test(106, [&]() -> bool { throw Failure(QStringLiteral("test failed")); }))
            trace << QStringLiteral("guarded");
        // This statement still runs after three earlier statements threw, so the trap resumes with
        // the next statement.
        trap.run(108, [&] { trace << QStringLiteral("108"); });

        // "helper end" is missing because the throw ends the helper, and "guarded" is present
        // because a test that throws counts as true.
        QCOMPARE(trace, QStringList({"100", "helper start", "guarded", "108"}));
        QCOMPARE(dialogs.messages.size(), 3);
        // The callee without a trap is reported with the caller's line.
        QVERIFY(dialogs.messages[0].text.startsWith(
            QStringLiteral("File not found\r\nin P.Q.R at line 102\r\r")));
        QVERIFY(dialogs.messages[1].text.startsWith(QStringLiteral("second\r\nin P.Q.R at line 104\r\r")));
        QVERIFY(
            dialogs.messages[2].text.startsWith(QStringLiteral("test failed\r\nin P.Q.R at line 106\r\r")));
    }

    // A failure travels as a record; only the sink decides how it is shown.
    void trapHandsOverRecords()
    {
        struct Recorder : FailureSink {
            QList<FailureRecord> records;
            void report(const FailureRecord &failure) override { records.append(failure); }
        } recorder;
        StatementTrap trap(recorder, QStringLiteral("in P.Q.R "));
        QStringList trace;
        trap.run(102, [&] { failingHelper(trace); });
        // An exception that is not a Failure is caught too, and is recorded with number 0 and its
        // what() text as the description.
        trap.run(104, [] { throw std::runtime_error("plain"); });
        QCOMPARE(recorder.records.size(), 2);
        QCOMPARE(recorder.records[0].location, QStringLiteral("in P.Q.R "));
        QCOMPARE(recorder.records[0].line, 102);
        QCOMPARE(recorder.records[0].number, 53);
        QCOMPARE(recorder.records[0].description, QStringLiteral("File not found"));
        QCOMPARE(recorder.records[1].line, 104);
        QCOMPARE(recorder.records[1].number, 0);
        QCOMPARE(recorder.records[1].description, QStringLiteral("plain"));
    }
};

PELVORIN_CORE_TEST_MAIN(TestErrorReport)
#include "test_error_report.moc"
