// The help window on a small book: opening pages, the link policy, the search bar and the
// quick-access bar, highlights and suggestions, and the help link scheme.
#include "services/help/PMHelpManager.h"

#include "foundation/PMLog.h"
#include "platform/Alert.h"
#include "platform/FileManager.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"

#include "common/TestSupport.h"

#include <QtGui/QAction>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QListView>

using testsupport::makeTempDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// Builds a minimal help page with its title, its order marker and, unless quickAccess is false, a
// marker naming two quick-access categories. The body goes unescaped into the main div, so callers
// pass finished HTML.
QByteArray page(const char* title, const char* index, const char* body, bool quickAccess = true)
{
    QByteArray html = "<html><head><title>";
    html += title;
    html += "</title><!--com.tolvane.help.index[";
    html += index;
    html += "]-->";
    if (quickAccess)
        html += "<!--com.tolvane.help.quickaccess[Basics|library]-->";
    html += "</head><body><div id=\"main\">";
    html += body;
    html += "</div></body></html>";
    return html;
}

// Gives each test a fresh book on disk and a manager for it. Opened addresses and alerts are
// recorded instead of reaching the desktop, so a test can check them and choose the alert buttons
// in advance.
class HelpWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The texts of these pages carry the expectations of the tests: "smart group" occurs on
        // the first two pages but not on the third, and "playlists" is visible text just once on
        // the second.
        book = makeTempDir(QStringLiteral("book"));
        writeFile(book + "/overview.html",
                  page("Overview", "1",
                       "<h1><a name=\"[Basics]Welcome\"></a>Welcome</h1><p>See <a href=\"second.html#[Library]Smart_Groups\">smart groups</a>, "
                       "<a href=\"sub/third.html\">the third</a>, <a href=\"https://example.org/\">the web</a>, "
                       "<a href=\"notes.pdf\">a document</a> and <a href=\"about:blank\">nothing</a>.</p>"));
        writeFile(book + "/second.html",
                  page("Second", "2",
                       "<p>top</p><p>filler</p><h2><a name=\"[Library]Smart_Groups\"></a>Smart groups</h2>"
                       "<p>A Smart group keeps itself up to date.</p><a name=\"[Library]Playlists\"></a><p>playlists</p>"));
        // Lies in a subfolder, so links to and from it exercise relative paths, and has no
        // quick-access marker, so the bar has to go when it is shown.
        writeFile(book + "/sub/third.html", page("Third", "3", "<p>Third page, no quick access.</p>", false));
        // The file exists, so a link to it is not ignored merely for want of a target.
        writeFile(book + "/notes.pdf", "%PDF");
        // A page with an ordinary name and content that differs from the book's pages by its
        // folder.
        outside = makeTempDir(QStringLiteral("outside"));
        writeFile(outside + "/elsewhere.html", page("Elsewhere", "1", "<p>not in the book</p>"));
        opened.clear();
        // Returning true reports the address as opened, although it is only noted down.
        platform::setURLOpenerForTesting([this](const QUrl& url) {
            opened << url;
            return true;
        });
        alerts.clear();
        platform::setAlertHandler([this](const platform::Alert& alert) {
            alerts << alert;
            platform::AlertResponse response;
            // Each alert takes the next prepared button index; when none are left it gets button
            // 0.
            response.button = answers.isEmpty() ? 0 : answers.takeFirst();
            return response;
        });
        manager = std::make_unique<PMHelpManager>(book);
    }
    void TearDown() override
    {
        // The manager goes first, while the handlers are still in place. They capture this
        // fixture, so they must be cleared before it is destroyed.
        manager.reset();
        platform::setURLOpenerForTesting(nullptr);
        platform::setAlertHandler(nullptr);
    }
    QString shown() const { return manager->currentRelativePath(); }
    // Follows a link as the shown page would: the address is resolved against the current source
    // and then put through the link policy. The same href can therefore mean different files on
    // different pages.
    void click(const QString& href)
    {
        const QUrl base = manager->webView()->source();
        manager->decidePolicyForNavigation(base.resolved(QUrl(href)));
    }
    // Waits for the quick-access update of one particular page; updates for other pages are passed
    // over. The spy hears only signals sent after this call, so call it directly after opening the
    // page, before events are processed.
    bool waitForQuickAccess(const QString& path)
    {
        QSignalSpy spy(manager.get(), &PMHelpManager::quickAccessUpdated);
        return waitUntil([&] {
            for (const QList<QVariant>& args : spy)
                if (args.value(0).toString() == path)
                    return true;
            return false;
        }, 20000);
    }

    QString book, outside;
    QList<QUrl> opened;
    QList<platform::Alert> alerts;
    // Button indexes for the coming alerts, used from the front.
    QList<int> answers;
    std::unique_ptr<PMHelpManager> manager;
};

} // namespace

