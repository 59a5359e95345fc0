// The log window: the program's own lines shown, folded and searchable; the buttons as
// the entries come and go; Return saves; the Options menu; closing.
#include "services/log_reader/ILRIntegratedLogReader.h"
#include "services/log_reader/ILRLogTextView.h"
#include "services/log_reader/ILRLogWindowController.h"

#include "common/TestSupport.h"
#include "platform/Alert.h"
#include "platform/InterfaceFiles.h"
#include "platform/PropertyList.h"
#include "platform/ResponderChain.h"
#include "platform/SavePanel.h"
#include "platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

// The reader has no tool, so what log() writes is kept in the process, and that is what the window
// shows. The tests drive the reader and look at the window through its controller.
class LogWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::registerInterfaceBuilder(QStringLiteral("ILRLogWindow"), &ILRLogWindowController::buildWindow);
        reader = std::make_shared<ILRIntegratedLogReader>(platform::LogTool{});
        reader->setDebugLoggingUserDefaultName(QStringLiteral("PMDebugLog"));
        // Both settings outlive a test; a value left by an earlier one would change the folding or
        // the debug switch.
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("PMDebugLog"));
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("ILRIntegratedLogReaderDisableCoalescing"));
    }
    void TearDown() override
    {
        // A handler set by a test may capture that test's locals, so it is dropped here. The
        // window is closed while the reader still exists; window() is null when none was opened.
        platform::setSavePanelHandler(nullptr);
        if (QWidget* w = reader->window())
            w->close();
        reader.reset();
    }
    // The line goes in as an argument, not as the format, so percent signs in it are kept.
    void log(const QString& line) { reader->logFormat(u"%@", {platform::FormatArg(line)}); }
    // Waits until the shown text holds the string (as often as given).
    bool shows(const QString& text, int times = -1)
    {
        // Polls for up to ten seconds, as the text may change after log() has returned. A negative
        // count asks for at least one occurrence, another count for exactly that many.
        return testsupport::waitUntil(
            [&] {
                const int n = int(reader->displayedText().count(text));
                return times < 0 ? n > 0 : n == times;
            },
            10000);
    }
    std::shared_ptr<ILRIntegratedLogReader> reader;
};

} // namespace

TEST_F(LogWindowTest, ShowsWhatWasLoggedBeforeAndAfterItOpened)
{
    log(QStringLiteral("cannot open </m/broken.mov>"));
    ASSERT_TRUE(reader->displayLogAndForceUpdate(false));
    ASSERT_TRUE(reader->window());
    EXPECT_EQ(reader->window()->windowTitle(), QStringLiteral("%1 Log").arg(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Pellis") : QCoreApplication::applicationName()));
    EXPECT_TRUE(reader->displayedText().startsWith(QStringLiteral("\u21E4 ")));
    EXPECT_TRUE(reader->displayedText().contains(QStringLiteral(": cannot open </m/broken.mov>")));
    // Three equal lines in a row become one with the count appended, (×3).
    for (int i = 0; i < 3; ++i)
        log(QStringLiteral("the file </m/gone.mov> is missing"));
    EXPECT_TRUE(shows(QStringLiteral(": the file </m/gone.mov> is missing (\u00D73)")));
    // No history to go back into without the journal, and no sender to show.
    ILRLogWindowController* c = reader->windowController();
    EXPECT_FALSE(c->findEarlierResultsButton->isVisible());
    EXPECT_FALSE(c->messageSenderItem);
    EXPECT_TRUE(c->saveButton->isVisible());
    EXPECT_TRUE(c->clearButton->isVisible());
    EXPECT_EQ(c->clearButton->toolTip(), QStringLiteral("Clear"));
}

TEST_F(LogWindowTest, ClearingHidesTheClearAndSaveButtons)
{
    log(QStringLiteral("something"));
    reader->displayLogAndForceUpdate(false);
    ILRLogWindowController* c = reader->windowController();
    reader->clear();
    // The buttons may change some time after clear() returns, so the test waits; the outcome is
    // checked on the next lines, not here.
    testsupport::waitUntil([&] { return !c->saveButton->isVisible(); });
    EXPECT_FALSE(c->saveButton->isVisible());
    EXPECT_FALSE(c->clearButton->isVisible());
    EXPECT_FALSE(reader->displayedText().contains(QStringLiteral("something")));
    // Saving with nothing to save refuses with a beep.
    const int beeps = platform::beepCount();
    EXPECT_FALSE(reader->save());
    EXPECT_EQ(platform::beepCount(), beeps + 1);
}

TEST_F(LogWindowTest, ReturnInTheLogSavesAPropertyListOfTheEntries)
{
    log(QStringLiteral("first"));
    log(QStringLiteral("second\nline"));
    // A file name with a character XML cannot hold does not make the log unsavable.
    log(QStringLiteral("cannot open <a") + QChar(1) + QStringLiteral("b.mov>"));
    reader->displayLogAndForceUpdate(false);
    // The path is given without an extension; saving appends .plist, which is where the file is
    // read back.
    const QString path = testsupport::makeTempDir(QStringLiteral("saved")) + QStringLiteral("/My Log");
    QString proposed;
    platform::setSavePanelHandler([&](const platform::SavePanel& panel) {
        proposed = panel.proposedName + QLatin1Char('.') + panel.allowedExtension;
        return path;
    });
    // The key press runs the whole save before it returns, so the proposed name is filled in and
    // the file exists on the next lines.
    QTest::keyClick(reader->logView(), Qt::Key_Return);
    EXPECT_EQ(proposed, QStringLiteral("Log.plist"));
    const platform::PropertyListReadResult saved = platform::readPropertyListFile(path + QStringLiteral(".plist"));
    ASSERT_TRUE(saved.ok()) << saved.error.toStdString();
    EXPECT_EQ(saved.format, platform::PropertyListFormat::XML);
    const platform::ArrayPtr list = saved.value.array();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 3);
    // XML 1.0 cannot hold the control character U+0001, so it is written as U+FFFD; the rest of
    // the message is unchanged.
    EXPECT_EQ(list->at(2).dictionary()->value(QStringLiteral("eventMessage")).string(), QStringLiteral("cannot open <a\uFFFDb.mov>"));
    const platform::DictionaryPtr second = list->at(1).dictionary();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value(QStringLiteral("eventMessage")).string(), QStringLiteral("second\nline"));
    // Dates are written as their text.
    EXPECT_TRUE(second->value(QStringLiteral("cachedTimestamp")).isString());
}

