// The editor as a widget: fonts and gutter sizes, the format menu, pasting, new lines,
// folding through the view and its gutter, large texts passing off the main thread.
#include "platform/Alert.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "ui/plist_editor/PMJSONGutterView.h"
#include "ui/plist_editor/PMJSONTextView.h"

#include "common/TestSupport.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <random>

namespace {

// Shorthand for the shared settings store. What is written through it outlives a single test,
// which is why SetUp clears the keys before it builds a view.
platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

class PMJSONTextViewTest : public ::testing::Test {
protected:
    // Brings every test to the same start: the settings are cleared first and the view is built
    // afterwards, so whatever a new view reads from them is the default and not what an earlier
    // test stored.
    void SetUp() override
    {
        for (const char* key : {"PMJSONTextViewFontSize", "PMJSONTextViewFontName", "PMJSONTextViewShowsGutter",
                                "PMJSONTextViewGutterAutoFoldsData", "PMJSONTextViewPrefersJSON", "PMJSONTextViewPrefersShorthand"})
            defaults().removeObjectForKey(QLatin1String(key));
        PMJSONTextView::setClassFontSize(12);
        // Removed again after setClassFontSize, so that no stored size is left whether or not that
        // call writes one. The class keeps 12 points either way.
        defaults().removeObjectForKey(QStringLiteral("PMJSONTextViewFontSize"));
        view = std::make_unique<PMJSONTextView>();
        // The fixed width matters to the layout test, whose 300-character line has to wrap at 12
        // points.
        view->resize(600, 800);
        view->show();
    }

    // Four containers: the top-level dictionary, "outer", the array inside it and "list". There is
    // no data among them, so JSON can hold the value and nothing in it is folded by default.
    static platform::Value nested()
    {
        using platform::Dictionary;
        using platform::Array;
        return platform::Value(Dictionary::make({
            {QStringLiteral("outer"), Dictionary::make({{QStringLiteral("inner"), Array::make({1, 2, 3})}, {QStringLiteral("x"), true}})},
            {QStringLiteral("list"), Array::make({QStringLiteral("a"), QStringLiteral("b")})},
        }));
    }

    // Finds a pair by the text at its start and returns the first match in the view's order, or
    // null. The opening may run on into the contents to tell similar pairs apart, as "[1" does.
    // The pointer is borrowed from the view's own list, so the tests look the pair up again after
    // an action that may have rebuilt it.
    PMWrappedSubstring* pairStartingWith(const QString& opening)
    {
        const QString text = view->toPlainText();
        for (const PMWrappedSubstringPtr& pair : view->foldableWrappedSubstrings()) {
            if (text.mid(pair->wrappingRange.location).startsWith(opening))
                return pair.get();
        }
        return nullptr;
    }

