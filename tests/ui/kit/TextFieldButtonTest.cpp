/*
 * Tests text fields that carry a small button behind their text, and the link and label fields
 * related to them. The button's place is worked out from the text, so the tests set a value first
 * and then ask for the button frame before aiming the mouse. Actions end up in the window's record
 * and opened addresses in OpenedURLs, which stands between the tests and the desktop. Path display
 * tests also use the user defaults, where the chosen mode is kept.
 */
#include "ControlsSupport.h"

#include "platform/Alert.h"
#include "platform/FileManager.h"
#include "platform/UserDefaults.h"
#include "ui/kit/PMActionButtonTextField.h"

#include <QtCore/QDir>
#include <QtTest/QTest>

namespace {

// Answers both actions that the fields send, so a click can be checked by counting what was
// performed.
struct StatusWindow : ActionWindow {
    PMActionButtonTextField* field = new PMActionButtonTextField(this);
    StatusWindow()
    {
        answers = {QStringLiteral("showDownloads"), QStringLiteral("updateStatusFields")};
        field->setGeometry(10, 10, 300, 20);
        QFont font = field->font();
        font.setPointSizeF(13); // the regular button images
        field->setFont(font);
    }
    // Worked out anew on each call and in the field's own coordinates. Call it after setting the
    // text, because the button moves with it.
    QPointF buttonCentre() { return field->actionButtonTextFieldCell()->actionButtonFrameForCellFrame(field->rect()).center(); }
};

// Catches the URLs the desktop would be asked to open, and keeps the bus away.
struct OpenedURLs {
    QList<QUrl> urls;
    // Both hooks apply to the whole process. The opener keeps a pointer to this object, so the
    // object must live as long as anything may open a URL.
    OpenedURLs()
    {
        // With a bus that cannot be reached there is no file manager to ask, and revealing a file
        // falls back on opening its folder.
        platform::setFileManagerBusForTesting(QStringLiteral("pellis-no-such-bus"));
        platform::setURLOpenerForTesting([this](const QUrl& url) {
            urls.append(url);
            return true;
        });
    }
    ~OpenedURLs()
    {
        // Removes the hook before the list it writes to is destroyed.
        platform::setURLOpenerForTesting({});
        platform::setFileManagerBusForTesting(QString());
    }
};

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    int* count;
    // The count belongs to the caller, who can set it back to zero between steps. Qt drops the
    // filter by itself when this object is destroyed.
    PaintCounter(QWidget* widget, int* count) : count(count) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++*count;
        // Returning false passes the event on, so the widget still paints and is only observed.
        return false;
    }
};

} // namespace