TEST_F(LogWindowTest, AFailedSaveKeepsTheEntriesAndSaysSo)
{
    testsupport::LogCapture capture;
    log(QStringLiteral("keep me"));
    reader->displayLogAndForceUpdate(false);
    // The folder does not exist, so writing fails after the panel has already given a path. The
    // failure shows in three ways: a false result, one beep and a log line with the file's URL.
    platform::setSavePanelHandler([](const platform::SavePanel&) { return QStringLiteral("/nonexistent-folder/Log.plist"); });
    const int beeps = platform::beepCount();
    EXPECT_FALSE(reader->save());
    EXPECT_EQ(platform::beepCount(), beeps + 1);
    EXPECT_FALSE(capture.lines().filter(QStringLiteral("[ILR] cannot save log: file:///nonexistent-folder/Log.plist")).isEmpty());
    EXPECT_EQ(reader->cachedLogMessages()->size(), 1u);
}

TEST_F(LogWindowTest, TheOptionsMenuFoldsAndTheFindBarFinds)
{
    for (int i = 0; i < 3; ++i)
        log(QStringLiteral("repeat"));
    log(QStringLiteral("needle in the log"));
    reader->displayLogAndForceUpdate(false);
    ILRLogWindowController* c = reader->windowController();
    ASSERT_TRUE(c->_actionButton);
    c->validateMenuItems();
    // The stored setting is the negative one, so its absence means a ticked item, and unticking
    // the item stores true.
    EXPECT_TRUE(c->messageCoalescingItem->isChecked());
    EXPECT_EQ(c->findItem->data().toInt(), 1);
    c->messageCoalescingItem->trigger();
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(QStringLiteral("ILRIntegratedLogReaderDisableCoalescing")));
    // Unfolded, the three lines stand separately and the string occurs exactly three times; folded
    // again, it occurs once with its count.
    EXPECT_TRUE(shows(QStringLiteral(": repeat"), 3));
    c->messageCoalescingItem->trigger();
    EXPECT_TRUE(shows(QStringLiteral(": repeat (\u00D73)"), 1));

    c->findItem->trigger();
    // Asks whether the bar would show along with its window, whatever the state of the window
    // itself.
    EXPECT_TRUE(c->findBar->isVisibleTo(c->window));
    // Typing is enough: the match is selected without Return, and upper-case letters find the
    // lower-case word.
    QTest::keyClicks(c->findField.data(), QStringLiteral("NEEDLE"));
    EXPECT_EQ(reader->logView()->selectedText(), QStringLiteral("needle"));
    QTest::keyClick(c->findField.data(), Qt::Key_Escape);
    EXPECT_FALSE(c->findBar->isVisibleTo(c->window));
}