    std::unique_ptr<PMJSONTextView> view;
};

TEST_F(PMJSONTextViewTest, FontSizeIsClampedAndGutterFollowsIt)
{
    // A missing, zero or negative size counts as not set and gives 12. Other sizes are held
    // between 8 and 50, so 7.5 becomes 8 and 60 becomes 50.
    const std::vector<std::pair<std::optional<double>, double>> cases = {
        {std::nullopt, 12}, {0.0, 12}, {-4.0, 12}, {7.5, 8}, {8.0, 8}, {60.0, 50}, {14.0, 14}};
    for (const auto& [stored, expected] : cases) {
        if (stored)
            defaults().setDouble(*stored, QStringLiteral("PMJSONTextViewFontSize"));
        else
            defaults().removeObjectForKey(QStringLiteral("PMJSONTextViewFontSize"));
        // In a failure message -999 stands for the case with nothing stored.
        EXPECT_EQ(PMJSONTextView::fontSize(), expected) << (stored ? *stored : -999);
    }
    int g = 0, i = 0;
    PMJSONTextView::gutterMetricsForFontSize(12, &g, &i);
    EXPECT_EQ(g, 10);
    EXPECT_EQ(i, 1);
    PMJSONTextView::gutterMetricsForFontSize(20, &g, &i);
    EXPECT_EQ(g, 18);
    EXPECT_EQ(i, 2);

    // Set on one view but read back through static calls: the size belongs to the class and so
    // reaches all editors. That is also why SetUp puts it back to 12.
    view->setFontSize(20);
    EXPECT_EQ(PMJSONTextView::gutterWidth(), 18);
    EXPECT_EQ(PMJSONTextView::font().pointSizeF(), 20);
}

TEST_F(PMJSONTextViewTest, WrappedLinesIndentAndLinesAreSpacedAsTheSettingsSay)
{
    // A JSON line at level 1 long enough to wrap, and a short one.
    const QString text = QStringLiteral("{\n\t\"k\" : \"") + QString(300, QLatin1Char('x')) + QStringLiteral(" y\",\n\t\"b\" : 1\n}");
    // The expected distances of one combination of settings. Indents are given in tabs, so that
    // the check does not depend on the tab width of the font; the spacings are plain layout units.
    struct Case {
        int priority;
        bool tight;
        double indentInTabs;   // of the wrapped lines
        double lineSpacing;    // below each line, for 12 points
        double paragraphSpacing;
    };
    // The indent is measured from the left edge, where the paragraph's first line begins with its
    // tab character. At level 1 the text starts after 1 tab, so 1.5 puts the wrapped lines half a
    // tab further in than the text, while 0.5 puts them to its left.
    const Case cases[] = {
        {3, false, 1.5, 1, 2}, // to the line's own level
        {1, false, 0.5, 1, 2}, // half a tab for every paragraph
        {1, true, 0.5, 0, 0},
        {0, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Puts both settings into one number: priority 3 without tight layout is traced as 30,
        // priority 1 with it as 11.
        SCOPED_TRACE(c.priority * 10 + int(c.tight));
        defaults().setInteger(c.priority, QStringLiteral("PMJSONTextViewIndentationPriority"));
        defaults().setBool(c.tight, QStringLiteral("PMJSONTextViewTightLayout"));
        // The text is set again for each case, after the settings, so that it is laid out under
        // the new values.
        view->setString(text);
        ASSERT_EQ(view->detectedFormat(), PMJSONTextViewFormatJSON);
        QAbstractTextDocumentLayout* layout = view->document()->documentLayout();
        const QTextBlock wrapped = view->document()->findBlockByNumber(1);
        // Called for its effect, the result being dropped: it makes the layout work out this
        // block, without which the line count and positions read below might not be there yet.
        layout->blockBoundingRect(wrapped);
        ASSERT_GT(wrapped.layout()->lineCount(), 1);
        const QTextLine first = wrapped.layout()->lineAt(0);
        const QTextLine second = wrapped.layout()->lineAt(1);
        EXPECT_NEAR(second.x() - first.x(), c.indentInTabs * view->tabWidth(), 0.01);
        // Between two lines of one paragraph only the line spacing is added. The paragraph spacing
        // comes once, below the last line, and is checked on the short line further down.
        EXPECT_NEAR(second.y() - first.y(), first.height() + c.lineSpacing, 0.01);
        const QTextBlock shortLine = view->document()->findBlockByNumber(2);
        const double height = layout->blockBoundingRect(shortLine).height();
        // One line, its line spacing and then the paragraph spacing: for the first case that is
        // the height of the line plus 1 plus 2.
        EXPECT_NEAR(height, shortLine.layout()->lineAt(0).height() + c.lineSpacing + c.paragraphSpacing, 0.01);
    }
    // SetUp does not clear these two keys, so the test has to take them back itself.
    defaults().removeObjectForKey(QStringLiteral("PMJSONTextViewIndentationPriority"));
    defaults().removeObjectForKey(QStringLiteral("PMJSONTextViewTightLayout"));
}

TEST_F(PMJSONTextViewTest, NewTextTakesThePreferredFormatAndFallsBackToXML)
{
    // Two raw bytes, enough to make a value that JSON cannot express.
    const platform::Value withData(platform::Dictionary::make({{QStringLiteral("d"), QByteArray("\x01\x02")}}));
    struct Case {
        bool prefersJSON, prefersShorthand;
        platform::Value value;
        PMJSONTextViewFormat expected;
    };
    // The two preferences are independent. When data rules JSON out, only the language changes: a
    // wish for shorthand still holds, so JSON shorthand falls back to XML shorthand and not to
    // full XML.
    const std::vector<Case> cases = {
        {false, false, nested(), PMJSONTextViewFormatXML},
        {false, true, nested(), PMJSONTextViewFormatXMLShorthand},
        {true, false, nested(), PMJSONTextViewFormatJSON},
        {true, true, nested(), PMJSONTextViewFormatJSONShorthand},
        {true, true, withData, PMJSONTextViewFormatXMLShorthand}, // JSON holds no data
        {true, false, withData, PMJSONTextViewFormatXML},
    };
    for (const Case& c : cases) {
        defaults().setBool(c.prefersJSON, QStringLiteral("PMJSONTextViewPrefersJSON"));
        defaults().setBool(c.prefersShorthand, QStringLiteral("PMJSONTextViewPrefersShorthand"));
        const std::optional<QString> text = PMJSONTextView::stringWithSerializedPropertyList(c.value);
        ASSERT_TRUE(text);
        // Starts as None, so the check below passes only if the reader really reports the format
        // it recognised. The value must also survive the trip through text unchanged.
        PMJSONTextViewFormat format = PMJSONTextViewFormatNone;
        EXPECT_EQ(PMJSONTextView::objectValueFromString(*text, &format), c.value);
        EXPECT_EQ(format, c.expected) << c.prefersJSON << c.prefersShorthand;
    }
    // None is a result of detection and not something that can be written, so asking for it gives
    // no text.
    EXPECT_FALSE(PMJSONTextView::stringWithSerializedPropertyList(nested(), PMJSONTextViewFormatNone));
}

TEST_F(PMJSONTextViewTest, ChangingTheFormatIsUndoableAndKeepsTheFolding)
{
    // Taken without a preference stored, the text comes out as full XML, the starting point that
    // the undo at the end has to reach again.
    ASSERT_TRUE(view->setStringBySerializingPropertyList(nested(), false, std::nullopt));
    EXPECT_EQ(view->detectedFormat(), PMJSONTextViewFormatXML);
    const QString xml = view->toPlainText();
    // Fold the inner array.
    view->toggleFoldingOfWrappedSubstring(pairStartingWith(QStringLiteral("<array>\n\t\t\t<integer>1")));
    // There is a folding state only while the folding differs from the default. With no data in
    // the value the default is everything unfolded, so the one folded array is enough to produce a
    // state.
    const std::optional<QString> state = view->foldingState();
    ASSERT_TRUE(state);

    QMenu menu;
    QList<QAction*> items = view->formatMenuItems(&menu);
    QStringList titles;
    // Separators are kept in the list as "-", which fixes the positions used below: 0 is XML, 3 is
    // JSON and 4 is JSON shorthand.
    for (QAction* item : items)
        titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
    EXPECT_EQ(titles, QStringList({"XML", "XML Shorthand", "-", "JSON", "JSON Shorthand"}));
    EXPECT_TRUE(items[0]->isChecked());
    // JSON has the same pairs as XML, one to one: the folds carry over.
    items[3]->trigger();

    EXPECT_EQ(view->toPlainText(), *PMLSONSerialization::JSONStringWithObject(nested(), false, false));
    EXPECT_EQ(view->detectedFormat(), PMJSONTextViewFormatJSON);
    EXPECT_EQ(view->foldingState(), state);
    // The same array as before, now found by its JSON spelling. The pair has to be looked up anew,
    // since the whole text was replaced.
    PMWrappedSubstring* array = pairStartingWith(QStringLiteral("[\n\t\t\t1"));
    ASSERT_TRUE(array);
    EXPECT_TRUE(array->folded);
    // The lines inside the folded array are hidden, its closing part drawn on its opening line.
    const QTextBlock opening = view->document()->findBlock(int(array->wrappingRange.location));
    EXPECT_TRUE(opening.isVisible());
    EXPECT_FALSE(opening.next().isVisible());
    // In the text the closing bracket is several lines further down. Equal tops show that it is
    // drawn up beside the opening one.
    EXPECT_DOUBLE_EQ(view->glyphBoxOfRange(array->closingWrapperRange()).top(), view->glyphBoxOfRange(array->openingWrapperRange()).top());

    // The items are fetched again, so that their check marks reflect the format the text has now.
    items = view->formatMenuItems(&menu);
    EXPECT_TRUE(items[3]->isChecked());
    EXPECT_FALSE(items[0]->isChecked());
    // JSON shorthand drops the top-level braces: one pair less, so the default folding.
    items[4]->trigger();
    EXPECT_EQ(view->toPlainText(), *PMLSONSerialization::JSONStringWithObject(nested(), true, true));
    EXPECT_EQ(view->detectedFormat(), PMJSONTextViewFormatJSONShorthand);
    EXPECT_TRUE(view->formatMenuItems(&menu).last()->isChecked());
    // No state means the default folding: the carried-over fold is gone because the pairs no
    // longer match one to one.
    EXPECT_FALSE(view->foldingState());

    view->undo();

    // Two format changes take two undos. The second one must bring back the first text character
    // for character, and the detected format with it.
    view->undo();
    EXPECT_EQ(view->toPlainText(), xml);
    EXPECT_EQ(view->detectedFormat(), PMJSONTextViewFormatXML);
}

TEST_F(PMJSONTextViewTest, PastedPropertyListsTakeTheFormOfTheText)
{
    const platform::Value fragment(platform::Dictionary::make({{QStringLiteral("x"), 1}}));
    // Replaces the text, puts the cursor at its end and pastes the fragment as property-list data.
    // It returns the whole text, so each expectation shows the old part and the pasted part
    // together.
    auto paste = [&](const QString& text) {
        view->setString(text);
        QTextCursor cursor = view->textCursor();
        cursor.movePosition(QTextCursor::End);
        // textCursor() hands out a copy, so moving it has no effect on the view until it is set
        // back.
        view->setTextCursor(cursor);
        QMimeData data;
        data.setData(QString::fromLatin1(PMJSONTextView::kPasteboardType), platform::writeXMLPropertyList(fragment));
        QApplication::clipboard()->setMimeData(new QMimeData);
        // The clipboard takes ownership of the object it is given, so it must get one from the
        // heap and not the local one above.
        auto* copy = new QMimeData;
        copy->setData(QString::fromLatin1(PMJSONTextView::kPasteboardType), data.data(QString::fromLatin1(PMJSONTextView::kPasteboardType)));
        QApplication::clipboard()->setMimeData(copy);
        view->paste();
        return view->toPlainText();
    };
    // The fragment is a dictionary, yet it arrives without its dict tags, because the surrounding
    // text is shorthand and lists bare keys and values.
    EXPECT_EQ(paste(QStringLiteral("<key>a</key>\n<true/>\n")), QStringLiteral("<key>a</key>\n<true/>\n<key>x</key>\n<integer>1</integer>"));
    EXPECT_EQ(view->detectedFormat(), PMJSONTextViewFormatXMLShorthand);
    // The same fragment in JSON shorthand: the member goes in without braces, and no comma is put
    // between the lines.
    EXPECT_EQ(paste(QStringLiteral("\"a\" : true\n")), QStringLiteral("\"a\" : true\n\"x\" : 1"));
    EXPECT_EQ(view->detectedFormat(), PMJSONTextViewFormatJSONShorthand);

    // A key name beside a plain value makes a one-member dictionary.
    view->setString(QStringLiteral("<key>a</key>\n<true/>\n"));
    QTextCursor cursor = view->textCursor();
    cursor.movePosition(QTextCursor::End);
    view->setTextCursor(cursor);
    auto* keyed = new QMimeData;
    // The key's name travels under a type of its own and the value as ordinary text. Only the two
    // together make the member "name" with the string "value".
    keyed->setData(QString::fromLatin1(PMJSONTextView::kForeignKeyPasteboardType), QByteArray("name"));
    keyed->setText(QStringLiteral("value"));
    QApplication::clipboard()->setMimeData(keyed);
    view->paste();
    EXPECT_EQ(view->toPlainText(), QStringLiteral("<key>a</key>\n<true/>\n<key>name</key>\n<string>value</string>"));

    // Copying a selection that is a property list offers it as property-list data.
    view->selectAll();
    ASSERT_TRUE(view->selectedPropertyList());
    // Goes through the key event, so the shortcut handling is covered as well as the copying.
    QTest::keySequence(view.get(), QKeySequence::Copy);
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied->hasFormat(QString::fromLatin1(PMJSONTextView::kPasteboardType)));
    // Reading the bytes back proves that the clipboard holds a real property list and not just the
    // type's name. The member pasted above must be in it.
    const platform::PropertyListReadResult read = platform::readPropertyList(copied->data(QString::fromLatin1(PMJSONTextView::kPasteboardType)));
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read.value.dictionary()->value(QStringLiteral("name")).isString());
}

