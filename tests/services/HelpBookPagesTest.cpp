// The program's own help book: every page is reachable from the contents, every link
// inside the book leads to a page (and anchor) that exists, and the shortcuts page lists
// every shortcut of the main menu.
#include "services/help/PMHelpManager.h"
#include "services/help/PMHelpPageIndex.h"
#include "ui/commands/PMMainMenu.h"

#include "common/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <gtest/gtest.h>

namespace {

// Canonical form matters here: the link test below compares canonical file paths with this folder
// by prefix. A folder that does not exist gives an empty string.
QString bookFolder()
{
    return QFileInfo(QStringLiteral(PELLIS_SOURCE_DIR "/resources/help/en")).canonicalFilePath();
}

// The links of a page's visible part, as written.
QStringList linksOfPage(const QString& path)
{
    // The raw HTML is searched as text, not parsed, so entities in an address stay as the page
    // writes them.
    const QString text = helpManagerReadPage(path);
    const qsizetype main = text.indexOf(QStringLiteral("<div id=\"main\""), 0, Qt::CaseInsensitive);
    QStringList links;
    // Other attributes may stand before href, but the address has to be in double quotes to be
    // captured.
    static const QRegularExpression href(QStringLiteral("<a\\s+[^>]*href=\"([^\"]*)\""), QRegularExpression::CaseInsensitiveOption);
    // Without a main div indexOf gives -1, which is raised to 0, so the whole page is searched
    // instead.
    for (const QRegularExpressionMatch& m : href.globalMatch(text.mid(std::max<qsizetype>(main, 0))))
        links << m.captured(1);
    return links;
}

// The fragment must match exactly, case included, as a name attribute in the page's source. An id
// attribute does not count as an anchor here.
bool pageHasAnchor(const QString& path, const QString& fragment)
{
    return helpManagerReadPage(path).contains(QStringLiteral("name=\"%1\"").arg(fragment));
}

} // namespace

TEST(HelpBookPages, EveryPageIsIndexedTitledAndSearchable)
{
    PMHelpManager manager(bookFolder());
    const QList<PMHelpPageRepresentation> pages = manager.pageRepresentations();
    // An assertion rather than an expectation, because constFirst below needs a list that is not
    // empty.
    ASSERT_GE(pages.size(), 10);
    EXPECT_EQ(pages.constFirst().path, QStringLiteral("overview.html"));
    QSet<QString> indexes;
    for (const PMHelpPageRepresentation& page : pages) {
        // An index that starts with the largest signed 64-bit number marks a page without an order
        // marker. A title equal to the path likewise marks a page without a title.
        EXPECT_FALSE(page.index.startsWith(QStringLiteral("9223372036854775807"))) << qPrintable(page.path) << " has no order marker";
        EXPECT_NE(page.title, page.path) << qPrintable(page.path) << " has no title";
        EXPECT_GT(page.words.size(), 20) << qPrintable(page.path);
        // Checked before the insertion, so the second of two pages with the same index is the one
        // reported.
        EXPECT_FALSE(indexes.contains(page.index)) << qPrintable(page.path) << " shares its order marker";
        indexes.insert(page.index);
    }
    // The help window's own search finds the pages about smart groups.
    const QList<PMHelpSearchItem> found = manager.itemsWithSearchString(QStringLiteral("smart group"), 0, true, QString());
    QStringList foundPaths;
    for (const PMHelpSearchItem& item : found)
        foundPaths << item.path;
    EXPECT_TRUE(foundPaths.contains(QStringLiteral("organising.html")));
    // The page the context-menu help buttons open.
    EXPECT_TRUE(pageHasAnchor(bookFolder() + "/menuitems.html", QStringLiteral("Contextual_Menus")));
}