TEST_F(HelpWindowTest, HelpOpensTheFirstPageAndOnlyBringsAnOpenWindowToTheFront)
{
    manager->help(nullptr);
    ASSERT_TRUE(manager->window());
    EXPECT_EQ(manager->window()->windowTitle(), QStringLiteral("Pellis Help"));
    EXPECT_EQ(shown(), QStringLiteral("overview.html"));
    EXPECT_GE(manager->window()->width(), 400);

    // The page name is given without its extension; the manager finds second.html for it.
    ASSERT_TRUE(manager->openPage(QStringLiteral("second"), QString(), true));
    EXPECT_EQ(shown(), QStringLiteral("second.html"));
    // Without force the page stays.
    EXPECT_TRUE(manager->openPage(QStringLiteral("overview"), QString(), false));
    EXPECT_EQ(shown(), QStringLiteral("second.html"));

    // Closing only hides: the same window comes back with its page.
    QWidget* window = manager->window();
    window->close();
    // Lets events posted by the closing run, so that the checks below see the window's settled
    // state.
    QCoreApplication::processEvents();
    ASSERT_EQ(manager->window(), window);
    EXPECT_FALSE(window->isVisible());
    manager->help(nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(shown(), QStringLiteral("second.html"));

    // A page that is not in the book: logged, a beep, nothing changes.
    testsupport::LogCapture log;
    // The count keeps running across tests, so only the difference is meaningful.
    const int beeps = platform::beepCount();
    EXPECT_FALSE(manager->openPage(QStringLiteral("nowhere"), QString(), true));
    EXPECT_EQ(platform::beepCount(), beeps + 1);
    EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("cannot open help page: nowhere")));
    EXPECT_EQ(shown(), QStringLiteral("second.html"));
}

TEST_F(HelpWindowTest, AMissingBookLogsAndBeeps)
{
    // A second manager on a folder that does not exist; the fixture's own one is not used here.
    PMHelpManager none(book + "/not-there");
    testsupport::LogCapture log;
    const int beeps = platform::beepCount();
    EXPECT_FALSE(none.openPage(QString(), QString(), false));
    EXPECT_EQ(platform::beepCount(), beeps + 1);
    // Opening fails before a window is made, so there is no empty help window left behind.
    EXPECT_FALSE(none.window());
    EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("cannot open help page")));
}