TEST_F(PMJSONTextViewTest, ANewLineKeepsTheIndentation)
{
    view->setString(QStringLiteral("{\n\t\t\"a\" : 1"));
    view->moveCursor(QTextCursor::End);
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClicks(view.get(), QStringLiteral("x"));
    // The line before starts with two tabs, so Return gives a line break followed by the same two
    // tabs, and the x lands behind them.
    EXPECT_EQ(view->toPlainText(), QStringLiteral("{\n\t\t\"a\" : 1\n\t\tx"));
    // At the very start there is nothing to keep.
    view->moveCursor(QTextCursor::Start);
    QTest::keyClick(view.get(), Qt::Key_Return);
    // With the cursor at position 0 there are no tabs in front of it, so Return inserts the bare
    // line break.
    EXPECT_TRUE(view->toPlainText().startsWith(QStringLiteral("\n{")));
}

TEST_F(PMJSONTextViewTest, FoldingStateRoundTripsAndFallsBackToTheDefaults)
{
    // Three pairs in the order of their openings: the dict, the data inside it and the array.
    const QString xml = QStringLiteral("<key>a</key>\n<dict>\n\t<key>b</key>\n\t<data>\n\tAAEC\n\t</data>\n</dict>\n<key>c</key>\n<array>\n\t<true/>\n</array>");
    view->setString(xml);
    // Data folds by default.
    EXPECT_FALSE(view->foldingState());
    PMWrappedSubstring* data = pairStartingWith(QStringLiteral("<data>"));
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->folded);
    view->toggleFoldingOfWrappedSubstring(pairStartingWith(QStringLiteral("<array>")));
    const std::optional<QString> state = view->foldingState();
    // One character for each pair in text order, plus for open and minus for folded: the dict is
    // open, the data folded by default, the array folded by the toggle.
    EXPECT_EQ(state, QStringLiteral("+--"));

    // A saved state given along with the text takes the place of the default folding, provided it
    // fits the pairs found.
    view->setString(xml, false, state, false);
    EXPECT_EQ(view->foldingState(), state);
    // The structure changed: the state no longer fits, the defaults apply.
    view->setString(QStringLiteral("<key>c</key>\n<array>\n\t<true/>\n</array>"), false, state, false);
    // The state has three characters and the new text a single pair, so it is dropped as a whole
    // and not applied in part.
    EXPECT_FALSE(view->foldingState());

    // Folding the outer dict hides the pills inside it.
    view->setString(xml);
    view->toggleFoldingOfWrappedSubstring(pairStartingWith(QStringLiteral("<dict>")));
    // Hidden by a folded pair around it, which is kept apart from the pair's own folded flag. A
    // hidden pair gets no pill, as the loop below checks.
    EXPECT_TRUE(pairStartingWith(QStringLiteral("<data>"))->implicitlyHidden);
    ASSERT_TRUE(view->gutterView());
    for (const PMJSONGutterPillLayer& pill : view->gutterView()->pillLayers())
        EXPECT_NE(pill.wrappedSubstring, pairStartingWith(QStringLiteral("<data>")));
    bool fold = false, unfold = false, restore = false;
    EXPECT_TRUE(view->canFold(&fold, &unfold, &restore));
    EXPECT_TRUE(unfold);
    EXPECT_TRUE(restore);
    // Opens the dict and leaves the data folded, which is the default and so gives no state.
    view->restoreDefaultFolding();
    EXPECT_FALSE(view->foldingState());

    // Without the gutter nothing stays folded and every line shows.
    view->setShowsGutter(false);
    // Folding is operated from the gutter, so turning it off removes the gutter view, stores the
    // setting and shows all lines. canFold then answers no, and it may be called without the
    // output pointers.
    EXPECT_FALSE(view->gutterView());
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("PMJSONTextViewShowsGutter")));
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
        EXPECT_TRUE(block.isVisible());
    EXPECT_FALSE(view->canFold(nullptr, nullptr, nullptr));
    // Another editor follows the setting.
    PMJSONTextView other;
    other.setString(xml);
    view->setShowsGutter(true);
    // The other editor picks up the change by itself and perhaps only later, so the test waits
    // with the event loop running and does not check at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.showsGutter(); }, 10000));
    EXPECT_TRUE(other.gutterView());
    // Turning the gutter back on does not fold anything again. The data stays open until the
    // default folding is asked for.
    EXPECT_FALSE(pairStartingWith(QStringLiteral("<data>"))->folded);
    view->restoreDefaultFolding();
    EXPECT_TRUE(pairStartingWith(QStringLiteral("<data>"))->folded);
}