TEST(ActionButtonTextField, TheButtonFollowsTheTextAndActsOnlyOnARelease)
{
    StatusWindow window;
    PMActionButtonTextField* field = window.field;
    field->setStringValue(QStringLiteral("3 downloads"), QStringLiteral("showDownloads"), nullptr, QStringLiteral("Show Downloads"),
                          field->rightPointingArrowActionButtonImage(), true);
    window.showActive();
    PMActionButtonTextFieldCell* cell = field->actionButtonTextFieldCell();
    const QRectF shortButton = cell->actionButtonFrameForCellFrame(field->rect());
    EXPECT_EQ(shortButton.size(), QSizeF(14, 15));
    field->setStringValue(QStringLiteral("12 downloads and 3 conversions"), QStringLiteral("showDownloads"), nullptr,
                          QStringLiteral("Show Downloads"), field->rightPointingArrowActionButtonImage(), true);
    const QRectF longButton = cell->actionButtonFrameForCellFrame(field->rect());
    // The field keeps its frame, so the longer text alone moves the button.
    EXPECT_GT(longButton.x(), shortButton.x() + 50); // the button sits after the text
    double padding = 0;
    const QRectF text = cell->textFrameForCellFrame(field->rect(), &padding);
    // The gap is 4 less the padding already inside the text frame, and the whole offset is rounded
    // to a full pixel. A text 150 wide with a padding of 2 puts the button 152 from the text's
    // left edge.
    EXPECT_EQ(longButton.x(), text.x() + std::round(text.width() + 4 - padding));
    // The sensitive area is 3 larger on each side than the button, so a 14 by 15 button reacts
    // within 20 by 21.
    EXPECT_EQ(field->trackingArea(), longButton.adjusted(-3, -3, 3, 3));
    EXPECT_TRUE(field->toolTip().isEmpty()); // the tip belongs to the button
    EXPECT_EQ(field->stringForToolTip(), QStringLiteral("Show Downloads"));

    // The pointer over the button lights it up; leaving ends that.
    const QPoint button = window.buttonCentre().toPoint();
    QTest::mouseMove(field, button);
    EXPECT_TRUE(cell->hovered());
    QTest::mouseMove(field, {2, 2});
    EXPECT_FALSE(cell->hovered());

    // Pressed on the button, dragged out and released outside: nothing.
    sendMouse(field, QEvent::MouseButtonPress, button);
    EXPECT_TRUE(cell->clicked());
    // Leaving with the mouse held only removes the pressed look. The press itself goes on, which
    // is why coming back can still lead to the action.
    sendMouse(field, QEvent::MouseMove, {2, 2});
    EXPECT_FALSE(cell->clicked());
    sendMouse(field, QEvent::MouseButtonRelease, {2, 2});
    EXPECT_EQ(window.count(QStringLiteral("showDownloads")), 0);
    // Dragged back in before the release: the action.
    sendMouse(field, QEvent::MouseButtonPress, button);
    sendMouse(field, QEvent::MouseMove, {2, 2});
    sendMouse(field, QEvent::MouseMove, button);
    sendMouse(field, QEvent::MouseButtonRelease, button);
    EXPECT_EQ(window.count(QStringLiteral("showDownloads")), 1);
    EXPECT_EQ(window.performed.last().second, field);
    EXPECT_FALSE(cell->clicked());
    // A click on the text does nothing, unless the click area is extended.
    QTest::mouseClick(field, Qt::LeftButton, {}, {8, 10});
    EXPECT_EQ(window.count(QStringLiteral("showDownloads")), 1);
    field->setExtendsActionButtonClickArea(true);
    // The area is worked out again after the switch, and the same point that did nothing before
    // now counts as the button.
    field->updateTrackingAreaForWindow(&window);
    QTest::mouseClick(field, Qt::LeftButton, {}, {8, 10});
    EXPECT_EQ(window.count(QStringLiteral("showDownloads")), 2);
}

TEST(ActionButtonTextField, WithoutAnImageThereIsNoClickAreaAndAModalWindowKeepsItDark)
{
    StatusWindow window;
    // The action is set and only the picture is missing, so it is the picture that decides whether
    // there is anything to click.
    window.field->setStringValue(QStringLiteral("Nothing"), QStringLiteral("showDownloads"), nullptr, QString(), QImage(), true);
    window.showActive();
    EXPECT_TRUE(window.field->trackingArea().isEmpty());
    QTest::mouseClick(window.field, Qt::LeftButton, {}, {8, 10});
    EXPECT_EQ(window.count(QStringLiteral("showDownloads")), 0);

    // Now there is a button that would light up, so only the sheet can keep it dark.
    window.field->setStringValue(QStringLiteral("Now"), QStringLiteral("showDownloads"), nullptr, QString(),
                                 window.field->addActionButtonImage(), true);
    QWidget sheet(&window, Qt::Dialog);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    // The sheet has to be the active modal widget before the pointer moves, or the hover would be
    // tested against an unblocked window.
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::activeModalWidget() == &sheet; }));
    QTest::mouseMove(window.field, window.buttonCentre().toPoint());
    EXPECT_FALSE(window.field->actionButtonTextFieldCell()->hovered());
}