TEST_F(HelpWindowTest, LinkPolicy)
{
    using Policy = PMBrowserWindowController::NavigationPolicy;
    // The plain viewer serves as a comparison: it loads local pages from any folder, while the
    // help manager also demands that they belong to its book.
    PMBrowserWindowController viewer;
    // Each address is put to both controllers. The first rows show where they differ, and the
    // extension is compared with case: page.html loads in the viewer but page.HTML does not.
    const struct {
        const char* url;
        Policy viewerPolicy;
        Policy helpPolicy;
    } cases[] = {
        {"file:///tmp/x/page.html", Policy::Load, Policy::Ignore},
        {"file:///tmp/x/page.htm", Policy::Load, Policy::Ignore},
        {"file:///tmp/x/page.HTML", Policy::Ignore, Policy::Ignore},
        {"file:///tmp/x/page.pdf", Policy::Ignore, Policy::Ignore},
        {"https://example.org/", Policy::OpenExternally, Policy::OpenExternally},
        {"http://example.org/", Policy::OpenExternally, Policy::OpenExternally},
        {"mailto:someone@example.org", Policy::OpenExternally, Policy::OpenExternally},
        {"about:blank", Policy::OpenExternally, Policy::OpenExternally},
        {"ftp://example.org/", Policy::Ignore, Policy::Ignore},
        {"javascript:alert(1)", Policy::Ignore, Policy::Ignore},
        {"x-tolvane-help://message/hello", Policy::Ignore, Policy::Ignore},
    };
    manager->bookFolder();
    for (const auto& c : cases) {
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(viewer.policyForNavigationToURL(url), c.viewerPolicy) << c.url;
        EXPECT_EQ(manager->policyForNavigationToURL(url), c.helpPolicy) << c.url;
    }
    // Pages of the book load; the same name outside it does not.
    EXPECT_EQ(manager->policyForNavigationToURL(QUrl::fromLocalFile(book + "/second.html")), Policy::Load);
    // This page would pass by its extension and exists on disk; its place outside the book is what
    // rules it out.
    EXPECT_EQ(manager->policyForNavigationToURL(QUrl::fromLocalFile(outside + "/elsewhere.html")), Policy::Ignore);
    // The path begins with the book's folder but climbs out of it through "..", so a plain prefix
    // comparison would not be enough.
    EXPECT_EQ(manager->policyForNavigationToURL(QUrl::fromLocalFile(book + "/../outside/elsewhere.html")), Policy::Ignore);
}

TEST_F(HelpWindowTest, FollowingLinksGoingBackAndWhatIsIgnored)
{
    manager->help(nullptr);
    click(QStringLiteral("https://example.org/"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/"))});
    EXPECT_EQ(shown(), QStringLiteral("overview.html"));
    // An about address goes to the opener like a web address, and the shown page stays.
    click(QStringLiteral("about:blank"));
    EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("https://example.org/")), QUrl(QStringLiteral("about:blank"))}));
    EXPECT_EQ(shown(), QStringLiteral("overview.html"));
    click(QStringLiteral("notes.pdf"));
    click(QUrl::fromLocalFile(outside + "/elsewhere.html").toString());
    // Neither the PDF nor the outside page was handed to the opener: the count is still the two
    // addresses from above.
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(shown(), QStringLiteral("overview.html"));

    click(QStringLiteral("sub/third.html"));
    EXPECT_EQ(shown(), QStringLiteral("sub/third.html"));
    // The shown page now lies in sub, so the link has to go up one folder first. Against
    // overview.html the same href would leave the book.
    click(QStringLiteral("../second.html#[Library]Smart_Groups"));
    EXPECT_EQ(shown(), QStringLiteral("second.html"));
    EXPECT_EQ(manager->webView()->source().fragment(), QStringLiteral("[Library]Smart_Groups"));
    QObject back;
    // The sender's segment property chooses the direction, 0 for back and 1 for forward. The
    // history is overview, third, second, so back leads to third and forward to second again.
    back.setProperty("segment", 0);
    manager->navigate(&back);
    EXPECT_EQ(shown(), QStringLiteral("sub/third.html"));
    QObject forward;
    forward.setProperty("segment", 1);
    manager->navigate(&forward);
    EXPECT_EQ(shown(), QStringLiteral("second.html"));
}