TEST_F(PMJSONTextViewTest, ClickingTheGutterAndTheEllipsisFoldsAndUnfolds)
{
    view->setString(QStringLiteral("{\n\t\"a\" : [\n\t\t1,\n\t\t2\n\t],\n\t\"b\" : 2\n}"));
    ASSERT_TRUE(view->gutterView());
    PMWrappedSubstring* array = pairStartingWith(QStringLiteral("["));
    ASSERT_TRUE(array);
    // In the gutter's own coordinates, which is why the mouse events below go to the gutter and
    // not to the viewport.
    std::optional<QRectF> pillFrame;
    for (const PMJSONGutterPillLayer& pill : view->gutterView()->pillLayers()) {
        if (pill.wrappedSubstring == array)
            pillFrame = pill.frame();
    }
    ASSERT_TRUE(pillFrame);
    QTest::mouseMove(view->gutterView(), pillFrame->center().toPoint());
    QTest::mouseClick(view->gutterView(), Qt::LeftButton, {}, pillFrame->center().toPoint());
    array = pairStartingWith(QStringLiteral("["));
    ASSERT_TRUE(array->folded);
    // The ellipsis after the opening line unfolds it again.
    view->viewport()->repaint();
    // The rectangle is empty until the ellipsis has been drawn. Clicking before that would aim at
    // the centre of nothing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !array->foldedEllipsisRect.isEmpty(); }));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, array->foldedEllipsisRect.center().toPoint());
    EXPECT_FALSE(pairStartingWith(QStringLiteral("["))->folded);
}