// A status worked out again and set unchanged (as background results come in) paints
// nothing and keeps the pointer's hover; any change of text, action, tip or picture paints.
TEST(ActionButtonTextField, AValueSetAgainUnchangedPaintsNothingAndKeepsTheHover)
{
    StatusWindow window;
    PMActionButtonTextField* field = window.field;
    int paints = 0;
    PaintCounter counter(field, &paints);
    // Passes the same target and last argument each time, so two calls differ only in the four
    // values given.
    auto set = [&](const QString& text, const QString& action, const QString& tip, const QImage& image) {
        field->setStringValue(text, action, nullptr, tip, image, true);
    };
    const QString text = QStringLiteral("3 downloads");
    const QString action = QStringLiteral("showDownloads");
    const QString tip = QStringLiteral("Show Downloads");
    set(text, action, tip, field->rightPointingArrowActionButtonImage());
    window.showActive();
    // Waits for the first paint of the new window, which has nothing to do with setting values.
    ASSERT_TRUE(testsupport::waitUntil([&] { return paints > 0; }));
    QTest::mouseMove(field, window.buttonCentre().toPoint());
    ASSERT_TRUE(testsupport::waitUntil([&] { return field->actionButtonTextFieldCell()->hovered(); }));

    // Each row departs from the base value in exactly one respect, so a failure names the
    // comparison that missed a change.
    const struct {
        const char* change;
        QString text, action, tip;
        QImage image;
    } rows[] = {
        {"text", QStringLiteral("4 downloads"), action, tip, field->rightPointingArrowActionButtonImage()},
        {"action", text, QStringLiteral("updateStatusFields"), tip, field->rightPointingArrowActionButtonImage()},
        {"tip", text, action, QStringLiteral("Downloads"), field->rightPointingArrowActionButtonImage()},
        {"picture", text, action, tip, field->downPointingArrowActionButtonImage()},
        {"no picture", text, action, tip, QImage()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        set(text, action, tip, field->rightPointingArrowActionButtonImage());
        ASSERT_TRUE(testsupport::waitUntil([&] { return field->text() == text; }));
        // Returning to the base value after the previous row causes a paint of its own. It must be
        // delivered before the counter is cleared, or it would be counted against the unchanged
        // value.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        paints = 0;
        // The same value, its picture drawn anew.
        set(text, action, tip, field->rightPointingArrowActionButtonImage());
        // Repaints are queued, so the queue is emptied before looking. Otherwise a count of 0
        // could just mean that the paint was still pending.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(paints, 0);
        set(row.text, row.action, row.tip, row.image);
        EXPECT_TRUE(testsupport::waitUntil([&] { return paints > 0; }));
    }
    // The hover stays through values set again while the button keeps its place.
    set(text, action, tip, field->rightPointingArrowActionButtonImage());
    // The last row took the button away, so the pointer leaves and comes back to set the hover
    // afresh.
    QTest::mouseMove(field, {2, 2});
    QTest::mouseMove(field, window.buttonCentre().toPoint());
    ASSERT_TRUE(testsupport::waitUntil([&] { return field->actionButtonTextFieldCell()->hovered(); }));
    set(text, action, tip, field->rightPointingArrowActionButtonImage());
    // Checked without processing events in between, so setting the equal value does not drop the
    // hover even for a moment.
    EXPECT_TRUE(field->actionButtonTextFieldCell()->hovered());
}

TEST(ActionButtonTextField, CentredTextSitsOnTheWindowsCentreLineWhenThereIsRoom)
{
    QWidget window;
    window.resize(1000, 100);
    PMActionButtonTextField field(&window);
    field.setAlignment(Qt::AlignHCenter);
    field.setCenteredInWindow(true);
    field.setGeometry(100, 10, 700, 20); // centred on the field: around 450, the window: 500
    field.setStringValue(QStringLiteral("Centre"));
    const QRectF text = field.actionButtonTextFieldCell()->textFrameForCellFrame(field.rect());
    // The text frame is in field coordinates. Adding the field's x gives window coordinates, where
    // the centre line is at 500.
    EXPECT_NEAR(text.center().x() + field.x(), 500, 1);
    field.setGeometry(500, 10, 400, 20); // the window's centre would be too near the field's end
    const QRectF inField = field.actionButtonTextFieldCell()->textFrameForCellFrame(field.rect());
    // The window's centre line now falls on the field's left edge, where half of a centred text
    // would be cut off. The text is centred in the field instead, at half of 400.
    EXPECT_NEAR(inField.center().x(), 200, 1);
}

TEST(LinkTextField, OnlyTheFiveSchemesAndAbsolutePathsAreLinks)
{
    // The link is a QVariant because callers may pass a string, a URL or something else. The
    // outcome depends on its type as well as its text.
    struct Case {
        QVariant link;
        QString expected; // empty: no link
    };
    const Case cases[] = {
        {QStringLiteral("https://example.com/a?b=c"), QStringLiteral("https://example.com/a?b=c")},
        {QStringLiteral("http://example.com/"), QStringLiteral("http://example.com/")},
        {QStringLiteral("ftp://files.example.com/pub"), QStringLiteral("ftp://files.example.com/pub")},
        {QStringLiteral("ftps://files.example.com/pub"), QStringLiteral("ftps://files.example.com/pub")},
        {QStringLiteral("mailto:someone@example.com"), QStringLiteral("mailto:someone@example.com")},
        {QStringLiteral("/Movies/A Film (2001).mkv"), QStringLiteral("file:///Movies/A Film (2001).mkv")},
        {QStringLiteral("Movies"), QString()},            // a bare word is text
        {QStringLiteral("Movies/a.mkv"), QString()},      // so is a relative path
        {QStringLiteral("javascript:alert(1)"), QString()},
        {QVariant(42), QString()},                        // not a string or URL
        {QVariant(), QString()},
        {QUrl(QStringLiteral("https://example.com/x")), QStringLiteral("https://example.com/x")},
        {QUrl(QStringLiteral("smb://server/share")), QString()},
        {QUrl::fromLocalFile(QStringLiteral("/tmp/x.mov")), QStringLiteral("file:///tmp/x.mov")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toString().toStdString());
        // A new field for each case, so that a link from the case before cannot remain.
        PMLinkTextField field;
        field.setStringValue(QStringLiteral("Shown"), c.link);
        // An empty URL turns into an empty string, which matches the cases without a link.
        // toString() also shows an encoded space as a plain one, so the film's path compares as
        // written.
        EXPECT_EQ(field.linkURL().toString(), c.expected);
        // Picture and action come and go together with the link, so a refused link leaves neither
        // a button nor anything to send.
        EXPECT_EQ(field.actionButtonImage().isNull(), c.expected.isEmpty());
        EXPECT_EQ(field.action().isEmpty(), c.expected.isEmpty());
        EXPECT_EQ(field.text(), QStringLiteral("Shown"));
    }
}

TEST(LinkTextField, WebLinksOpenAndFilesAreOnlyRevealed)
{
    OpenedURLs opened;
    ActionWindow window;
    auto* field = new PMLinkTextField(&window);
    field->setGeometry(10, 10, 300, 20);
    window.showActive();
    field->setStringValue(QStringLiteral("Home page"), QStringLiteral("https://example.com/"));
    // Taken after the value is set, since the button's place depends on the text and on there
    // being a link.
    const QPoint button = field->actionButtonTextFieldCell()->actionButtonFrameForCellFrame(field->rect()).center().toPoint();
    QTest::mouseClick(field, Qt::LeftButton, {}, button);
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/"))});

    // A file that exists is shown in its folder (here, without a file manager, the folder
    // opens); the file itself is never opened.
    const QString folder = testsupport::makeTempDir(QStringLiteral("links"));
    // A desktop entry is a file that a desktop may run when it is opened, so it shows clearly why
    // a local link leads to the folder only.
    const QString script = folder + QStringLiteral("/run me.desktop");
    testsupport::writeFile(script, "[Desktop Entry]\nExec=false\n");
    opened.urls.clear();
    field->setStringValue(QStringLiteral("run me"), script);
    // Called directly and without a sender, so this part depends on no mouse position.
    field->goToLinkURL(nullptr);
    // The whole list is compared, so a second request for the file itself would fail here too.
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(folder)});

    // A file that is gone: its nearest folder still there; nothing is opened.
    opened.urls.clear();
    testsupport::LogCapture log;
    // The beep counter runs on for the whole process, so the checks below compare with this
    // starting value.
    const int beeps = platform::beepCount();
    // Two folders of this path are missing as well. The search goes up past "deeper" and "gone" to
    // the first folder that exists.
    field->setStringValue(QStringLiteral("gone"), folder + QStringLiteral("/gone/deeper/file.mkv"));
    field->goToLinkURL(nullptr);
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
    EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("[PMLinkTextField] cannot reveal <")));
    // A file that cannot be revealed is logged but makes no sound. The beep is kept for a field
    // with no link at all.
    EXPECT_EQ(platform::beepCount(), beeps);

    // No link at all: a log line and a beep.
    field->setStringValue(QStringLiteral("plain"));
    field->goToLinkURL(nullptr);
    EXPECT_EQ(platform::beepCount(), beeps + 1);
    EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("[PMLinkTextField] cannot open <")));
}