TEST_F(HelpWindowTest, TheBarsTakeTheirHeightFromThePageAndGiveItBack)
{
    manager->help(nullptr);
    // The bar is filled in after the page has opened, so heights measured before this signal could
    // still lack it.
    ASSERT_TRUE(waitForQuickAccess(QStringLiteral("overview.html")));
    QWidget* content = manager->contentView();
    // Layouts normally recalculate on posted events. Activating the window's layout and then the
    // content's applies new heights at once, so they can be compared right after a change.
    const auto settle = [&] {
        QCoreApplication::processEvents();
        manager->window()->layout()->activate();
        content->layout()->activate();
    };
    settle();
    // The reference for all later sums. The content keeps this height, and the bars take theirs
    // from the page: with 500 in total the page has 465 below the quick-access bar and 434 with
    // the search bar as well.
    const int total = content->height();
    ASSERT_GT(total, 300);
    ASSERT_TRUE(manager->quickAccessView());
    EXPECT_EQ(manager->quickAccessView()->height(), 35);
    EXPECT_EQ(manager->webView()->height(), total - 35);

    manager->showSearchField(true);
    settle();
    ASSERT_TRUE(manager->searchField());
    EXPECT_EQ(content->height(), total);
    EXPECT_EQ(manager->webView()->height(), total - 35 - 31);
    // From the top: quick access, search bar, page.
    EXPECT_LT(manager->quickAccessView()->y(), manager->searchContainer()->y());
    EXPECT_LT(manager->searchContainer()->y(), manager->webView()->y());
    manager->showSearchField(false);
    settle();
    EXPECT_FALSE(manager->searchField());
    EXPECT_EQ(manager->webView()->height(), total - 35);
    // The bar is hidden at this point, so two toggles show and hide it again; the page must end at
    // the height it started with.
    manager->toggleSearchField();
    manager->toggleSearchField();
    settle();
    EXPECT_EQ(manager->webView()->height(), total - 35);

    // A page without categories takes the bar away.
    manager->openPageAtRelativePath(QStringLiteral("sub/third.html"), QString(), {});
    // The update signal is sent for a page without the marker too, which makes it possible to wait
    // for the bar's removal.
    ASSERT_TRUE(waitForQuickAccess(QStringLiteral("sub/third.html")));
    settle();
    EXPECT_FALSE(manager->quickAccessView());
    EXPECT_EQ(manager->webView()->height(), total);
}

TEST_F(HelpWindowTest, QuickAccessMenusListTheAnchorsOfTheirCategory)
{
    manager->help(nullptr);
    ASSERT_TRUE(waitForQuickAccess(QStringLiteral("overview.html")));
    // One button per category in the page's marker, in the marker's order. The button text begins
    // with a capital even where the marker's category does not.
    const QList<QToolButton*> buttons = manager->quickAccessView()->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Basics"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("Library"));
    // The category of the marker is "library", the anchors' is "Library": the marker names it.
    QStringList names;
    // The item's text is the anchor name without its bracketed category: "[Basics]Welcome" is
    // listed as "Welcome".
    for (QAction* item : buttons[0]->menu()->actions())
        names << item->text();
    EXPECT_EQ(names, QStringList{"Welcome"});
    EXPECT_TRUE(buttons[1]->menu()->actions().isEmpty());

    QAction item;
    // A menu item carries its target as a relative path with a fragment. The category stays in the
    // fragment, because the anchor in the page is named with it.
    platform::setMenuItemRepresentedObject(&item, platform::Value(QStringLiteral("second.html#[Library]Playlists")));
    manager->openPageFromMenuItem(&item);
    EXPECT_EQ(shown(), QStringLiteral("second.html"));
    EXPECT_EQ(manager->webView()->source().fragment(), QStringLiteral("[Library]Playlists"));
}

TEST_F(HelpWindowTest, SearchSuggestionsOpenTheirPageWithTheWordHighlighted)
{
    // Starts on a page that does not hold the search text, since suggestions are withheld when the
    // current page has it.
    manager->openPage(QStringLiteral("sub/third"), QString(), true);
    manager->showSearchField(true);
    manager->searchField()->setText(QStringLiteral("smart group"));
    // Suggestions are page titles, not paths, and the search ignores case: the overview has "smart
    // groups" in a link, the second page "Smart groups" in a heading.
    EXPECT_EQ(manager->searchSuggestionsForQuery(QStringLiteral("smart group")), (QStringList{"Overview", "Second"}));
    manager->selectSearchSuggestion(QStringLiteral("Second"));
    EXPECT_EQ(shown(), QStringLiteral("second.html"));
    // Only the first word of the query is selected, in the spelling of the page: "smart group"
    // leads to "Smart".
    EXPECT_EQ(manager->webView()->textCursor().selectedText(), QStringLiteral("Smart"));
    // On that page, which holds the text, nothing is suggested.
    EXPECT_TRUE(manager->searchSuggestionsForQuery(QStringLiteral("smart group")).isEmpty());
    // A title that belongs to no suggestion leaves the shown page as it is.
    manager->selectSearchSuggestion(QStringLiteral("No such title"));
    EXPECT_EQ(shown(), QStringLiteral("second.html"));
}