TEST_F(PMJSONTextViewTest, AFoldedPairIsDrawnOnOneLineAsItsPartsAroundThePill)
{
    // A text, the pair in it to fold, and what has to stay visible behind that pair.
    struct Case {
        const char* text;
        const char* opening; // the pair to fold starts with it
        int following;       // characters after the pair that stay on its line
    };
    const Case cases[] = {
        {"{\n\t\"a\" : [\n\t\t1,\n\t\t2\n\t],\n\t\"b\" : 2\n}", "[", 1},    // over several lines
        {"{\n\t\"e\" : {},\n\t\"a\" : [1, 2],\n\t\"b\" : 3\n}", "[1", 1}, // a short array on one line
        {"{}", "{}", 0},                                                      // an empty pair (no pill: Fold All)
        {"<key>d</key>\n<dict><key>a</key><string>b</string></dict>\n<key>e</key>\n<true/>", "<dict>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        view->setString(QString::fromUtf8(c.text));
        ASSERT_TRUE(view->gutterView());
        PMWrappedSubstring* pair = pairStartingWith(QLatin1String(c.opening));
        ASSERT_TRUE(pair);
        // Copied by value, so that it can still be used after folding, when the pair itself is
        // looked up again.
        const PMRange wrapping = pair->wrappingRange;
        std::optional<QRectF> pillFrame;
        for (const PMJSONGutterPillLayer& pill : view->gutterView()->pillLayers()) {
            if (pill.wrappedSubstring == pair)
                pillFrame = pill.frame();
        }
        if (pillFrame) {
            QTest::mouseMove(view->gutterView(), pillFrame->center().toPoint());
            QTest::mouseClick(view->gutterView(), Qt::LeftButton, {}, pillFrame->center().toPoint());
        } else {
            // A pair without a pill cannot be clicked in the gutter, so the "Fold All" item of the
            // context menu folds it. The caller owns the menu, hence the unique_ptr.
            std::unique_ptr<QMenu> menu(view->menuForEvent(QPoint(5, 5)));
            for (QAction* item : menu->actions()) {
                if (item->menu() && item->text() == QLatin1String("Folding")) {
                    for (QAction* folding : item->menu()->actions()) {
                        if (folding->text() == QLatin1String("Fold All"))
                            folding->trigger();
                    }
                }
            }
        }
        pair = pairStartingWith(QLatin1String(c.opening));
        ASSERT_TRUE(pair->folded);
        view->viewport()->repaint();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !pair->foldedEllipsisRect.isEmpty(); }));

        // The opening part, the pill, the closing part and what follows it, on one line.
        const QRectF opening = view->glyphBoxOfRange(pair->openingWrapperRange());
        const QRectF closing = view->glyphBoxOfRange(pair->closingWrapperRange());
        const QRectF ellipsis = pair->foldedEllipsisRect;
        EXPECT_DOUBLE_EQ(closing.top(), opening.top());
        EXPECT_GE(ellipsis.left(), opening.left());
        // The half unit allows for rounding where the pill meets the closing part.
        EXPECT_LE(ellipsis.right(), closing.left() + 0.5);
        // The closing part starts where the opening part's box ends, and the pill lies before the
        // closing part. The pill's room is therefore counted in the box of the opening part.
        EXPECT_LT(closing.left() - opening.right(), 1.0); // the inside takes no room
        if (c.following > 0) {
            // end() is the first position behind the pair. In the first case this range is the
            // comma after the closing bracket, which must follow it directly on the shared line.
            const QRectF after = view->glyphBoxOfRange(PMRange{wrapping.end(), c.following});
            EXPECT_DOUBLE_EQ(after.top(), opening.top());
            EXPECT_NEAR(after.left(), closing.right(), 0.5);
        }
        // The pill unfolds it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ellipsis.center().toPoint());
        EXPECT_FALSE(pairStartingWith(QLatin1String(c.opening))->folded);
    }
}