TEST(LinkTextField, AClickOnThePathTextSwitchesTheDisplayModeWhenAllowed)
{
    OpenedURLs opened;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setInteger(0, QStringLiteral("Path Link Display Mode"));
    StatusWindow window;
    auto* field = new PMLinkTextField(&window);
    field->setGeometry(10, 40, 300, 20);
    field->setStringValue(QStringLiteral("/Movies/a.mkv"), QStringLiteral("/Movies/a.mkv"));
    window.showActive();
    // The point lies on the path text and not on the button, which would follow the link instead.
    const auto clickText = [&] { QTest::mouseClick(field, Qt::LeftButton, {}, {6, 10}); };

    clickText(); // no delegate, no setting: nothing
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Path Link Display Mode")), 0);
    field->setDelegate(&window);
    clickText();
    // A delegate alone is not enough: the setting that permits switching must be on as well.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Path Link Display Mode")), 0);
    defaults.setBool(true, QStringLiteral("Path Link Display Mode Can Be Toggled"));
    EXPECT_TRUE(field->canChangePathLinkDisplayMode());
    clickText();
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Path Link Display Mode")), 1);
    // The switch also sends an action, so that other fields showing paths can follow the new mode.
    // The two clicks before it sent none.
    EXPECT_EQ(window.count(QStringLiteral("updateStatusFields")), 1);
    // The modes alternate between 0 and 1, so a second click returns to the first.
    clickText();
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Path Link Display Mode")), 0);
    // Any drag cancels it.
    sendMouse(field, QEvent::MouseButtonPress, {6, 10});
    // Three pixels are enough to cancel, although the release is still on the text.
    sendMouse(field, QEvent::MouseMove, {9, 10});
    sendMouse(field, QEvent::MouseButtonRelease, {9, 10});
    // A click that counted would have made this 1.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Path Link Display Mode")), 0);
    // The field holds a link to a file all along, yet none of the clicks on its text followed it.
    EXPECT_TRUE(opened.urls.isEmpty());
    defaults.removeObjectForKey(QStringLiteral("Path Link Display Mode Can Be Toggled"));
}

TEST(ClickButtonTextField, ItsLabelGreysOutWithTheButtonAndThenIgnoresClicks)
{
    QWidget window;
    PMClickButtonTextFieldButton box(&window);
    PMClickButtonTextField label(QStringLiteral("Loop"), &window);
    label.setClickButton(&box);
    // The two are linked in both directions: the label needs the box to pass its clicks on, and
    // the box needs the label to grey it out.
    box.setTextField(&label);
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_TRUE(box.isChecked());
    // Noted while the box is enabled, to compare with the greyed colour and later with the
    // restored one.
    const QColor active = label.palette().color(QPalette::WindowText);
    box.setEnabled(false);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
    EXPECT_NE(label.palette().color(QPalette::WindowText), active);
    QTest::mouseClick(&label, Qt::LeftButton);
    // The box is still ticked from the first click. Had the second one got through, it would have
    // been unticked.
    EXPECT_TRUE(box.isChecked());
    box.setEnabled(true);
    // Enabling the box brings back the very colour noted before, so the greying leaves no trace in
    // the label's palette.
    EXPECT_EQ(label.palette().color(QPalette::WindowText), active);
}