TEST_F(LogWindowTest, TheMainMenusFindAndCopyReachTheLog)
{
    log(QStringLiteral("copy this line"));
    reader->displayLogAndForceUpdate(false);
    ILRLogTextView* view = reader->logView();
    ILRLogWindowController* c = reader->windowController();
    // Sent along the responder chain from the log view, as the main menu's items are.
    ASSERT_TRUE(platform::targetForAction(QStringLiteral("performTextFinderAction"), view));
    platform::targetForAction(QStringLiteral("performTextFinderAction"), view)->performAction(QStringLiteral("performTextFinderAction"), nullptr);
    EXPECT_TRUE(c->findBar->isVisibleTo(c->window));
    // Everything is selected before the target for copying is looked up, so there is something to
    // copy. The colon in the expected text belongs to what stands before the message and is copied
    // too.
    platform::targetForAction(QStringLiteral("selectAll"), view)->performAction(QStringLiteral("selectAll"), nullptr);
    platform::Responder* copier = platform::targetForAction(QStringLiteral("copy"), view);
    ASSERT_TRUE(copier);
    copier->performAction(QStringLiteral("copy"), nullptr);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral(": copy this line")));
}

TEST_F(LogWindowTest, ClosingKeepsTheOwnLinesAndTheDebugSwitchFollowsTheDefault)
{
    log(QStringLiteral("before closing"));
    reader->displayLogAndForceUpdate(false);
    ILRLogWindowController* c = reader->windowController();
    EXPECT_FALSE(c->debugLoggingSwitch->isChecked());
    c->debugLoggingSwitch->click();
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(QStringLiteral("PMDebugLog")));
    EXPECT_TRUE(c->debugLoggingSwitch->isChecked());
    // A line logged while the window is closed is kept like the others, so opening the window
    // again shows both.
    reader->window()->close();
    log(QStringLiteral("while closed"));
    reader->displayLogAndForceUpdate(false);
    EXPECT_TRUE(reader->displayedText().contains(QStringLiteral("before closing")));
    EXPECT_TRUE(reader->displayedText().contains(QStringLiteral("while closed")));
}

TEST(LogTextView, KeepsTheEndInViewAsLinesArriveAndSelectsAcrossParagraphs)
{
    ILRLogTextView view;
    view.resize(400, 200);
    view.show();
    ILRLogParagraphs paragraphs;
    for (int i = 0; i < 200; ++i) {
        const QString t = QStringLiteral("12:00:00.000: line %1").arg(i);
        // A paragraph is its text, the length of its prefix and its full length. "12:00:00.000: "
        // has 14 characters, so the newest line below ends at 14 + 10 = 24.
        paragraphs.push_back({t, 14, int(t.size())});
    }
    view.setParagraphs(paragraphs);
    view.scrollToEnd();
    EXPECT_TRUE(view.isScrolledToEnd());
    paragraphs.push_back({QStringLiteral("12:00:01.000: the newest"), 14, 24});
    view.setParagraphs(paragraphs);
    QApplication::processEvents();
    EXPECT_TRUE(view.isScrolledToEnd());
    // Scrolled away from the end, new lines leave the view where it is.
    view.verticalScrollBar()->setValue(0);
    paragraphs.push_back({QStringLiteral("12:00:02.000: more"), 14, 18});
    view.setParagraphs(paragraphs);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    // Positions are paragraph and character, both from zero. The selection starts behind the
    // 14-character prefix of paragraph 1 and ends at 14 + 6 = 20 in paragraph 2, so the line break
    // and the second prefix are part of the text.
    view.setSelection({1, 14}, {2, 20});
    EXPECT_EQ(view.selectedText(), QStringLiteral("line 1\n12:00:00.000: line 2"));
    // A long paragraph wraps: it is taller than one line once laid out.
    ILRLogParagraphs wrapped{{QString(400, QLatin1Char('w')) + QStringLiteral(" end"), 0, 404}};
    view.setParagraphs(wrapped);
    view.scrollToParagraph(0);
    // In a view 400 pixels wide, 404 characters must take more than three lines.
    EXPECT_GT(view.contentHeight(), 3 * view.fontMetrics().lineSpacing());
}