TEST_F(PMJSONTextViewTest, ErrorsAreMarkedAndPresentedAndTheEmptyTextHasNoValue)
{
    // Empty text is a state of its own: no value, but no error either, so there is nothing to
    // present.
    view->setString(QString());
    EXPECT_TRUE(view->objectValue().isNull());
    EXPECT_TRUE(view->error().isEmpty());
    EXPECT_FALSE(view->presentSyntaxError());

    // The pairs of the format detected last are still found.
    view->setString(QStringLiteral("{\n\t\"a\" : [1, 2],\n\t\"b\" : 3\n}"));
    ASSERT_EQ(view->detectedFormat(), PMJSONTextViewFormatJSON);
    // Only the comma between 1 and 2 is gone. The text no longer parses, but its brackets still
    // balance, so the object and the array are both found as pairs.
    view->setString(QStringLiteral("{\n\t\"a\" : [1 2],\n\t\"b\" : 3\n}"));
    EXPECT_TRUE(view->objectValue().isNull());
    EXPECT_FALSE(view->error().isEmpty());
    ASSERT_TRUE(view->errorRange());
    // The text is drawn in the invalid colour, the error's line from its column on a
    // coloured background.
    const std::vector<QTextLayout::FormatRange> formats = view->formatsInRange(view->errorRange()->location, 1);
    ASSERT_FALSE(formats.empty());
    // The last range is the one laid over the others, and here it must carry the background of the
    // error mark.
    EXPECT_TRUE(formats.back().format.hasProperty(QTextFormat::BackgroundBrush));
    EXPECT_EQ(view->foldableWrappedSubstrings().size(), 2u);

    // The context menu's "Show Syntax Error" shows the reader's message, on the editor's
    // window, while the text does not parse.
    QString shown;
    QWidget* shownOn = nullptr;
    // Takes the place of the real alert and records it. The handler refers to locals of this test,
    // so it has to be removed before the test ends.
    platform::setAlertHandler([&](const platform::Alert& alert) {
        shown = alert.messageText;
        shownOn = alert.window;
        return platform::AlertResponse{};
    });
    // Triggers the item if it is enabled. The pointer returned serves only as yes or no: the menu
    // is destroyed on return, so it must not be followed.
    auto showSyntaxError = [&]() -> QAction* {
        std::unique_ptr<QMenu> menu(view->menuForEvent(QPoint(5, 5)));
        for (QAction* item : menu->actions()) {
            if (item->text() == QLatin1String("Show Syntax Error")) {
                const bool enabled = item->isEnabled();
                if (enabled)
                    item->trigger();
                return enabled ? item : nullptr;
            }
        }
        ADD_FAILURE() << "no Show Syntax Error item";
        return nullptr;
    };
    EXPECT_TRUE(showSyntaxError());
    EXPECT_EQ(shown, view->error());
    EXPECT_EQ(shownOn, view->window());
    // Cleared so that an alert shown for the valid text below would be noticed.
    shown.clear();
    view->setString(QStringLiteral("{\n\t\"a\" : [1, 2]\n}"));
    EXPECT_FALSE(showSyntaxError());
    EXPECT_TRUE(shown.isEmpty());
    platform::setAlertHandler(nullptr);
}

