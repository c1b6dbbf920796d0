/*
 * Tests the job list's model on its own and its view inside a shown form. QAbstractItemModelTester
 * watches the model's row changes. The drag tests press on a row, move over others and release,
 * then read the model's paths, the selection, the view's drag fields and its cursor. Other tests
 * cover edge scrolling, the window's pointer value, and removal by Delete, double-click and
 * PushButton9. Window fills the model through AddJob and waits for the form to be exposed, so item
 * rectangles are laid out before rowCentre gives press points.
 */
#include "core/base/failure.h"
#include "core/joblist/job_list_model.h"
#include "gui/job_list_view.h"
#include "support/form_fixture.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>

class TestJobList : public QObject {
    Q_OBJECT

    struct Window {
        FormFixture f;
        std::unique_ptr<Form1> form = f.makeForm();
        // The view is found by object name in the form.
        JobListView *list = Control<JobListView>(*form, "ListView1");

        explicit Window(const QStringList &paths)
        {
            for (const QString &path : paths)
                form->jobs().AddJob(path);
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        }
        QPoint rowCentre(int row) const { return list->visualRect(list->model()->index(row, 0)).center(); }
        QStringList paths() const { return form->jobs().paths(); }
        int selectedRow() const
        {
            const auto rows = list->selectionModel()->selectedRows();
            // Gives -1 when nothing is selected, otherwise the first selected row.
            return rows.isEmpty() ? -1 : rows.front().row();
        }
        void select(int row) { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(row)); }
    };

    // A move with no button held, delivered straight to the list.
    static void plainMove(QWidget *viewport, QPoint at)
    {
        // Built by hand with no button held and sent synchronously, so the view sees a plain hover
        // move.
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }

private slots:
    void modelBehavesAsAnItemModel()
    {
        JobListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Trace with positions counted from 1: after three adds the list is /a, /a, C:...;
        // exchange(1, 3) swaps the ends and removeAt(2) drops the middle, leaving C:..., /a.
        // textAt(3) is then past the end and throws.
        model.AddJob(QStringLiteral("/a.ps"));
        model.AddJob(QStringLiteral("/a.ps"));         // duplicates are kept
        model.AddJob(QStringLiteral("C:\\x\\\\y.ps")); // paths go in unchanged
        model.exchange(1, 3);
        model.removeAt(2);
        QCOMPARE(model.paths(), QStringList({"C:\\x\\\\y.ps", "/a.ps"}));
        QCOMPARE(model.textAt(2), QStringLiteral("/a.ps"));
        QVERIFY_THROWS_EXCEPTION(Failure, model.textAt(3));
        // Items are neither editable nor drag-enabled, so reordering comes from the view's own
        // mouse handling.
        QVERIFY(!(model.flags(model.index(0, 0)) & (Qt::ItemIsEditable | Qt::ItemIsDragEnabled)));
        model.clear();
        QCOMPARE(model.count(), 0);
    }

    void reorderingCarriesThePath_data()
    {
        // items is the list size, from the row pressed, over the rows moved across, expected the
        // order after release and selected the row selected afterwards.
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("from");
        QTest::addColumn<QList<int>>("over");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("selected");
        QTest::newRow("2 of 3 moved down") << 3 << 1 << QList<int>{2} << QStringList{"1", "3", "2"} << 2;
        // Moving straight from row 0 to row 3 swaps just those two rows instead of shifting the
        // rows between them.
        QTest::newRow("1 straight to 4 of 5")
            << 5 << 0 << QList<int>{3} << QStringList{"4", "2", "3", "1", "5"} << 3;
        // Step by step each move swaps the carried item with its neighbour: 1,2,3 becomes 2,1,3
        // and then 2,3,1.
        QTest::newRow("1 step by step to 3 of 3")
            << 3 << 0 << QList<int>{1, 2} << QStringList{"2", "3", "1"} << 2;
        QTest::newRow("staying on the item") << 3 << 1 << QList<int>{1} << QStringList{"1", "2", "3"} << 1;
    }

    void reorderingCarriesThePath()
    {
        QFETCH(int, items);
        QFETCH(int, from);
        QFETCH(QList<int>, over);
        QFETCH(QStringList, expected);
        QFETCH(int, selected);
        QStringList paths;
        for (int i = 1; i <= items; ++i)
            paths << QString::number(i);
        Window w(paths);
        QTest::mousePress(w.list->viewport(), Qt::LeftButton, {}, w.rowCentre(from));
        // A press sets the button flag and pointer value 99; the release must clear the flag, set
        // 1 and restore the arrow cursor.
        QVERIFY(w.list->listButtonDown());
        QCOMPARE(w.list->listPointer(), 99);
        for (const int row : over)
            QTest::mouseMove(w.list->viewport(), w.rowCentre(row));
        QTest::mouseRelease(w.list->viewport(), Qt::LeftButton, {}, w.rowCentre(over.last()));
        QCOMPARE(w.paths(), expected);
        QCOMPARE(w.selectedRow(), selected);
        QVERIFY(!w.list->listButtonDown());
        QCOMPARE(w.list->listPointer(), 1);
        QCOMPARE(w.list->viewport()->cursor().shape(), Qt::ArrowCursor);
    }

    void movingWithoutAPressedButtonChangesNothing()
    {
        Window w({"1", "2", "3"});
        w.select(0);
        for (int row : {1, 2, 0})
            plainMove(w.list->viewport(), w.rowCentre(row));
        QCOMPARE(w.paths(), QStringList({"1", "2", "3"}));
    }

    void equalTextsAreNotExchanged()
    {
        Window w({"/same.ps", "/same.ps", "/other.ps"});
        QTest::mousePress(w.list->viewport(), Qt::LeftButton, {}, w.rowCentre(0));
        QTest::mouseMove(w.list->viewport(), w.rowCentre(1));
        // The final order only follows if the carried item is still the first one, so dragPosition
        // counts from 1. Moving over row 2 then swaps the first and third items.
        QCOMPARE(w.list->dragPosition(), 1); // nothing moved, the carried item stays
        QTest::mouseMove(w.list->viewport(), w.rowCentre(2));
        QTest::mouseRelease(w.list->viewport(), Qt::LeftButton, {}, w.rowCentre(2));
        QCOMPARE(w.paths(), QStringList({"/other.ps", "/same.ps", "/same.ps"}));
    }

    void carriedItemIsForgottenWhenRemoved()
    {
        Window w({"1", "2", "3"});
        w.select(1);
        QTest::keyClick(w.list, Qt::Key_Delete);
        // Removing the selected item leaves dragPosition at 0, so a press on empty space carries
        // nothing and the moves exchange no rows.
        QCOMPARE(w.list->dragPosition(), 0);
        // Pressing below the items and moving over them exchanges nothing.
        const QPoint empty(10, w.list->viewport()->height() - 3);
        QTest::mousePress(w.list->viewport(), Qt::LeftButton, {}, empty);
        QTest::mouseMove(w.list->viewport(), w.rowCentre(0));
        QTest::mouseMove(w.list->viewport(), w.rowCentre(1));
        QTest::mouseRelease(w.list->viewport(), Qt::LeftButton, {}, w.rowCentre(1));
        QCOMPARE(w.paths(), QStringList({"1", "3"}));
    }

    void dragPointerComesFromTheIconFile()
    {
        Window w({"1", "2"});
        QTest::mousePress(w.list->viewport(), Qt::LeftButton, {}, w.rowCentre(0));
        // The pressed cursor is a bitmap loaded from drag.ico in the app folder.
        QCOMPARE(w.list->viewport()->cursor().shape(), Qt::BitmapCursor);
        QTest::mouseRelease(w.list->viewport(), Qt::LeftButton, {}, w.rowCentre(0));
        // Without the file a standard pointer stands in.
        QFile::remove(w.f.app.path() + QStringLiteral("/drag.ico"));
        QTest::mousePress(w.list->viewport(), Qt::LeftButton, {}, w.rowCentre(1));
        QCOMPARE(w.list->viewport()->cursor().shape(), Qt::ClosedHandCursor);
        QTest::mouseRelease(w.list->viewport(), Qt::LeftButton, {}, w.rowCentre(1));
    }

    void movingOverTheListResetsTheWindowPointerUnlessBusy()
    {
        Window w({"1"});
        // A plain move over the list resets the window pointer from 99 to 0 but leaves 11 in
        // place.
        w.form->setMousePointer(99);
        plainMove(w.list->viewport(), w.rowCentre(0));
        QCOMPARE(w.form->mousePointer(), 0);
        w.form->setMousePointer(11);
        plainMove(w.list->viewport(), w.rowCentre(0));
        QCOMPARE(w.form->mousePointer(), 11);
    }

    void edgeScrollingBringsTheNeighbourIntoView()
    {
        QStringList paths;
        // Sixty items overflow the viewport so the list has somewhere to scroll.
        for (int i = 1; i <= 60; ++i)
            paths << QStringLiteral("/file%1.ps").arg(i);
        Window w(paths);
        QScrollBar *bar = w.list->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        // Moving within the middle scrolls nothing.
        QTest::mousePress(w.list->viewport(), Qt::LeftButton, {}, w.rowCentre(1));
        QTest::mouseMove(w.list->viewport(), w.rowCentre(2));
        QCOMPARE(bar->value(), 0);
        // Reaching the last visible row near the bottom edge brings the next one in.
        int last = 0;
        // Stops at the last row fully inside the viewport: last grows while the next row's bottom
        // is still above the viewport's height.
        while (w.list->visualRect(w.list->model()->index(last + 1, 0)).bottom() <
               w.list->viewport()->height())
            ++last;
        QTest::mouseMove(w.list->viewport(), w.rowCentre(last));
        QTest::mouseRelease(w.list->viewport(), Qt::LeftButton, {}, w.rowCentre(last));
        QVERIFY(bar->value() > 0);
        // The press on row 1 and the move to row 2 carry /file2.ps to row 2; the move to the last
        // visible row swaps it there, and that move also scrolls the list.
        QCOMPARE(w.paths().at(last), QStringLiteral("/file2.ps"));
    }

    void deleteAndDoubleClickRemoveTheSelectedItem()
    {
        Window w({"1", "2", "3"});
        w.select(1);
        QTest::keyClick(w.list, Qt::Key_Delete);
        QCOMPARE(w.paths(), QStringList({"1", "3"}));
        // After the Delete, row 1 holds "3", and a double-click there removes it.
        QTest::mouseDClick(w.list->viewport(), Qt::LeftButton, {}, w.rowCentre(1));
        QCOMPARE(w.paths(), QStringList({"1"}));
    }

    void otherKeysDoNothing()
    {
        Window w({"1", "2", "3"});
        w.select(1);
        for (const auto key : {Qt::Key_Backspace, Qt::Key_A, Qt::Key_Return, Qt::Key_Space, Qt::Key_Insert})
            QTest::keyClick(w.list, key);
        QCOMPARE(w.paths(), QStringList({"1", "2", "3"}));
    }

    void removalIsRefusedWhileBusyAndNeedsASelection()
    {
        Window w({"1", "2", "3"});
        w.select(0);
        // With the pointer value set to 11, Delete, double-click and PushButton9 must all leave
        // the list unchanged.
        w.form->setMousePointer(11);
        QTest::keyClick(w.list, Qt::Key_Delete);
        QTest::mouseDClick(w.list->viewport(), Qt::LeftButton, {}, w.rowCentre(0));
        QTest::mouseClick(Control(*w.form, "PushButton9"), Qt::LeftButton);
        QCOMPARE(w.paths(), QStringList({"1", "2", "3"}));

        w.form->setMousePointer(0);
        w.list->selectionModel()->clearSelection();
        QTest::keyClick(w.list, Qt::Key_Delete);
        QCOMPARE(w.paths(), QStringList({"1", "2", "3"}));

        // PushButton9 empties the list even with no row selected.
        QTest::mouseClick(Control(*w.form, "PushButton9"), Qt::LeftButton);
        QCOMPARE(w.form->jobs().count(), 0);
        // On an empty list all three do nothing, and say nothing.
        QTest::keyClick(w.list, Qt::Key_Delete);
        QTest::mouseDClick(w.list->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseClick(Control(*w.form, "PushButton9"), Qt::LeftButton);
        QCOMPARE(w.form->jobs().count(), 0);
        QVERIFY(w.f.dialogs.messages.isEmpty());
    }
};

PELVORIN_TEST_MAIN(TestJobList)
#include "test_job_list.moc"