TEST(HelpBookPages, EveryPageIsReachableFromTheContentsAndEveryLinkResolves)
{
    const QString book = bookFolder();
    const QMap<QString, QUrl> pages = helpManagerPagesInFolder(book);
    // The start page counts as reached from the beginning, so links back to it do not queue it
    // again.
    QSet<QString> reached{QStringLiteral("overview.html")};
    QStringList queue{QStringLiteral("overview.html")};
    // Breadth-first walk over the links. A page enters the queue only when it is first reached, so
    // the loop ends even where pages link to each other in circles.
    while (!queue.isEmpty()) {
        const QString relative = queue.takeFirst();
        const QUrl pageURL = pages.value(relative);
        for (const QString& link : linksOfPage(pageURL.toLocalFile())) {
            // Links are relative to the page that holds them; a bare "#name" resolves to that same
            // page with a fragment.
            const QUrl target = pageURL.resolved(QUrl(link));
            if (target.scheme() == QLatin1String("http") || target.scheme() == QLatin1String("https") || target.scheme() == QLatin1String("mailto"))
                continue;
            ASSERT_TRUE(target.isLocalFile()) << qPrintable(relative) << ": " << qPrintable(link);
            // The canonical path is empty when the file does not exist, and it has any ".." and
            // symbolic links resolved before the folder comparison below.
            const QString file = QFileInfo(target.toLocalFile()).canonicalFilePath();
            ASSERT_FALSE(file.isEmpty()) << qPrintable(relative) << " links to a missing page: " << qPrintable(link);
            // The added slash keeps out a sibling folder whose name merely begins with the book's,
            // such as "en-old" beside "en".
            ASSERT_TRUE(file.startsWith(book + '/')) << qPrintable(relative) << " links out of the book: " << qPrintable(link);
            if (target.hasFragment()) {
                EXPECT_TRUE(pageHasAnchor(file, target.fragment())) << qPrintable(relative) << ": no anchor " << qPrintable(link);
            }
            const QString targetRelative = QDir(book).relativeFilePath(file);
            // The file exists at this point, but it must also be one of the book's pages: a link
            // to an image in the folder would fail here.
            ASSERT_TRUE(pages.contains(targetRelative)) << qPrintable(relative) << ": " << qPrintable(link);
            if (!reached.contains(targetRelative)) {
                reached.insert(targetRelative);
                queue << targetRelative;
            }
        }
    }
    for (auto it = pages.cbegin(); it != pages.cend(); ++it)
        EXPECT_TRUE(reached.contains(it.key())) << qPrintable(it.key()) << " cannot be reached from the contents";
}

TEST(HelpBookPages, TheShortcutsPageListsEveryShortcutOfTheMainMenu)
{
    // The shortcuts as the page shows them, one per cell or separated by commas.
    QSet<QString> listed;
    // A cell matches only if its class attribute is written exactly so and it holds plain text,
    // since a nested tag would end the [^<]* run before the closing td.
    static const QRegularExpression cell(QStringLiteral("<td class=\"key\">([^<]*)</td>"));
    for (const QRegularExpressionMatch& m : cell.globalMatch(helpManagerReadPage(bookFolder() + "/shortcuts.html")))
        for (const QString& key : m.captured(1).split(QStringLiteral(", ")))
            listed.insert(key.trimmed());
    for (const PMMainMenu::Entry& entry : PMMainMenu::entries()) {
        // Entries without a shortcut have a null pointer here and need no line on the page.
        if (!entry.shortcut)
            continue;
        const QString shortcut = QString::fromUtf8(entry.shortcut);
        EXPECT_TRUE(listed.contains(shortcut)) << entry.menu << " ▸ " << entry.title << ": " << entry.shortcut << " is not on the shortcuts page";
    }
}

// What the pages say of the menus is what the program has: every menu path they name
// ("View ▸ Layout", "File ▸ Show Info") is a menu or an item of the main menu, and no page
// calls a part of the program unfinished.
TEST(HelpBookPages, ThePagesNameTheMenusTheProgramHasAndNothingUnfinished)
{
    // Holds each menu, submenu and item as a full path. An entry titled "Icons" in "View/Layout"
    // would add "View", "View ▸ Layout" and "View ▸ Layout ▸ Icons".
    QSet<QString> known;
    for (const PMMainMenu::Entry& entry : PMMainMenu::entries()) {
        const QStringList menus = QString::fromUtf8(entry.menu).split(u'/');
        for (qsizetype i = 1; i <= menus.size(); ++i)
            known.insert(menus.mid(0, i).join(QStringLiteral(" \u25B8 ")));
        known.insert((menus + QStringList{QString::fromUtf8(entry.title)}).join(QStringLiteral(" \u25B8 ")));
    }
    static const QRegularExpression menu(QStringLiteral("<span class=\"menu\">([^<]*)</span>"));
    // A path may be broken over two lines in the HTML source; runs of white space become one blank
    // so that it still equals the known path.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList pages = QDir(bookFolder()).entryList({QStringLiteral("*.html")}, QDir::Files);
    // With no pages the loop below would check nothing and the test would pass.
    ASSERT_FALSE(pages.isEmpty());
    for (const QString& page : pages) {
        const QString text = helpManagerReadPage(bookFolder() + u'/' + page);
        for (const QRegularExpressionMatch& m : menu.globalMatch(text)) {
            const QString path = m.captured(1).replace(blanks, QStringLiteral(" ")).trimmed();
            // Names without the arrow are not looked up, so a lone menu name in such a span goes
            // unchecked.
            if (path.contains(QChar(0x25B8))) {
                EXPECT_TRUE(known.contains(path)) << qPrintable(page) << ": " << qPrintable(path);
            }
        }
        EXPECT_FALSE(text.contains(QStringLiteral("still being built"), Qt::CaseInsensitive)) << qPrintable(page);
    }
}