// A validator that takes dictionaries only and adds an underline under every key.
class DictionariesOnly : public PMJSONTextViewValidator {
public:
    // Refuses a value by putting null into the result. The return value is true in both cases, so
    // a refusal shows only in the result.
    bool validateObjectValue(const platform::Value& value, PMJSONTextView*, platform::Value* result) override
    {
        *result = value.isDictionary() ? value : platform::Value();
        return true;
    }
    void didChangeObjectValueForTextView(PMJSONTextView*) override { ++changes; }
    // Adds its ranges at the end of the list and leaves those already there alone, so the
    // underline comes on top of the view's own colours. The strings may be missing as a whole,
    // which is recorded as -1 to tell it from an empty list.
    bool didApplySyntaxHighlightingToTextStorage(std::vector<QTextLayout::FormatRange>& textStorage,
                                                const std::vector<PMSubstring>* quoted, PMJSONTextView*) override
    {
        quotedCount = quoted ? int(quoted->size()) : -1;
        if (quoted) {
            for (const PMSubstring& s : *quoted) {
                if (!s.key)
                    continue;
                QTextLayout::FormatRange range;
                range.start = int(s.range.location);
                range.length = int(s.range.length);
                range.format.setFontUnderline(true);
                textStorage.push_back(range);
            }
        }
        return true;
    }
    int changes = 0;
    int quotedCount = 0;
};

TEST_F(PMJSONTextViewTest, TheValidatorDecidesWhatIsValidAndMayAddFormats)
{
    DictionariesOnly validator;
    view->setValidator(&validator);
    view->setString(QStringLiteral("{\n\t\"a\" : \"b\"\n}"));
    EXPECT_TRUE(view->validatedObjectValue().isDictionary());
    // Both quoted strings are passed on, the key "a" and the value "b". Only the key gets the
    // underline.
    EXPECT_EQ(validator.quotedCount, 2);
    // Position 3 is the opening quote of the key: the brace is 0, the line break 1 and the tab 2.
    const std::vector<QTextLayout::FormatRange> key = view->formatsInRange(3, 1);
    ASSERT_FALSE(key.empty());
    EXPECT_TRUE(key.back().format.fontUnderline());
    // The first range is the view's own key colour and the last one the validator's underline, so
    // neither has displaced the other.
    EXPECT_EQ(key.front().format.foreground().color(), view->keyColorInDarkMode(false));

    // An array parses but is refused: the text is drawn as invalid.
    view->moveCursor(QTextCursor::End);
    view->selectAll();
    QTest::keyClicks(view.get(), QStringLiteral("[1]"));
    EXPECT_GE(validator.changes, 3);
    // The two values part here: objectValue is what the text parses to, validatedObjectValue what
    // the validator let through.
    EXPECT_FALSE(view->objectValue().isNull());
    EXPECT_TRUE(view->validatedObjectValue().isNull());
    EXPECT_EQ(view->palette().color(QPalette::Text), PMJSONTextView::invalidCodeColorInDarkMode(false));
    // The invalid colour is set as the base text colour, so no range is needed, and the usual
    // syntax colours must be gone.
    EXPECT_TRUE(view->formatsInRange(0, 3).empty()); // all in the base colour
    // The validator is a local variable while the view belongs to the fixture and outlives it, so
    // it has to be detached first.
    view->setValidator(nullptr);
}