TEST_F(HelpWindowTest, TypedSuggestionsShowBetweenTheSearchBarAndThePageAndAreChosenByKeys)
{
    manager->help(nullptr);
    ASSERT_TRUE(waitForQuickAccess(QStringLiteral("overview.html")));
    // Typing has to begin on the third page, the one without the search text, or no suggestions
    // would appear.
    manager->openPage(QStringLiteral("sub/third"), QString(), true);
    manager->window()->show();
    manager->showSearchField(true);
    QLineEdit* field = manager->searchField();
    ASSERT_TRUE(field);
    // Layouts settle through posted events: wait for the bar to stand above the page.
    QTRY_VERIFY_WITH_TIMEOUT(manager->searchContainer()->isVisible()
                                 && manager->webView()->y() >= manager->searchContainer()->geometry().bottom(),
                             10000);
    // Both positions are taken before the list exists on screen: pageTop shows how far the list
    // pushes the page down, barTop where the page belongs once the bar has gone.
    const int barTop = manager->searchContainer()->y();
    const int pageTop = manager->webView()->y();
    field->clear();
    // Real key events, so the text reaches the field the way a user's typing does and the
    // suggestions appear by themselves.
    QTest::keyClicks(field, QStringLiteral("smart group"));
    QListView* list = manager->searchFieldEditor()->list();
    ASSERT_TRUE(list);
    QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), 10000);
    // Overview and Second, the two pages that hold the text.
    EXPECT_EQ(list->model()->rowCount(), 2);
    // The list lies between the bar and the page, which moves down instead of being covered.
    QTRY_VERIFY_WITH_TIMEOUT(manager->webView()->y() >= pageTop + list->height(), 10000);
    EXPECT_GE(list->y(), manager->searchContainer()->geometry().bottom());
    EXPECT_GE(manager->webView()->y(), list->geometry().bottom());
    // The list is tall enough to show both rows without scrolling.
    EXPECT_GE(list->height(), 2 * list->sizeHintForRow(0));

    // Down goes into the list, Return opens the chosen page and the list goes.
    QTest::keyClick(field, Qt::Key_Down);
    // The first Down, sent to the field, selects row 0, Overview. The next goes to the list and
    // selects row 1, so Return opens Second.
    EXPECT_EQ(list->currentIndex().row(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(shown(), QStringLiteral("second.html"));
    EXPECT_FALSE(list->isVisible());
    // Choosing a suggestion must not replace the typed query with the page's title.
    EXPECT_EQ(field->text(), QStringLiteral("smart group"));

    // Escape in the list hides it; Done takes it away with the bar.
    manager->openPage(QStringLiteral("sub/third"), QString(), true);
    // Leaves "smart grou", which still occurs on two other pages, so the edit brings the list
    // back.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), 10000);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    manager->showSearchField(false);
    // With the bar and the list gone, the page moves up to where the bar began.
    QTRY_COMPARE_WITH_TIMEOUT(manager->webView()->y(), barTop, 10000);
}

TEST_F(HelpWindowTest, FindInPageWrapsAndBeepsWhenNothingIsThere)
{
    manager->openPage(QStringLiteral("second"), QString(), true);
    manager->showSearchField(true);
    manager->searchField()->setText(QStringLiteral("playlists"));
    // Compared again after the second search, to show that wrapping round to the same match makes
    // no beep.
    const int beeps = platform::beepCount();
    manager->performSearch();
    EXPECT_EQ(manager->webView()->textCursor().selectedText(), QStringLiteral("playlists"));
    // The only one: found again from the top.
    manager->performSearch();
    EXPECT_EQ(manager->webView()->textCursor().selectedText(), QStringLiteral("playlists"));
    EXPECT_EQ(platform::beepCount(), beeps);
    manager->searchField()->setText(QStringLiteral("zebra"));
    manager->performSearch();
    EXPECT_EQ(platform::beepCount(), beeps + 1);

    // The Find commands of the menu: show the bar; next and previous from the shared text.
    PMBrowserWindowController::setFindPasteboardString(QStringLiteral("smart"));
    QAction next;
    platform::setMenuItemAction(&next, QStringLiteral("performTextFinderAction"));
    // The tag tells performTextFinderAction which find command the item stands for; the action
    // name is shared by them.
    platform::setMenuItemTag(&next, 2);
    EXPECT_TRUE(manager->validateMenuItem(&next));
    manager->performTextFinderAction(&next);
    // Lowered because the page may have the word as "Smart" or "smart", and the search accepts
    // either.
    EXPECT_EQ(manager->webView()->textCursor().selectedText().toLower(), QStringLiteral("smart"));
    PMBrowserWindowController::setFindPasteboardString(QString());
    // With an empty shared text there is nothing to look for, so the same item is disabled.
    EXPECT_FALSE(manager->validateMenuItem(&next));

    // Zooming has limits.
    QAction larger;
    platform::setMenuItemAction(&larger, QStringLiteral("increaseScale"));
    int steps = 0;
    // Enlarges until the menu item is disabled. The bound of 100 turns a missing limit into a
    // failed check below instead of an endless loop.
    while (manager->validateMenuItem(&larger) && steps < 100) {
        manager->performAction(QStringLiteral("increaseScale"), &larger);
        ++steps;
    }
    EXPECT_GT(steps, 0);
    EXPECT_LT(steps, 100);
}

TEST_F(HelpWindowTest, HelpLinksChangeOnlyDisplaySettingsAfterAsking)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QString key = QStringLiteral("Show Zero Item Counts");
    // The standard defaults outlive a single test, so the key is cleared first; "(No Value)" below
    // depends on it.
    defaults.removeObjectForKey(key);
    manager->help(nullptr);

    // The path holds the percent-encoded key and the fragment the new value, here with a type
    // prefix: "integer:5" is stored as the number 5, not as text.
    const QUrl setFive(QStringLiteral("x-tolvane-help://default/Show%20Zero%20Item%20Counts#integer:5"));
    // Cancelled: nothing written.
    answers = {1};
    manager->decidePolicyForNavigation(setFive);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(defaults.objectForKey(key).isNull());

    alerts.clear();
    // Two alerts, two answers: button 0 of the first agrees to the change, button 0 of the second
    // keeps it.
    answers = {0, 0};
    manager->decidePolicyForNavigation(setFive);
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[1].messageText, QStringLiteral("User default updated"));
    EXPECT_EQ(alerts[1].informativeText, QStringLiteral("Show Zero Item Counts is now set to 5."));
    // The second button names the value from before the change, so the user sees what reverting
    // would restore.
    EXPECT_EQ(alerts[1].buttons, (QStringList{"OK", "Revert to (No Value)"}));
    EXPECT_EQ(defaults.objectForKey(key), platform::Value(qint64(5)));
    EXPECT_EQ(shown(), QStringLiteral("overview.html"));

    alerts.clear();
    // The value is already 5, so there is no question to confirm, just one alert saying so.
    manager->decidePolicyForNavigation(setFive);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].messageText, QStringLiteral("That didn't do anything"));

    // Empty value removes; reverting puts the old value back.
    alerts.clear();
    // The first answer agrees to the removal, the second picks the revert button, so the 5 is back
    // afterwards.
    answers = {0, 1};
    manager->decidePolicyForNavigation(QUrl(QStringLiteral("x-tolvane-help://default/Show%20Zero%20Item%20Counts#")));
    EXPECT_EQ(defaults.objectForKey(key), platform::Value(qint64(5)));
    alerts.clear();
    // The same link with the result kept this time: the key is gone, and following the link once
    // more changes nothing.
    answers = {0, 0};
    manager->decidePolicyForNavigation(QUrl(QStringLiteral("x-tolvane-help://default/Show%20Zero%20Item%20Counts#")));
    EXPECT_TRUE(defaults.objectForKey(key).isNull());
    alerts.clear();
    manager->decidePolicyForNavigation(QUrl(QStringLiteral("x-tolvane-help://default/Show%20Zero%20Item%20Counts#")));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].informativeText, QStringLiteral("Show Zero Item Counts was already set to (No Value)."));

    // Booleans and strings.
    alerts.clear();
    // "YES" has no type prefix and is stored as a boolean, not as a string.
    answers = {0, 0};
    manager->decidePolicyForNavigation(QUrl(QStringLiteral("x-tolvane-help://default/Show%20Zero%20Item%20Counts#YES")));
    EXPECT_EQ(defaults.objectForKey(key), platform::Value(true));
    // Leaves the shared defaults as they were found, without this key.
    defaults.removeObjectForKey(key);

    // Settings that are not about the look are never touched, nor asked about.
    alerts.clear();
    testsupport::LogCapture log;
    manager->decidePolicyForNavigation(QUrl(QStringLiteral("x-tolvane-help://default/Library%20Path#/tmp/evil")));
    manager->decidePolicyForNavigation(QUrl(QStringLiteral("x-tolvane-help://default/Pre-Startup%20Scripts#/bin/sh")));
    // The refusal comes before the question, so a user cannot agree to such a change by mistake.
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("Library Path")).isNull());
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("Pre-Startup Scripts")).isNull());
    EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("not a display setting")));
}

