// The Source List window: lines from serverList, the current line and its
// highlight, Add, Edit (with the fixed channels) and Delete through the
// station dialog, playing through the main window, placement.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include "dialogfixture.h"
#include "dialogs/dialogbutton.h"
#include "dialogs/dialogs.h"
#include "dialogs/sourcelistwindow.h"
#include "dialogs/stationdialog.h"
#include "stations/tuner.h"
#include "ui/hintwindow.h"

namespace wavelark::dialogs {
namespace {

using test::answerModal;

// Fixture that opens Source List windows over the default three-entry server list and answers
// station dialogs from a timer.
class SourceListTest : public test::DialogFixture {
protected:
    SourceListWindow* open()
    {
        // refresh(true) runs before show().
        auto* w = new SourceListWindow(*context, mainWindow.get());
        w->refresh(true);
        w->show();
        // The window is remembered in a QPointer, so lines() and selected() read the latest
        // window, and the pointer turns null once the window is deleted.
        m_window = w;
        return w;
    }

    QStringList lines() const
    {
        const QString text = m_window->listBox()->toPlainText();
        // QString::split on an empty string returns one empty string, so an empty box is mapped to
        // an empty list.
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    // The selected text is the highlight the tests compare with the current line's text.
    QString selected() const { return m_window->listBox()->textCursor().selectedText(); }
    const StationList& servers() const { return radio->lists().serverList; }

    // Answers the next station dialog: `fill` edits it, then OK or Cancel.
    std::unique_ptr<QTimer> answer(std::function<void(StationDialog*)> fill, bool ok)
    {
        // A null fill only confirms or rejects. confirm() is the OK path and reject() is Cancel.
        return answerModal<StationDialog>([fill, ok](StationDialog* d) {
            if (fill)
                fill(d);
            if (ok)
                d->confirm();
            else
                d->reject();
        });
    }

    void setServers(StationList list)
    {
        radio->lists().serverList = std::move(list);
        // The changed flag is cleared so that each check sees only the changes made by its own
        // test.
        radio->lists().listChanged = false;
    }

    QPointer<SourceListWindow> m_window;
};

TEST_F(SourceListTest, ShowsNamesAndSelectsThePlayingStation)
{
    // entries is the server list, label is the now-playing station name, and line is the expected
    // current line and caret block.
    struct Case {
        const char* name;
        StationList entries;
        const char* label;
        int line;
    } cases[] = {
        {"found without regard to case", {"Radio A=a", "radio b=b", "Radio C=c"}, "RADIO B", 1},
        {"label then \"=\" must begin the entry", {"X=x", "New = src"}, "New", 0},
        {"no match gives the first line", {"A=a", "B=b"}, "Nope", 0},
        {"an empty label leaves line 0", {"A=a", "B=b"}, "", 0},
        {"entries without \"=\" have no line", {"junk", "A=a", "more junk", "B=b"}, "B", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setServers(c.entries);
        radio->nowPlaying().setStation(c.label);
        SourceListWindow* w = open();
        EXPECT_EQ(w->currentLine(), c.line);
        EXPECT_EQ(w->listBox()->textCursor().blockNumber(), c.line);
        EXPECT_EQ(selected(), w->listBox()->document()->findBlockByNumber(c.line).text());
        w->close();
        // Flushes deferred deletes so each case's window is gone before the next one opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Names are shown trimmed: "Radio A= a" and " Radio B =b" become "Radio A" and "Radio B".
    setServers({"Radio A= a", " Radio B =b"});
    open();
    EXPECT_EQ(lines(), QStringList({"Radio A", "Radio B"}));
}

TEST_F(SourceListTest, PlacedBesideTheMainWindowBottomsLevel)
{
    SourceListWindow* w = open();
    EXPECT_EQ(w->size(), QSize(252, 353));
    // The left edge is 348 + 411 + 5 = 764.
    EXPECT_EQ(w->frameGeometry().left(), 348 + 411 + 5);
    // The top is 530 + 96 - 353 = 273.
    EXPECT_EQ(w->frameGeometry().top(), 530 + 96 - 353);
}

TEST_F(SourceListTest, LinesAreFourteenPixelsAndOnlyWholeLinesShow)
{
    StationList many;
    // Sixty entries guarantee a scroll range.
    for (int i = 0; i < 60; ++i)
        many.push_back("Station " + std::to_string(i) + "=s" + std::to_string(i) + ".pls");
    setServers(many);
    SourceListWindow* w = open();
    QTextEdit* list = w->listBox();
    const int lineHeight = SourceListWindow::LineHeight;
    ASSERT_EQ(lineHeight, 14);
    // 298 pixels hold 21 whole lines; the 4 left over are blank.
    EXPECT_EQ(list->viewport()->height(), 21 * lineHeight);
    QScrollBar* bar = list->verticalScrollBar();
    // At the top, three lines down, and at the maximum, the scroll value must be a whole number of
    // lines. The first and the 21st visible lines must each fit inside their own 14-pixel row.
    for (int value : {0, 3 * lineHeight, bar->maximum()}) {
        SCOPED_TRACE(value);
        bar->setValue(value);
        const int first = bar->value() / lineHeight;
        EXPECT_EQ(bar->value() % lineHeight, 0);
        for (int line : {first, first + 20}) {
            const QRect r = list->cursorRect(QTextCursor(list->document()->findBlockByNumber(line)));
            EXPECT_GE(r.top(), (line - first) * lineHeight) << line;
            EXPECT_LE(r.bottom(), (line - first + 1) * lineHeight) << line;
        }
    }
    // Lines added later are as high.
    auto watcher = answer(
        [](StationDialog* d) {
            d->nameField()->setText("Late");
            d->urlField()->setText("late.pls");
        },
        true);
    w->add();
    const QTextBlock last = list->document()->lastBlock();
    EXPECT_EQ(last.text(), "Late");
    auto top = [&](const QTextBlock& b) { return list->document()->documentLayout()->blockBoundingRect(b).top(); };
    EXPECT_EQ(top(last) - top(last.previous()), lineHeight);
    // Block tops are spaced evenly from 0, so the last block's top is (blockCount - 1) * 14.
    EXPECT_EQ(top(last), (list->document()->blockCount() - 1) * lineHeight);
    EXPECT_EQ(bar->value() % lineHeight, 0);
}

TEST_F(SourceListTest, AddPutsTheClipboardInTheAddressAndAppends)
{
    // The clipboard text is offered untrimmed in the address field. The stored entry joins the
    // trimmed name and the trimmed address with " = ".
    QGuiApplication::clipboard()->setText("  http://example.com/jazz.pls  ");
    SourceListWindow* w = open();
    QString offered;
    auto watcher = answer(
        [&](StationDialog* d) {
            offered = d->urlField()->text();
            d->nameField()->setText("  Jazz ");
        },
        true);
    w->add();
    EXPECT_EQ(offered, "  http://example.com/jazz.pls  ");
    EXPECT_EQ(servers().back(), "Jazz = http://example.com/jazz.pls");
    EXPECT_EQ(lines().back(), "Jazz");
    EXPECT_EQ(w->currentLine(), 3);
    EXPECT_EQ(selected(), "Jazz");
    EXPECT_TRUE(radio->lists().listChanged);
    // No station dialog remains open once add() returns.
    EXPECT_EQ(SourceListWindow::openStationDialog(), nullptr);
}

TEST_F(SourceListTest, AddToAnEmptyListAndCancelledAdd)
{
    setServers({});
    // A clipboard holding only spaces is offered as an empty address.
    QGuiApplication::clipboard()->setText("   ");
    SourceListWindow* w = open();
    {
        QString offered = "?";
        auto watcher = answer([&](StationDialog* d) { offered = d->urlField()->text(); }, false);
        w->add();
        EXPECT_EQ(offered, "");
        EXPECT_TRUE(servers().empty());
        EXPECT_FALSE(radio->lists().listChanged);
    }
    auto watcher = answer(
        [](StationDialog* d) {
            d->nameField()->setText("One");
            d->urlField()->setText("one.pls");
        },
        true);
    w->add();
    EXPECT_EQ(servers(), StationList({"One = one.pls"}));
    EXPECT_EQ(lines(), QStringList({"One"}));
    EXPECT_EQ(w->currentLine(), 0);
    EXPECT_EQ(w->positionOfLine(0), 0);
}

TEST_F(SourceListTest, EditKeepsAFixedChannelInStepOnlyWhenExactlyEqual)
{
    // fixed is the fixed-list entry for Radio B before the edit, and fixedAfter is what it must
    // become.
    struct Case {
        const char* name;
        const char* fixed;
        const char* fixedAfter;
    } cases[] = {
        {"same text", "Radio B=b.pls", "Bee = bee.pls"},
        {"other letter case", "radio B=b.pls", "radio B=b.pls"},
        {"other spacing", "Radio B = b.pls", "Radio B = b.pls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setServers({"Radio A=a.pls", "Radio B=b.pls", "Radio C=c.pls"});
        // Only a fixed entry whose text equals the old server entry exactly is rewritten. A
        // difference in letter case or spacing leaves it as it was.
        radio->lists().fixedList = {"Radio A=a.pls", c.fixed};
        radio->nowPlaying().setStation("Radio B");
        SourceListWindow* w = open();
        QString shownName, shownUrl;
        auto watcher = answer(
            [&](StationDialog* d) {
                shownName = d->nameField()->text();
                shownUrl = d->urlField()->text();
                d->nameField()->setText("Bee");
                d->urlField()->setText(" bee.pls");
            },
            true);
        w->edit();
        EXPECT_EQ(shownName, "Radio B");
        // The dialog shows the entry split at "=": name "Radio B", address "b.pls". The leading
        // space typed before " bee.pls" is trimmed on storage.
        EXPECT_EQ(shownUrl, "b.pls");
        EXPECT_EQ(servers()[1], "Bee = bee.pls");
        EXPECT_EQ(radio->lists().fixedList[1], c.fixedAfter);
        EXPECT_EQ(radio->lists().fixedList[0], "Radio A=a.pls");
        EXPECT_EQ(lines(), QStringList({"Radio A", "Bee", "Radio C"}));
        EXPECT_EQ(w->currentLine(), 1);
        EXPECT_EQ(selected(), "Bee");
        EXPECT_TRUE(radio->lists().listChanged);
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(SourceListTest, DeleteLastMiddleAndOnlyLine)
{
    // label chooses the current line. after, linesAfter, lineAfter and selectedAfter describe the
    // list, the box, the current line and the highlight once the entry is deleted.
    struct Case {
        const char* name;
        StationList entries;
        const char* label;
        StationList after;
        QStringList linesAfter;
        int lineAfter;
        QString selectedAfter;
    } cases[] = {
        {"last of several: the new last line", {"A=a", "B=b", "C=c"}, "C", {"A=a", "B=b"}, {"A", "B"}, 1, "B"},
        {"middle: same line, next station", {"A=a", "B=b", "C=c"}, "B", {"A=a", "C=c"}, {"A", "C"}, 1, "C"},
        {"only line: empty box, line 0", {"A=a"}, "A", {}, {}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setServers(c.entries);
        // The fixed list holds the last entry, and deleting from the server list must leave it
        // unchanged.
        radio->lists().fixedList = {c.entries.back()};
        radio->nowPlaying().setStation(c.label);
        SourceListWindow* w = open();
        QString question, name;
        auto watcher = answer(
            [&](StationDialog* d) {
                // Delete asks through the station dialog: the address field carries the question
                // and the name field carries the station's name.
                question = d->urlField()->text();
                name = d->nameField()->text();
            },
            true);
        w->deleteEntry();
        EXPECT_EQ(question, "Delete the current record?");
        EXPECT_EQ(name, QString::fromLatin1(c.label));
        EXPECT_EQ(servers(), c.after);
        EXPECT_EQ(radio->lists().fixedList, StationList({c.entries.back()}));
        EXPECT_EQ(lines(), c.linesAfter);
        EXPECT_EQ(w->currentLine(), c.lineAfter);
        EXPECT_EQ(selected(), c.selectedAfter);
        EXPECT_TRUE(radio->lists().listChanged);
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // With nothing left, Edit and Delete have nothing to act on.
    SourceListWindow* w = open();
    // An empty QTextDocument still has one block, so the count is 1.
    EXPECT_EQ(w->lineCount(), 1);
    // A dialog appearing here fails the test. qWait lets the watcher's timer fire if anything were
    // left open.
    auto watcher = answer([](StationDialog*) { ADD_FAILURE() << "no dialog expected"; }, false);
    w->edit();
    w->deleteEntry();
    QTest::qWait(50);
}

TEST_F(SourceListTest, CancelledEditAndDeleteChangeNothing)
{
    radio->nowPlaying().setStation("Radio B");
    SourceListWindow* w = open();
    // Runs Edit and then Delete, each answered with Cancel after the name has been changed.
    for (auto command : {&SourceListWindow::edit, &SourceListWindow::deleteEntry}) {
        auto watcher = answer([](StationDialog* d) { d->nameField()->setText("Changed"); }, false);
        (w->*command)();
    }
    EXPECT_EQ(servers(), StationList({"Radio A=a.pls", "Radio B=b.pls", "Radio C=c.pls"}));
    EXPECT_FALSE(radio->lists().listChanged);
}

TEST_F(SourceListTest, LinesStayOnTheirEntriesAroundEntriesWithoutEquals)
{
    setServers({"A=a", "junk", "B=b", "C=c"});
    radio->nowPlaying().setStation("B");
    SourceListWindow* w = open();
    EXPECT_EQ(lines(), QStringList({"A", "B", "C"}));
    ASSERT_EQ(w->currentLine(), 1);

    {
        auto watcher = answer([](StationDialog* d) { d->nameField()->setText("Bee"); }, true);
        w->edit();
    }
    // The edit writes position 2, leaving junk in place.
    EXPECT_EQ(servers(), StationList({"A=a", "junk", "Bee = b", "C=c"}));

    {
        auto watcher = answer(nullptr, true);
        w->deleteEntry();
    }
    EXPECT_EQ(servers(), StationList({"A=a", "junk", "C=c"}));
    EXPECT_EQ(lines(), QStringList({"A", "C"}));

    // The line now shows C, and Play plays C.
    w->play();
    QCoreApplication::processEvents();
    // Play sets the tuner to the serverList position, 2, not to the line number, 1.
    EXPECT_EQ(radio->tuner().currentIndex, 2);
}

TEST_F(SourceListTest, PlayPostsDoubleClickSendsAndCloses)
{
    radio->nowPlaying().setStation("Radio C");
    SourceListWindow* w = open();
    radio->tuner().currentIndex = 0;
    w->play();
    // play() posts its request, so the index changes only once events are processed.
    EXPECT_EQ(radio->tuner().currentIndex, 0) << "posted, not run at once";
    QCoreApplication::processEvents();
    EXPECT_EQ(radio->tuner().currentIndex, 2);
    EXPECT_EQ(selected(), "Radio C");

    radio->tuner().currentIndex = 0;
    QWidget* viewport = w->listBox()->viewport();
    const QRect line1 = w->listBox()->cursorRect(QTextCursor(w->listBox()->document()->findBlockByNumber(1)));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, line1.center() + QPoint(5, 0));
    EXPECT_EQ(w->currentLine(), 1);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, line1.center() + QPoint(5, 0));
    EXPECT_EQ(radio->tuner().currentIndex, 1) << "sent and handled before the window closed";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_window.isNull());
}

TEST_F(SourceListTest, KeysMoveTheCaretButOnlyAMouseReleaseMovesTheCurrentLine)
{
    SourceListWindow* w = open();
    QTextEdit* list = w->listBox();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    // Two Down keys move the caret to block 2, while the current line stays 0.
    EXPECT_EQ(list->textCursor().blockNumber(), 2);
    EXPECT_EQ(w->currentLine(), 0);

    // A right click on line 0 leaves the caret on line 2; the menu acts there.
    const QRect line0 = list->cursorRect(QTextCursor(list->document()->findBlockByNumber(0)));
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, line0.center() + QPoint(5, 0));
    EXPECT_EQ(w->currentLine(), 2);
    EXPECT_TRUE(w->contextMenu()->isVisible());
    QStringList items;
    for (QAction* a : w->contextMenu()->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, QStringList({"Play", "-", "Add", "Delete", "Edit", "Find..."}));
    // The context menu's window colour is green, (0, 128, 0).
    EXPECT_EQ(w->contextMenu()->palette().color(QPalette::Window), QColor(0, 128, 0));
    w->contextMenu()->hide();
}

TEST_F(SourceListTest, ScrollButtonsAndStrip)
{
    StationList many;
    // Eighty entries make a scroll range so the up and down buttons have room to move.
    for (int i = 0; i < 80; ++i)
        many.push_back("Station " + std::to_string(i) + "=s" + std::to_string(i) + ".pls");
    setServers(many);
    SourceListWindow* w = open();
    QScrollBar* bar = w->listBox()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(0);
    // One scroll step is one line, 14 pixels. Scrolling up from the top stays at 0.
    w->scrollLines(1);
    EXPECT_EQ(bar->value(), SourceListWindow::LineHeight);
    w->scrollLines(-1);
    w->scrollLines(-1);
    EXPECT_EQ(bar->value(), 0);

    // A strip press at 0 goes to the top, one far past the end goes to the maximum, and 60 lands
    // in between.
    w->stripScroll(0);
    EXPECT_EQ(bar->value(), 0);
    w->stripScroll(10000);
    EXPECT_EQ(bar->value(), bar->maximum());
    w->stripScroll(60);
    EXPECT_GT(bar->value(), 0);
    EXPECT_LT(bar->value(), bar->maximum());

    // Everything shown: a press changes nothing and breaks nothing.
    setServers({"A=a"});
    w->refresh(false);
    w->stripScroll(100);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(SourceListTest, HintsOnMouseEntryWhileHintsAreOn)
{
    SourceListWindow* w = open();
    QList<QWidget*> targets;
    // The buttons captioned "X" or "---" are the close button and the two scroll buttons.
    for (auto* b : w->findChildren<DialogButton*>()) {
        if (b->text() == "X" || b->text() == "---")
            targets << b;
    }
    ASSERT_EQ(targets.size(), 3);
    // The strip is the sidebar's widget between the two scroll buttons.
    targets << targets[1]->parentWidget()->childAt(12, 100);
    ASSERT_NE(targets.back(), nullptr);
    const QStringList expected = {"Close window", "Scroll the list up", "Scroll the list", "Scroll the list down"};
    QStringList shown;
    for (bool hintsOn : {true, false}) {
        radio->updateSettings([&](Settings& s) { s.showHints = hintsOn; });
        for (QWidget* target : targets) {
            // Any hint left from the previous target is deleted, so current() afterwards can only
            // be the hint the enter event created.
            delete HintWindow::current();
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(target, &enter);
            HintWindow* hint = HintWindow::current();
            if (hintsOn && hint)
                shown << hint->text();
            if (!hintsOn) {
                EXPECT_EQ(hint, nullptr);
            }
        }
    }
    // Both lists are sorted, since the order of the buttons from findChildren is not fixed.
    shown.sort();
    QStringList wanted = expected;
    wanted.sort();
    EXPECT_EQ(shown, wanted);
}

TEST_F(SourceListTest, OneWindowAtMost)
{
    showSourceListWindow(*context, mainWindow.get());
    showSourceListWindow(*context, mainWindow.get());
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        count += w->objectName() == "formSettings" && w->isVisible();
    EXPECT_EQ(count, 1);
}

} // namespace
} // namespace wavelark::dialogs