// Random edits, folds, format changes, undos and repaints in any order leave the view
// consistent: every pair lies inside the text, and the gutter exists exactly when
// something can fold.
TEST_F(PMJSONTextViewTest, RandomEditingKeepsTheViewConsistent)
{
    // One text of each kind: full XML, JSON shorthand, XML shorthand with data and an empty array,
    // plain indented lines, and broken JSON with a brace inside a string and stray closing
    // brackets.
    const QStringList texts = {
        *PMLSONSerialization::XMLStringWithObject(nested(), false),
        *PMLSONSerialization::JSONStringWithObject(nested(), true, true),
        QStringLiteral("<key>d</key>\n<data>\n\tAAEC\n</data>\n<key>e</key>\n<dict>\n\t<key>f</key>\n\t<array/>\n</dict>"),
        QStringLiteral("Heading\n\tbody\n\t\tdeeper\nOther\n\tmore"),
        QStringLiteral("{ \"a\" : [1, {\"b\" : \"}\"}], } ] {"),
    };
    // Mostly characters that open, close, quote or escape something, so that a single insertion
    // often changes the pairs.
    const QString typed = QStringLiteral("<>/{}[]\"\\\n\ta1:,");
    // The fixed seed gives the same sequence of numbers on each run, and the step printed on
    // failure tells how far it got.
    std::mt19937 random(46);
    QMenu menu;
    for (int step = 0; step < 400; ++step) {
        switch (random() % 10) {
        case 0: view->setString(texts[qsizetype(random() % texts.size())]); break;
        case 1:
        case 2: {
            QTextCursor cursor = view->textCursor();
            // The count includes the final paragraph mark, so it is at least 1 even for an empty
            // text, and the remainder reaches from 0 up to the very end.
            cursor.setPosition(int(random() % qsizetype(view->document()->characterCount())));
            cursor.insertText(QString(typed.at(qsizetype(random() % typed.size()))));
            break;
        }
        case 3: view->foldAll(); break;
        case 4: view->unfoldAll(); break;
        case 5: {
            const auto& pairs = view->foldableWrappedSubstrings();
            // Without this check the remainder below would divide by zero when nothing can be
            // folded.
            if (!pairs.empty())
                view->toggleFoldingOfWrappedSubstring(pairs[random() % pairs.size()].get());
            break;
        }
        case 6: {
            const QList<QAction*> items = view->formatMenuItems(&menu);
            if (!items.isEmpty() && !items[qsizetype(random() % items.size())]->isSeparator())
                items[qsizetype(random() % items.size())]->trigger();
            break;
        }
        case 7: view->undo(); break;
        // Turns the gutter off about one time in four, so most steps run with folding available.
        case 8: view->setShowsGutter(random() % 4 != 0); break;
        case 9: view->restoreDefaultFolding(); break;
        }
        view->viewport()->repaint();
        const qsizetype size = view->toPlainText().size();
        for (const PMWrappedSubstringPtr& pair : view->foldableWrappedSubstrings())
            ASSERT_LE(pair->wrappingRange.end(), size) << step;
        // Holds in both directions. With the gutter turned off there is no gutter view, so the
        // list of pairs must be empty too, even for a text full of brackets.
        ASSERT_EQ(view->gutterView() != nullptr, !view->foldableWrappedSubstrings().empty()) << step;
        // The layers are not looked at; building them after each step is itself the test.
        if (view->gutterView())
            view->gutterView()->pillLayers();
    }
    view->setShowsGutter(true);
}

TEST_F(PMJSONTextViewTest, ALargeTextPassesAfterTypingOffTheMainThread)
{
    platform::ArrayPtr rows = platform::Array::make();
    for (int k = 0; k < 4000; ++k)
        rows->append(platform::Value(platform::Dictionary::make({{QStringLiteral("name"), QStringLiteral("row %1").arg(k)}, {QStringLiteral("n"), k}})));
    view->setString(*PMLSONSerialization::XMLStringWithObject(platform::Value(rows), false));
    // Guards the test itself: a text below this size would not take the deferred path that the
    // rest is about.
    ASSERT_GT(view->document()->characterCount(), PMJSONTextView::kDeferredPassSize);
    const size_t pairs = view->foldableWrappedSubstrings().size();
    // One pair for each of the 4000 dictionaries and one for the array around them.
    EXPECT_EQ(pairs, 4001u);

    // Set up before typing, so that the signal cannot be missed.
    QSignalSpy passes(view.get(), &PMJSONTextView::passFinished);
    view->moveCursor(QTextCursor::End);
    QTest::keyClicks(view.get(), QStringLiteral("oops"));
    // Typing returns while the pass is still outstanding. The results are read only after the
    // signal has arrived.
    EXPECT_TRUE(view->isParsing());
    ASSERT_TRUE(passes.wait(20000));
    EXPECT_FALSE(view->isParsing());
    EXPECT_FALSE(view->error().isEmpty());
    // The typed word behind the end breaks the parse but touches no pair, so all 4001 are still
    // found.
    EXPECT_EQ(view->foldableWrappedSubstrings().size(), pairs);
}

} // namespace