TEST_F(HelpWindowTest, HelpLinksFromPagesOutsideTheBookAreIgnored)
{
    manager->bookFolder();
    // The window now shows a page from outside the book. Whether a help link is obeyed depends on
    // the page it comes from, so the one below has no effect.
    manager->showHTMLContent(QString(), QUrl::fromLocalFile(outside + "/elsewhere.html"), QStringLiteral("Elsewhere"));
    testsupport::LogCapture log;
    manager->decidePolicyForNavigation(QUrl(QStringLiteral("x-tolvane-help://default/Show%20Zero%20Item%20Counts#integer:5")));
    // Text shown without any address has no place in the book either and is treated the same way.
    manager->showHTMLContent(QStringLiteral("<p>text</p>"), QUrl(), QStringLiteral("Text"));
    manager->decidePolicyForNavigation(QUrl(QStringLiteral("x-tolvane-help://default/Show%20Zero%20Item%20Counts#integer:5")));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(platform::UserDefaults::standard().objectForKey(QStringLiteral("Show Zero Item Counts")).isNull());
    // One log line for each of the two links that were ignored.
    EXPECT_EQ(log.lines().filter(QStringLiteral("outside the help book")).size(), 2);
}

TEST_F(HelpWindowTest, MessagesGoToTheDelegate)
{
    // Records the messages and returns true to report them as handled.
    struct Delegate : PMHelpManagerDelegate {
        QStringList messages;
        bool helpManagerDidReceiveMessage(PMHelpManager*, const QString& message) override
        {
            messages << message;
            return true;
        }
    } delegate;
    manager->setDelegate(&delegate);
    manager->help(nullptr);
    manager->decidePolicyForNavigation(QUrl(QStringLiteral("x-tolvane-help://message/open%20inbox")));
    // The message arrives as the link has it, still percent-encoded; a delegate that wants plain
    // text has to decode it.
    EXPECT_EQ(delegate.messages, QStringList{"open%20inbox"});
    // The delegate is a local object, while the manager lives on until TearDown, so the pointer
    // must be cleared before this function returns.
    manager->setDelegate(nullptr);
}
