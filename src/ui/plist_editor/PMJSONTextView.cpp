/*
 * Runs a plain-text editor for property lists written as XML or JSON: it reads its text as a
 * value, colours it, folds its bracket and tag pairs and converts between formats. An edit first
 * shifts the fold marks, then drops the cached value and raises the revision number; a small text
 * is passed at once, a large one on a worker thread after a pause in typing. Both routes end in
 * runPass(), which lays down colours, then folding, then paragraph spacing, and the folding
 * formats rely on that order. Each pass makes new pair objects, so raw pointers to pairs hold only
 * until the next pass, while the fold marks carry the folds over. The m_applying flag tells the
 * editor's own changes to the document from the user's.
 */
#include "ui/plist_editor/PMJSONTextView.h"

#include "foundation/PMLog.h"
#include "platform/ResponderChain.h"
#include "platform/Alert.h"
#include "platform/Appearance.h"
#include "platform/PropertyList.h"
#include "platform/ThreadSanitizer.h"
#include "platform/UserDefaults.h"
#include "ui/kit/PMAppearance.h"
#include "ui/plist_editor/PMJSONGutterView.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QMimeData>
#include <QtGui/QFontDatabase>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <array>
#include <cmath>
#include <mutex>

namespace {

// Only the first three keys get a fallback in registerDefaults(). Code that reads the others has
// to cope with nothing stored: fontSize() takes 12 for a size that is not positive, and font()
// takes the system's fixed font for an empty or unknown name.
const QString kShowsGutter = QStringLiteral("PMJSONTextViewShowsGutter");
const QString kGutterAutoFoldsData = QStringLiteral("PMJSONTextViewGutterAutoFoldsData");
const QString kIndentationPriority = QStringLiteral("PMJSONTextViewIndentationPriority");
const QString kPrefersJSON = QStringLiteral("PMJSONTextViewPrefersJSON");
const QString kPrefersShorthand = QStringLiteral("PMJSONTextViewPrefersShorthand");
const QString kTightLayout = QStringLiteral("PMJSONTextViewTightLayout");
const QString kFontSize = QStringLiteral("PMJSONTextViewFontSize");
const QString kFontName = QStringLiteral("PMJSONTextViewFontName");

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// Class-wide values: the editor font, the gutter width and pill inset, the fold ellipsis.
struct ClassValues {
    // Built at the first call of font() and emptied whenever the size or the name is set, so the
    // next call builds it anew from the stored settings.
    std::optional<QFont> font;
    // These two follow from the font size through gutterMetricsForFontSize(). The starting values
    // are those of size 12: 0.8 * 12 rounds to 10, and a tenth of that is 1.
    int gutterWidth = 10;
    int pillInset = 1;
    // Twice the font size, so 24 at size 12. applyFolding() works it out again in each pass that
    // leaves a pair folded, before the spacing for the pills is laid out.
    int ellipsisWidth = 24;
};
// One set of values for every editor in the process, made at first use. Nothing locks them, so
// they belong to the main thread; what the worker needs is copied into its job instead.
ClassValues& classValues()
{
    static ClassValues values;
    return values;
}

// Marks the formats the folding lays over a line, so that they are told apart from colours.
constexpr int kFoldingFormatProperty = QTextFormat::UserProperty + 1;

// applyColors() keeps one byte for each character: the role in the low four bits, emphasis and
// error as flags above them. A Value (2) on the error background is 0x42. Neighbouring characters
// with equal bytes make one run, so whatever changes the look of a character has to be part of
// this byte.
constexpr std::uint8_t kEmphasisBit = 0x80;
constexpr std::uint8_t kErrorBit = 0x40;
constexpr std::uint8_t kRoleMask = 0x0F;

// Both JSON formats map to 2, so a paste from one to the other can go in as it stands. The other
// formats are compared by their own number.
bool sameFamily(PMJSONTextViewFormat a, PMJSONTextViewFormat b)
{
    auto family = [](PMJSONTextViewFormat f) { return f == PMJSONTextViewFormatJSON || f == PMJSONTextViewFormatJSONShorthand ? 2 : int(f); };
    return family(a) == family(b);
}

// What the pass needs to know besides the text.
struct PassFacts {
    // The reader's own answer, null when the text did not parse. Kept apart from the validated
    // value because markup mode depends on the two being different.
    platform::Value objectValue;
    platform::Value validatedObjectValue;
    // The format of the last text that parsed, which stays in place while the text has an error;
    // in a lenient editor an error turns it into none.
    PMJSONTextViewFormat detectedFormat = PMJSONTextViewFormatNone;
    QString error;
    bool lenient = false;
    bool showsGutter = true;
    bool autoFoldsData = true;
    int indentationPriority = 3;
    // The prefix recorded by an earlier pass over a text that parsed. Empty until a pass has
    // reported one.
    std::optional<QString> prefix;
};

// Both the immediate and the deferred pass build their input here, so that runPass() can compare
// the two field by field and tell whether a result from the worker still holds.
PMJSONSyntaxInput makeSyntaxInput(const QString& text, const PassFacts& facts)
{
    PMJSONSyntaxInput input;
    input.text = text;
    input.format = facts.detectedFormat;
    input.colored = !facts.validatedObjectValue.isNull();
    // The reader gave nothing, yet there is a validated value: this happens only when a validator
    // supplied one. The deferred pass takes both values as equal, so it never sets this flag and
    // runPass() finds out afterwards.
    input.markupMode = input.colored && facts.lenient && facts.objectValue.isNull() && text.contains(QLatin1String("</"));
    input.showsGutter = facts.showsGutter;
    input.autoFoldsData = facts.autoFoldsData;
    input.indentationPriority = facts.indentationPriority;
    // Only a text that was read without an error, in a known format and as more than a bare string
    // may supply the remembered prefix.
    input.recordPrefix = facts.detectedFormat != PMJSONTextViewFormatNone && facts.error.isEmpty() && !facts.objectValue.isString();
    input.errorDescription = facts.error;
    // A strict editor marks the place of any error. A lenient one does so only when the text
    // begins like the last one that gave a prefix, so free text that was not meant as a property
    // list gets no error background.
    input.markErrorPosition = !facts.lenient || (facts.prefix && text.startsWith(*facts.prefix));
    return input;
}

} // namespace

// The editor's paragraphs: Qt's plain-text layout sets every line of a paragraph at the
// margin, one under the other. This one adds the line and paragraph spacing below each
// line and paragraph, and starts a paragraph's wrapped lines at its head indent.
class PMJSONDocumentLayout final : public QPlainTextDocumentLayout {
public:
    // With all four at 0 blockBoundingRect() hands back Qt's own rectangle and leaves the lines
    // where Qt put them.
    struct Metrics {
        double lineSpacing = 0;
        double paragraphSpacing = 0;
        double headIndent = 0;   // of every wrapped line
        double levelIndent = 0;  // when not 0: a line of n leading tabs (n > 0) wraps to (n + 0.5) of these
        bool operator==(const Metrics&) const = default;
    };

    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    // updateParagraphLayout() calls this in every pass, mostly with unchanged metrics; the
    // comparison saves laying out the whole document again each time.
    void setMetrics(const Metrics& metrics)
    {
        if (metrics == m_metrics)
            return;
        m_metrics = metrics;
        requestUpdate();
        // This makes the document report a change with as many characters removed as added. The
        // caller therefore sets m_applying, or the report would count as an edit and start another
        // pass.
        document()->markContentsDirty(0, document()->characterCount());
    }

    // Counts the leading tabs and puts wrapped lines half a level deeper than the text: with a
    // level of 32, a line with two tabs wraps to 2.5 * 32 = 80. Leading spaces do not count, and a
    // line without a tab takes the general head indent.
    double headIndentOf(const QTextBlock& block) const
    {
        if (m_metrics.levelIndent > 0) {
            const QString text = block.text();
            qsizetype tabs = 0;
            while (tabs < text.size() && text.at(tabs) == QLatin1Char('\t'))
                ++tabs;
            if (tabs > 0)
                return (double(tabs) + 0.5) * m_metrics.levelIndent;
        }
        return m_metrics.headIndent;
    }

    // Qt asks for this rectangle when it places, paints and scrolls blocks, so it is also the
    // point where the spacing is put in. The base class first lays the block out in its own way;
    // the lines are then moved if needed and the height is counted again with the extra spacing.
    QRectF blockBoundingRect(const QTextBlock& block) const override
    {
        const QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block); // lays the block out when it must
        const bool plain = m_metrics.lineSpacing == 0 && m_metrics.paragraphSpacing == 0 && m_metrics.headIndent == 0 && m_metrics.levelIndent == 0;
        QTextLayout* layout = block.layout();
        if (plain || !block.isVisible() || !layout || layout->lineCount() == 0)
            return rect;
        const double margin = document()->documentMargin();
        const double indent = headIndentOf(block);
        if (layout->lineCount() > 1) {
            const QTextLine first = layout->lineAt(0);
            const QTextLine second = layout->lineAt(1);
            // The second line serves as the probe for all wrapped lines: after Qt's own layout it
            // sits at the margin, directly below the first. When it is found where relayout() puts
            // it, the block has been done already and is left alone.
            if (second.x() != margin + indent || second.y() != first.y() + advanceOf(first))
                relayout(block, first.width(), indent);
        }
        const QTextLine last = layout->lineAt(layout->lineCount() - 1);
        // The lines start at 0 within the block, so the top of the last one plus its advance is
        // the full height. The last block of the document also carries the bottom margin, as it
        // does in Qt's own layout.
        double height = last.y() + advanceOf(last) + m_metrics.paragraphSpacing;
        if (!block.next().isValid())
            height += margin;
        return QRectF(rect.x(), rect.y(), rect.width(), height);
    }

private:
    // Positive leading is already part of the height, as relayout() has it included. Negative
    // leading is added here, rounded up, and pulls the next line closer: -1.4 counts as -1.
    double advanceOf(const QTextLine& line) const
    {
        return line.height() + (line.leading() < 0 ? std::ceil(line.leading()) : 0) + m_metrics.lineSpacing;
    }

    // Breaks the paragraph into lines again, because a line that starts further right has less
    // room and may break elsewhere. It must place lines by the same advanceOf() that
    // blockBoundingRect() checks with.
    void relayout(const QTextBlock& block, double width, double indent) const
    {
        QTextLayout* layout = block.layout();
        const double margin = document()->documentMargin();
        double y = 0;
        layout->beginLayout();
        for (int n = 0;; ++n) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            line.setLeadingIncluded(true);
            // The first line starts at the margin and has the full width. The others are indented
            // by at most half of it, so that deep levels keep room for text: at a width of 300 an
            // indent of 336 becomes 150.
            const double x = n == 0 ? 0 : std::min(indent, 0.5 * width);
            line.setLineWidth(width - x);
            line.setPosition(QPointF(margin + x, y));
            y += advanceOf(line);
        }
        layout->endLayout();
        // The scroll bar of the plain text edit counts lines, not pixels, so the block has to know
        // its new number of lines. The copy is needed because the parameter is const; it refers to
        // the same block.
        QTextBlock(block).setLineCount(layout->lineCount());
    }

    Metrics m_metrics;
};

// ---- validator defaults ----

PMJSONTextViewValidator::~PMJSONTextViewValidator() = default;

// False means that the validator has nothing to say, and validatedObjectValue() keeps the value
// the reader gave.
bool PMJSONTextViewValidator::validateObjectValue(const platform::Value&, PMJSONTextView*, platform::Value*)
{
    return false;
}

void PMJSONTextViewValidator::didChangeObjectValueForTextView(PMJSONTextView*) {}

// False makes applyColors() throw away whatever was put into the list of formats, so an override
// that adds some has to answer true.
bool PMJSONTextViewValidator::didApplySyntaxHighlightingToTextStorage(std::vector<QTextLayout::FormatRange>&, const std::vector<PMSubstring>*,
                                                                     PMJSONTextView*)
{
    return false;
}

// ---- the deferred pass ----

struct PMJSONTextView::PassJob {
    // The job is a snapshot taken on the main thread: the worker reads the text and the settings
    // from here and touches neither the widget nor the stored defaults.
    QString text;
    // The revision the text had when the job was made. Any later change raises the view's number,
    // and the outcome is then recognised as stale.
    quint64 revision = 0;
    PassFacts facts;
};

// What the worker hands back. The input travels along with the result, because runPass() can only
// judge the result by comparing what was assumed with what holds after the validator has been
// asked.
struct PMJSONTextView::PassOutcome {
    quint64 revision = 0;
    platform::Value objectValue;
    PMJSONTextViewFormat format = PMJSONTextViewFormatNone;
    // When false, the view keeps its detected format instead of taking the one in this outcome.
    bool parsed = false;
    QString error;
    PMJSONSyntaxInput input;
    PMJSONSyntaxResult result;
};

// Carries the selection as an XML property list next to the plain text, so that a paste into an
// editor of the other format can be converted instead of inserted literally.
const char* const PMJSONTextView::kPasteboardType = "com.tolvane.PasteboardType.NSPropertyListXMLFormat_v1_0";
// Data of this type is only a key; the value that belongs to it comes as a property list in the
// plain text of the same paste.
const char* const PMJSONTextView::kForeignKeyPasteboardType = "com.apple.xcode.plist.key";
// Posted with the sending editor as its object, by which updateGutter() recognises and skips its
// own notification.
const char* const PMJSONTextView::kUpdateGutterNotification = "com.tolvane.UpdateGutterNotification";

// ---- class operations ----

void PMJSONTextView::registerDefaults()
{
    // The constructor calls this, but so does the static serializer, which can run before there is
    // an editor. The flag makes repeated calls cheap.
    static std::once_flag once;
    std::call_once(once, [] {
        defaults().registerDefaults(platform::Dictionary::make({
            {kShowsGutter, true},
            {kGutterAutoFoldsData, true},
            {kIndentationPriority, 3},
        }));
    });
}

// Writes the value in exactly the format asked for; the answer is empty for the format none, and
// callers have to check it.
std::optional<QString> PMJSONTextView::stringWithSerializedPropertyList(const platform::Value& propertyList, PMJSONTextViewFormat format)
{
    switch (format) {
    case PMJSONTextViewFormatXML: return PMLSONSerialization::XMLStringWithObject(propertyList, false);
    case PMJSONTextViewFormatXMLShorthand: return PMLSONSerialization::XMLStringWithObject(propertyList, true);
    case PMJSONTextViewFormatJSON: return PMLSONSerialization::JSONStringWithObject(propertyList, false, false);
    case PMJSONTextViewFormatJSONShorthand: return PMLSONSerialization::JSONStringWithObject(propertyList, true, true);
    default: return std::nullopt;
    }
}

// Writes in the user's preferred format. When JSON is preferred but the value gives no JSON text,
// it falls through to XML, so a preference alone does not make the conversion fail.
std::optional<QString> PMJSONTextView::stringWithSerializedPropertyList(const platform::Value& propertyList)
{
    registerDefaults();
    const bool shorthand = defaults().boolForKey(kPrefersShorthand);
    if (defaults().boolForKey(kPrefersJSON)) {
        if (std::optional<QString> json = PMLSONSerialization::JSONStringWithObject(propertyList, shorthand, shorthand))
            return json;
    }
    return PMLSONSerialization::XMLStringWithObject(propertyList, shorthand);
}

platform::Value PMJSONTextView::objectValueFromString(const QString& string, PMJSONTextViewFormat* format)
{
    return PMLSONSerialization::objectWithString(string, format, nullptr);
}

// Limits the size on reading, not on storing: a stored 4 gives 8 and a stored 72 gives 50. The
// negated comparison also sends a value that is not a number to the fallback of 12.
double PMJSONTextView::fontSize()
{
    const double size = defaults().doubleForKey(kFontSize);
    if (!(size > 0))
        return 12;
    return std::clamp(size, 8.0, 50.0);
}

void PMJSONTextView::setClassFontSize(double size)
{
    defaults().setDouble(size, kFontSize);
    // Without this, font() would go on answering the font in the old size.
    classValues().font.reset();
}

QFont PMJSONTextView::font()
{
    ClassValues& values = classValues();
    if (!values.font) {
        const double size = fontSize();
        const QString name = defaults().stringForKey(kFontName);
        QFont f;
        // Qt quietly puts another family in place of one that is not installed, and that could be
        // a proportional one. The folding counts on characters of equal width, so an unknown name
        // leads to the system's fixed font.
        if (!name.isEmpty() && QFontDatabase::hasFamily(name))
            f = QFont(name);
        else
            f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSizeF(size);
        values.font = f;
    }
    return *values.font;
}

QIcon PMJSONTextView::formatMenuItemImageRepresentingJSON(bool json)
{
    // "{ }" for JSON; "<", a four-per-em space, "/", a four-per-em space and ">" for XML.
    const QString text = json ? QStringLiteral("{ }") : QStringLiteral("<\u2005/\u2005>");
    QFont f;
    f.setPointSizeF(11);
    f.setWeight(QFont::Medium);
    const QFontMetricsF metrics(f);
    QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    const double width = json ? size.width() : std::round(0.7 * size.width());
    // Twice the pixels together with a device pixel ratio of 2 keeps the image sharp on dense
    // screens while the painter still works in points: 20 by 14 points make 40 by 28 pixels.
    QImage image(QSize(int(std::ceil(width)) * 2, int(std::ceil(size.height())) * 2), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(f);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(0, 0, width, size.height()), Qt::AlignCenter, text);
    painter.end();
    QIcon icon(QPixmap::fromImage(image));
    icon.setIsMask(true); // a template image, tinted like the menu's text
    return icon;
}

// The gutter is 0.8 of the font size and at least 10; the inset is a tenth of that. Insets above 1
// widen the gutter so that the pill keeps its width. Size 12 gives 10 and 1. Size 24 gives 19 and
// 2, the gutter grows to 21, and the pill has 21 - 4 = 17, as many as 19 - 2.
void PMJSONTextView::gutterMetricsForFontSize(double size, int* gutterWidth, int* pillInset)
{
    int g = std::max(10, int(std::lround(0.8 * size)));
    int i = int(std::lround(0.1 * g));
    if (i >= 1)
        g += 2 * i - 2;
    else
        i = 1;
    *gutterWidth = g;
    *pillInset = i;
}

int PMJSONTextView::gutterWidth()
{
    return classValues().gutterWidth;
}

int PMJSONTextView::pillInset()
{
    return classValues().pillInset;
}

int PMJSONTextView::ellipsisWidth()
{
    return classValues().ellipsisWidth;
}

// ---- life ----

PMJSONTextView::PMJSONTextView(QWidget* parent) : QPlainTextEdit(parent)
{
    // Has to come before anything below reads a setting, or the gutter would start with no
    // registered value to go by.
    registerDefaults();
    auto* text = new QTextDocument(this);
    // The layout goes into the document before the document goes into the view, as QPlainTextEdit
    // takes only documents that have a plain-text layout.
    m_documentLayout = new PMJSONDocumentLayout(text);
    text->setDocumentLayout(m_documentLayout);
    setDocument(text);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Moves without a pressed button have to arrive too, since hovering over an ellipsis pill
    // highlights it.
    viewport()->setMouseTracking(true);
    // A single shot of 150 ms that every further edit starts over, so a large text is passed once
    // typing has paused.
    m_deferredPassTimer.setSingleShot(true);
    m_deferredPassTimer.setInterval(150);
    connect(&m_deferredPassTimer, &QTimer::timeout, this, &PMJSONTextView::startDeferredPass);
    // Within one edit the document reports contentsChange before textChanged. The fold marks are
    // thus shifted to their new places before the pass started by textDidChange() looks for them.
    connect(document(), &QTextDocument::contentsChange, this, &PMJSONTextView::contentsDidChange);
    connect(this, &QPlainTextEdit::textChanged, this, &PMJSONTextView::textDidChange);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &PMJSONTextView::updateCursorWrapperHighlightWithSelectedRanges);
    connect(this, &QPlainTextEdit::selectionChanged, this, &PMJSONTextView::updateCursorWrapperHighlightWithSelectedRanges);
    // The view asks for updates when it scrolls or repaints; the gutter draws its pills beside the
    // same lines and has to follow.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect&, int) {
        if (m_gutterView)
            m_gutterView->update();
    });
    connect(&platform::AppearanceSource::shared(), &platform::AppearanceSource::appearanceChanged, this, &PMJSONTextView::themeDidChange);
    m_notificationObserver = platform::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(kUpdateGutterNotification), nullptr, [this](const platform::Notification& note) { updateGutter(note); });
    // Reads the gutter setting and sets the margins first, then the font. The false argument skips
    // a pass, as there is no text yet.
    updateTextContainerInset();
    updateFontAndGutterView(false);
}

void PMJSONTextView::updateGutter(const platform::Notification& notification)
{
    // Another editor turned its gutter on or off: follow the setting it stored.
    if (notification.object == this)
        return;
    const bool shows = defaults().boolForKey(kShowsGutter);
    // Queued, so that the new layout and pass run from the event loop and not inside the
    // setShowsGutter() of the editor that posted. The round of notifications ends because
    // setShowsGutter() returns early once an editor has the stored setting.
    QMetaObject::invokeMethod(this, [this, shows] { setShowsGutter(shows); }, Qt::QueuedConnection);
}

void PMJSONTextView::removeAllUndoActions()
{
    document()->clearUndoRedoStacks();
}

PMJSONTextView::~PMJSONTextView()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // A run started through QtConcurrent cannot be cancelled, so closing a view in the middle of a
    // deferred pass waits until the worker is done.
    if (m_watcher)
        m_watcher->waitForFinished();
}

// ---- text and value ----

void PMJSONTextView::alertTextTooLarge()
{
    platform::Alert alert;
    alert.messageText = tr("The text is too large to paste.");
    alert.informativeText = tr("The editor takes at most %1 MB at once.").arg(kMaximumPasteSize / (1024 * 1024));
    alert.window = window();
    platform::runAlert(alert);
}

bool PMJSONTextView::setString(const QString& text)
{
    // Laying out a text of tens of megabytes holds the window for most of a minute and
    // takes gigabytes: such a text is refused as a paste of it would be, and the view
    // keeps what it shows.
    if (text.size() > kMaximumPasteSize) {
        PMLog("refusing a text of %lu characters in the property-list editor", (unsigned long)text.size());
        alertTextTooLarge();
        return false;
    }
    // The new text has nothing to do with the old folds: the next pass takes the folding from a
    // given state or from the defaults, not from the marks.
    m_preserveFoldingStateViaAttribute = false;
    // Keeps textDidChange() quiet, so that the single pass is the one destroyObjectValueAndParse()
    // makes below.
    m_applying = true;
    setPlainText(text);
    m_applying = false;
    removeAllUndoActions();
    destroyObjectValueAndParse();
    return true;
}

// The same text counts as success and leaves everything alone, folds and undo history included.
// Otherwise the folding state is put aside for the next pass, which uses it once. The undoable way
// edits through a cursor and keeps the history; the other one clears it.
bool PMJSONTextView::setString(const QString& text, bool undoable, const std::optional<QString>& restoreFoldingState, bool notifyDelegate)
{
    if (text == toPlainText())
        return true;
    if (!undoable) {
        m_cachedFoldingState = restoreFoldingState;
        return setString(text);
    }
    if (text.size() > kMaximumPasteSize) {
        alertTextTooLarge();
        return false;
    }
    m_cachedFoldingState = restoreFoldingState;
    m_preserveFoldingStateViaAttribute = false;
    QTextCursor cursor(document());
    // Taking out the old text and putting in the new one form a single step for undo.
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    m_applying = true;
    cursor.insertText(text);
    m_applying = false;
    cursor.endEditBlock();
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    if (notifyDelegate)
        didChangeTextAndObjectValue();
    else
        destroyObjectValueAndParse();
    return true;
}

// Answers false in two cases: the value has no text in the preferred format, or the text is
// refused for its size. The view then keeps what it shows.
bool PMJSONTextView::setStringBySerializingPropertyList(const platform::Value& propertyList, bool undoable,
                                                        const std::optional<QString>& restoreFoldingState)
{
    const std::optional<QString> text = stringWithSerializedPropertyList(propertyList);
    if (!text)
        return false;
    return setString(*text, undoable, restoreFoldingState, false);
}

QString PMJSONTextView::tooLargeError()
{
    return tr("The text is too large to read as a property list (at most %1 MB).").arg(kMaximumPasteSize / (1024 * 1024));
}

namespace {

// Used on the main thread and on the worker, so a text gives the same value or error on both
// routes. The size is checked before the reader starts, because a text can also grow past the
// limit by typing. A null value comes with the error; the format is then left as it was.
platform::Value readText(const QString& text, PMJSONTextViewFormat* format, QString* error)
{
    if (text.size() > PMJSONTextView::kMaximumPasteSize) {
        *error = PMJSONTextView::tooLargeError();
        return platform::Value();
    }
    return PMLSONSerialization::objectWithString(text, format, error);
}

} // namespace

// On failure the detected format stays what it was, so a text that is broken for a moment while it
// is typed in keeps the colours of its format.
void PMJSONTextView::computeObjectValue()
{
    m_error.clear();
    PMJSONTextViewFormat format = PMJSONTextViewFormatNone;
    QString error;
    platform::Value value = readText(toPlainText(), &format, &error);
    if (!value.isNull())
        m_detectedFormat = format;
    else
        m_error = error;
    // An optional holding a null value means "read, and found unreadable", which differs from an
    // empty optional, "not read yet". Without the difference each call would read a broken text
    // again.
    m_objectValue = value;
}

// Reads the text on the spot when there is no cached value, even while a deferred pass is still
// due. For a large text, a call between an edit and its pass therefore costs a full read on the
// main thread.
platform::Value PMJSONTextView::objectValue()
{
    if (!m_objectValue)
        computeObjectValue();
    return *m_objectValue;
}

// Asks the validator once for each cached value and keeps the answer until destroyObjectValue(). A
// null value from the reader is passed on as well, which lets a validator supply a value of its
// own for a text that is no property list.
platform::Value PMJSONTextView::validatedObjectValue()
{
    if (!m_validatedObjectValue) {
        const platform::Value value = objectValue();
        platform::Value validated = value;
        if (m_validator) {
            platform::Value answer;
            if (m_validator->validateObjectValue(value, this, &answer))
                validated = answer;
        }
        m_validatedObjectValue = validated;
    }
    return *m_validatedObjectValue;
}

bool PMJSONTextView::presentSyntaxError()
{
    if (m_error.isEmpty())
        return false;
    platform::Alert alert;
    alert.messageText = m_error;
    alert.style = platform::AlertStyle::Warning;
    alert.window = window();
    platform::runAlert(alert);
    return true;
}

// Empties both caches together, since the validated value derives from the other one.
void PMJSONTextView::destroyObjectValue()
{
    m_objectValue.reset();
    m_validatedObjectValue.reset();
}

// For a text that was replaced as a whole: it is passed at once whatever its size. Stopping the
// timer and raising the revision make sure that no deferred pass for the former text is applied
// later.
void PMJSONTextView::destroyObjectValueAndParse()
{
    destroyObjectValue();
    m_asyncPending = false;
    m_deferredPassTimer.stop();
    ++m_revision;
    parse();
    updateFontAndGutterView(false);
}

void PMJSONTextView::didChangeText()
{
    destroyObjectValue();
    didChangeObjectValue();
}

void PMJSONTextView::didChangeObjectValue()
{
    destroyObjectValue();
    // A worker that is running now reads the former text; the new number makes
    // deferredPassFinished() throw its result away.
    ++m_revision;
    if (document()->characterCount() > kDeferredPassSize) {
        // A large text passes after a pause in typing, off the main thread.
        m_asyncPending = true;
        // Starting a running timer sets it back to its full interval, so the pass waits for 150 ms
        // without an edit.
        m_deferredPassTimer.start();
    } else {
        m_asyncPending = false;
        parse();
    }
    // For a small text the pass is done by now. For a large one it is still to come, and a
    // validator that asks for the value here makes the text be read at once.
    if (m_validator)
        m_validator->didChangeObjectValueForTextView(this);
}

void PMJSONTextView::didChangeTextAndObjectValue()
{
    didChangeText();
}

void PMJSONTextView::textDidChange()
{
    // Set while the editor itself changes text, formats, fonts or margins of the document; such
    // changes must not start a pass, or a pass would start the next one.
    if (m_applying)
        return;
    didChangeText();
}

// The fold marks are kept as places in the text, so each insertion or removal has to shift them
// before a pass matches them against the new pairs.
void PMJSONTextView::contentsDidChange(int position, int removed, int added)
{
    if (m_applying && removed == added)
        return; // our own re-layout requests
    m_foldMarks.textChanged(position, removed, added);
}

// Makes a pass right away from the cached value if there is one. Folding and theme changes go
// through here and do not read the text again, because the value still stands.
void PMJSONTextView::parse()
{
    m_asyncPending = false;
    runPass(std::nullopt);
}

void PMJSONTextView::startDeferredPass()
{
    if (m_watcher && m_watcher->isRunning())
        return; // its result is stale when it arrives, and it starts the next one
    // Everything the worker needs is copied on the main thread. The shared pointer keeps the job
    // alive for as long as the run uses it.
    auto job = std::make_shared<PassJob>();
    job->text = toPlainText();
    job->revision = m_revision;
    job->facts.lenient = m_lenient;
    job->facts.showsGutter = m_showsGutter;
    job->facts.autoFoldsData = defaults().boolForKey(kGutterAutoFoldsData);
    job->facts.indentationPriority = int(defaults().integerForKey(kIndentationPriority));
    job->facts.prefix = m_mostRecentPrefixWithDetectedFormat;
    job->facts.detectedFormat = m_detectedFormat;
    m_watcher = std::make_unique<QFutureWatcher<std::shared_ptr<PassOutcome>>>();
    connect(m_watcher.get(), &QFutureWatcher<std::shared_ptr<PassOutcome>>::finished, this, &PMJSONTextView::deferredPassFinished);
    m_watcher->setFuture(QtConcurrent::run(platform::carried([job]() {
        auto outcome = std::make_shared<PassOutcome>();
        outcome->revision = job->revision;
        PMJSONTextViewFormat format = PMJSONTextViewFormatNone;
        outcome->objectValue = readText(job->text, &format, &outcome->error);
        outcome->parsed = !outcome->objectValue.isNull();
        // On failure the former format is kept, as computeObjectValue() does on the main thread.
        outcome->format = outcome->parsed ? format : job->facts.detectedFormat;
        PassFacts facts = job->facts;
        facts.objectValue = outcome->objectValue;
        facts.validatedObjectValue = outcome->objectValue; // as if the validator agrees
        facts.error = outcome->error;
        // The same rule runPass() applies: in a lenient editor a text with an error has no format.
        // It has to be applied ahead here, or the inputs would differ and the work of the thread
        // would be thrown away.
        facts.detectedFormat = (!facts.error.isEmpty() && facts.lenient) ? PMJSONTextViewFormatNone : outcome->format;
        outcome->input = makeSyntaxInput(job->text, facts);
        outcome->result = PMJSONComputeSyntax(outcome->input);
        return outcome;
    })));
}

void PMJSONTextView::deferredPassFinished()
{
    const std::shared_ptr<PassOutcome> outcome = m_watcher->result();
    // The text changed while the worker was busy. If the timer has run out in the meantime, its
    // call of startDeferredPass() was turned away, so the next pass is started from here; if it is
    // still counting, it will start the pass itself.
    if (outcome->revision != m_revision) {
        if (m_asyncPending && !m_deferredPassTimer.isActive())
            startDeferredPass();
        return;
    }
    m_asyncPending = false;
    m_objectValue = outcome->objectValue;
    // Only the reader ran on the worker. The validator is asked on the main thread, when runPass()
    // wants the validated value.
    m_validatedObjectValue.reset();
    m_error = outcome->error;
    if (outcome->parsed)
        m_detectedFormat = outcome->format;
    runPass(outcome->result);
}

PMJSONSyntaxInput PMJSONTextView::syntaxInput(const QString& text)
{
    PassFacts facts;
    // The order matters: objectValue() may read the text and thereby set the error and the
    // detected format, which are copied further down.
    facts.objectValue = objectValue();
    facts.validatedObjectValue = validatedObjectValue();
    facts.error = m_error;
    facts.lenient = m_lenient;
    facts.showsGutter = m_showsGutter;
    facts.autoFoldsData = defaults().boolForKey(kGutterAutoFoldsData);
    facts.indentationPriority = int(defaults().integerForKey(kIndentationPriority));
    facts.prefix = m_mostRecentPrefixWithDetectedFormat;
    facts.detectedFormat = m_detectedFormat;
    return makeSyntaxInput(text, facts);
}

// Every pass ends here, on the main thread, with or without a result computed beforehand.
void PMJSONTextView::runPass(std::optional<PMJSONSyntaxResult> precomputed)
{
    // Called for its effect: it makes sure that the text has been read and the validator asked
    // before the error and the format are looked at.
    validatedObjectValue();
    if (!m_error.isEmpty() && m_lenient)
        m_detectedFormat = PMJSONTextViewFormatNone;
    // The precomputed result belongs to this very text, since a change of the text would have
    // raised the revision and the result would not have got here.
    const QString text = toPlainText();
    const PMJSONSyntaxInput input = syntaxInput(text);
    if (precomputed && m_watcher) {
        // The deferred pass assumed that the validator takes the value as it is.
        const PMJSONSyntaxInput& assumed = m_watcher->result()->input;
        // A validator that replaced the value can change whether the text is coloured, treated as
        // markup or has its error marked. If any of these differs, the result from the worker is
        // dropped and computed again for the true input.
        if (assumed.colored != input.colored || assumed.markupMode != input.markupMode || assumed.format != input.format
            || assumed.recordPrefix != input.recordPrefix || assumed.markErrorPosition != input.markErrorPosition)
            precomputed.reset();
    }
    PMJSONSyntaxResult result = precomputed ? std::move(*precomputed) : PMJSONComputeSyntax(input);

    m_isPlainText = result.isPlainText;
    m_emphasizeNonIndentedLines = result.emphasizeNonIndentedLines;
    m_lineSubstrings = std::move(result.lineSubstrings);
    // A pass that reports no prefix leaves the former one in place, so it is still at hand when
    // the text stops parsing.
    if (result.prefix)
        m_mostRecentPrefixWithDetectedFormat = result.prefix;
    // This raw pointer and the candidates belong to the pairs of the former pass. It is cleared
    // before the list that keeps those pairs alive is replaced; applyFolding() later looks the
    // pair up again.
    m_cursorWrappedSubstring = nullptr;
    m_cursorWrappedSubstringCandidates = result.allWrappedSubstrings;
    m_errorRange = result.errorRange;
    // keepingFoldedLines() compares this counter to learn whether an event has already led to a
    // pass.
    ++m_passes;
    // Colours replace all formats of every line, the folding formats among them, so the folding
    // has to follow. The paragraph layout comes last because it depends on the plain-text flag and
    // the format found in this pass.
    applyColors(result);
    applyFolding(result);
    updateParagraphLayout();
    Q_EMIT passFinished();
}

QColor PMJSONTextView::tagColorInDarkMode(bool dark)
{
    return dark ? QColor::fromRgbF(0.7f, 0.5f, 0.9f) : QColor::fromRgbF(0.5f, 0.3f, 0.7f);
}

// Asks the application's palette, not the view's own: applyColors() may have set the text colour
// of the view to some other base colour, which must not come back as the key colour.
QColor PMJSONTextView::keyColorInDarkMode(bool) const
{
    return QApplication::palette(this).color(QPalette::Text); // the control text colour
}

QColor PMJSONTextView::valueColorInDarkMode(bool dark)
{
    return dark ? QColor::fromRgbF(0.2f, 0.5f, 1.0f) : QColor::fromRgbF(0.0f, 0.4f, 0.8f);
}

QColor PMJSONTextView::trueBooleanColorInDarkMode(bool dark)
{
    return dark ? QColor::fromRgbF(0.3f, 0.8f, 0.3f) : QColor::fromRgbF(0.0f, 0.55f, 0.0f);
}

QColor PMJSONTextView::falseBooleanColorInDarkMode(bool dark)
{
    return dark ? QColor::fromRgbF(1.0f, 0.3f, 0.3f) : QColor::fromRgbF(0.8f, 0.0f, 0.0f);
}

QColor PMJSONTextView::otherCodeColorInDarkMode(bool dark)
{
    // Half transparent, so punctuation steps back against whatever background is behind it.
    return dark ? QColor::fromRgbF(1, 1, 1, 0.5f) : QColor::fromRgbF(0, 0, 0, 0.5f);
}

QColor PMJSONTextView::invalidCodeColorInDarkMode(bool dark)
{
    return otherCodeColorInDarkMode(dark);
}

QColor PMJSONTextView::colorForRole(PMJSONColorRole role, bool dark) const
{
    switch (role) {
    case PMJSONColorRole::Tag: return tagColorInDarkMode(dark);
    case PMJSONColorRole::Key: return keyColorInDarkMode(dark);
    case PMJSONColorRole::Value: return valueColorInDarkMode(dark);
    case PMJSONColorRole::True: return trueBooleanColorInDarkMode(dark);
    case PMJSONColorRole::False: return falseBooleanColorInDarkMode(dark);
    case PMJSONColorRole::OtherCode: return otherCodeColorInDarkMode(dark);
    case PMJSONColorRole::Invalid: return invalidCodeColorInDarkMode(dark);
    }
    // Reached only for a number outside the enumeration; such a role gets the colour of ordinary
    // text.
    return keyColorInDarkMode(dark);
}

// Works in two steps: the spans are painted into an array with one byte for each character, then
// each line's bytes are grouped into format runs. Overlapping spans need no sorting or splitting
// that way, as a later span simply writes over an earlier one.
void PMJSONTextView::applyColors(const PMJSONSyntaxResult& result)
{
    const qsizetype n = document()->characterCount(); // the text and one final separator
    const bool dark = isInFullyInvertedDarkMode(this);
    std::vector<std::uint8_t> roles(size_t(std::max<qsizetype>(n, 1)), std::uint8_t(result.baseRole));
    for (const PMJSONColorSpan& span : result.spans) {
        // Spans are cut to the document, as the array has no room beyond it.
        const qsizetype start = std::clamp<qsizetype>(span.start, 0, n);
        const qsizetype end = std::clamp<qsizetype>(span.start + span.length, 0, n);
        for (qsizetype k = start; k < end; ++k)
            roles[size_t(k)] = (roles[size_t(k)] & ~kRoleMask) | std::uint8_t(span.role);
    }
    for (const PMRange& line : result.emphasizedLines) {
        const qsizetype end = std::min(line.end(), n);
        for (qsizetype k = std::max<qsizetype>(line.location, 0); k < end; ++k)
            roles[size_t(k)] |= kEmphasisBit;
    }
    if (result.errorRange) {
        const qsizetype end = std::min(result.errorRange->end(), n);
        for (qsizetype k = result.errorRange->location; k < end; ++k)
            roles[size_t(k)] |= kErrorBit;
    }
    // One place for each possible byte. A format is made when its byte first turns up, so a large
    // text needs only a handful of them.
    std::array<std::optional<QTextCharFormat>, 256> formats;
    auto formatFor = [&](std::uint8_t code) -> const QTextCharFormat& {
        std::optional<QTextCharFormat>& f = formats[code];
        if (!f) {
            f.emplace();
            f->setForeground(colorForRole(PMJSONColorRole(code & kRoleMask), dark));
            if (code & kErrorBit)
                f->setBackground(dark ? QColor::fromRgbF(0.29f, 0.26f, 0.18f, 0.8f) : QColor::fromRgbF(1.0f, 0.95f, 0.8f, 0.8f));
            if (code & kEmphasisBit) {
                QFont emphasized = font();
                emphasized.setPointSizeF(fontSize() + 2);
                f->setFont(emphasized);
            }
        }
        return *f;
    };

    // The owner may lay formats of its own over the colours.
    std::vector<QTextLayout::FormatRange> extra;
    if (m_validator) {
        // The validator gets a null pointer when the pass reports no quoted strings, which differs
        // from a list that is empty.
        const std::vector<PMSubstring>* quoted = result.reportsQuotedSubstrings ? &result.quotedSubstrings : nullptr;
        if (!m_validator->didApplySyntaxHighlightingToTextStorage(extra, quoted, this))
            extra.clear();
        // The loop over the lines goes through these only once, so they have to be in order of
        // their start. The stable sort keeps the validator's order among equal starts, where the
        // later one wins.
        std::stable_sort(extra.begin(), extra.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    }

    // The base colour is the text colour: only the other runs need formats.
    m_applying = true;
    const QColor baseColor = colorForRole(result.baseRole, dark);
    // Setting a palette sends a change event, and changeEvent() would start a new pass for it if
    // m_applying were not set. The comparison avoids the event when nothing changes.
    if (palette().color(QPalette::Text) != baseColor) {
        QPalette textPalette = palette();
        textPalette.setColor(QPalette::Text, baseColor);
        setPalette(textPalette);
    }
    const std::uint8_t baseCode = std::uint8_t(result.baseRole);
    size_t nextExtra = 0;
    qsizetype start = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const qsizetype blockLength = block.length();
        // A block's length counts its line break, which needs no format.
        const qsizetype length = std::max<qsizetype>(0, blockLength - 1);
        QList<QTextLayout::FormatRange> ranges;
        qsizetype k = 0;
        while (k < length) {
            const std::uint8_t code = roles[size_t(start + k)];
            qsizetype e = k + 1;
            while (e < length && roles[size_t(start + e)] == code)
                ++e;
            // A run in the plain base role is drawn in the palette's text colour and costs no
            // format. With the emphasis or the error flag the byte is different and the run gets
            // one.
            if (code == baseCode) {
                k = e;
                continue;
            }
            QTextLayout::FormatRange range;
            range.start = int(k);
            range.length = int(e - k);
            range.format = formatFor(code);
            ranges.append(range);
            k = e;
        }
        // Turns document positions into positions within the line: a range that starts at 120 in a
        // line beginning at 100 gets the start 20. The ranges go behind the colours in the list,
        // so they win where both apply.
        while (nextExtra < extra.size() && extra[nextExtra].start < start + length) {
            QTextLayout::FormatRange range = extra[nextExtra++];
            const qsizetype from = std::max<qsizetype>(range.start, start);
            const qsizetype to = std::min<qsizetype>(range.start + range.length, start + length);
            if (to > from) {
                range.start = int(from - start);
                range.length = int(to - from);
                ranges.append(range);
            }
        }
        block.layout()->setFormats(ranges);
        start += blockLength;
    }
    document()->markContentsDirty(0, document()->characterCount());
    m_applying = false;
    viewport()->update();
}

// Answers colour runs in document positions. A run that only touches the range is given in full,
// not cut to it, and the folding's own formats are left out.
std::vector<QTextLayout::FormatRange> PMJSONTextView::formatsInRange(qsizetype start, qsizetype length) const
{
    std::vector<QTextLayout::FormatRange> found;
    for (QTextBlock block = document()->findBlock(int(start)); block.isValid() && block.position() < start + length; block = block.next()) {
        for (QTextLayout::FormatRange range : block.layout()->formats()) {
            if (range.format.hasProperty(kFoldingFormatProperty))
                continue;
            range.start += block.position();
            if (range.start + range.length > start && range.start < start + length)
                found.push_back(range);
        }
    }
    return found;
}

void PMJSONTextView::applyFolding(const PMJSONSyntaxResult& result)
{
    // The highlighted pill points to a pair of the former pass. Its range is noted now, while that
    // pair still exists, and used below to find the same pair among the new ones.
    PMRange highlightedRange;
    if (m_gutterView && m_gutterView->highlightedPillLayer())
        highlightedRange = m_gutterView->highlightedPillLayer()->wrappingRange;
    m_foldableWrappedSubstrings = result.foldableWrappedSubstrings;
    m_numberOfHierarchyLevels = result.numberOfHierarchyLevels;
    // Holds raw pointers to former pairs. Until the next painting fills it again, no pill can be
    // clicked.
    m_cachedEllipsisWrappedSubstrings.clear();
    if (m_foldableWrappedSubstrings.empty()) {
        // With nothing left to fold the gutter goes away altogether; a later pass that finds pairs
        // makes a new one.
        m_foldMarks.removeAll();
        m_foldedWrappedSubstrings.clear();
        delete m_gutterView;
        m_gutterView = nullptr;
    } else {
        PMJSONFoldingOptions options;
        options.cachedFoldingState = m_cachedFoldingState;
        options.preserveFoldingStateViaAttribute = m_preserveFoldingStateViaAttribute;
        m_foldedWrappedSubstrings = PMJSONApplyFolding(m_foldableWrappedSubstrings, m_foldMarks, options);
        if (!m_foldedWrappedSubstrings.empty())
            classValues().ellipsisWidth = int(std::lround(2 * fontSize()));
        if (!m_gutterView) {
            m_gutterView = new PMJSONGutterView(this);
            m_gutterView->show();
        }
        m_gutterView->foldableWrappedSubstrings.clear();
        PMWrappedSubstring* highlighted = nullptr;
        for (const PMWrappedSubstringPtr& pair : m_foldableWrappedSubstrings) {
            // The gutter gets bare pointers; m_foldableWrappedSubstrings keeps the pairs alive,
            // and both lists are replaced in the same pass.
            m_gutterView->foldableWrappedSubstrings.push_back(pair.get());
            if (highlightedRange.found() && pair->wrappingRange == highlightedRange)
                highlighted = pair.get();
        }
        m_gutterView->foldedWrappedSubstrings = m_foldedWrappedSubstrings;
        m_gutterView->numberOfHierarchyLevels = m_numberOfHierarchyLevels;
        m_gutterView->setHighlightedPillLayer(highlighted);
        placeGutter();
        m_gutterView->updateLayer();
    }
    // A given folding state serves for one pass. From then on the folds follow the marks, until a
    // new text or restoreDefaultFolding() clears the flag again.
    m_cachedFoldingState.reset();
    m_preserveFoldingStateViaAttribute = true;
    applyBlockVisibility();
    updateCursorWrapperHighlightWithSelectedRanges();
    viewport()->update();
}

// A folded pair collapses onto its opening line: the characters of its inside that share a
// line with visible text take no room (zero advance, no ink), the lines wholly inside it are
// hidden, and what follows its closing part's start on the line where it closes is shown at
// the end of the opening line (a display-only run of that line's layout), so that the pair
// reads as its opening part, the ellipsis pill and its closing part on one line. The
// opening part's last character is spaced by the pill's width.
void PMJSONTextView::applyBlockVisibility()
{
    QTextDocument* doc = document();
    // Leaves out the final separator that characterCount() includes.
    const qsizetype textLength = doc->characterCount() - 1;

    // The hidden stretches, merged, and the places that make room for a pill.
    std::vector<PMRange> hidden;
    std::vector<qsizetype> spaced;
    // What gets hidden is the inside of a pair; its opening and closing parts stay in sight. In
    // plain text no character is spaced, as drawEllipses() puts the pill behind the end of the
    // line's indentation there.
    for (const PMWrappedSubstring* pair : m_foldedWrappedSubstrings) {
        if (pair->range.length > 0)
            hidden.push_back(pair->range);
        if (!m_isPlainText && pair->openingWrapperRange().length > 0)
            spaced.push_back(pair->openingWrapperRange().end() - 1);
    }
    std::sort(hidden.begin(), hidden.end(), [](const PMRange& a, const PMRange& b) { return a.location < b.location; });
    std::vector<PMRange> merged;
    // Joins stretches that overlap or touch, so the walk below meets each hidden place once. 10 to
    // 30 with a nested 15 to 20 stays 10 to 30; 10 to 20 and 20 to 25 become 10 to 25.
    for (const PMRange& range : hidden) {
        if (!merged.empty() && range.location <= merged.back().end())
            merged.back().length = std::max(merged.back().end(), range.end()) - merged.back().location;
        else
            merged.push_back(range);
    }
    std::sort(spaced.begin(), spaced.end());
    auto isSpaced = [&](qsizetype position) { return std::binary_search(spaced.begin(), spaced.end(), position); };

    const QFont base = font();
    // In a fixed-pitch font each character is as wide as this one, so spacing of minus this width
    // brings a character down to nothing.
    const double advance = QFontMetricsF(base, viewport()).horizontalAdvance(QLatin1Char('a'));
    QTextCharFormat hiddenFormat;
    hiddenFormat.setForeground(Qt::transparent);
    hiddenFormat.setBackground(Qt::transparent);
    // Emphasised lines are set two points larger and would be wider than the spacing takes away.
    // The base size makes the two cancel out.
    hiddenFormat.setFontPointSize(base.pointSizeF());
    hiddenFormat.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    hiddenFormat.setFontLetterSpacing(-advance);
    hiddenFormat.setProperty(kFoldingFormatProperty, true);
    QTextCharFormat spacedFormat;
    spacedFormat.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    spacedFormat.setFontLetterSpacing(ellipsisWidth());
    spacedFormat.setProperty(kFoldingFormatProperty, true);
    auto formatRange = [](qsizetype start, qsizetype length, const QTextCharFormat& format) {
        QTextLayout::FormatRange range;
        range.start = int(start);
        range.length = int(length);
        range.format = format;
        return range;
    };
    // Formats of the folding come after the colours, so they win where both apply.
    auto withoutFolding = [](QList<QTextLayout::FormatRange> ranges) {
        ranges.removeIf([](const QTextLayout::FormatRange& r) { return r.format.hasProperty(kFoldingFormatProperty); });
        return ranges;
    };

    m_foldedLineSegments.clear();
    bool changed = false;
    // Moves only forward, as both the lines and the merged stretches are in text order.
    size_t nextHidden = 0;
    for (QTextBlock block = doc->begin(); block.isValid();) {
        const qsizetype blockStart = block.position();
        const qsizetype blockEnd = blockStart + block.length() - 1; // before its line break
        QList<QTextLayout::FormatRange> ranges = withoutFolding(block.layout()->formats());
        QString tail;
        std::vector<FoldedLineSegment> segments;
        // The line the outer loop goes on with. The walk moves it behind the last line that it has
        // drawn into this one.
        QTextBlock next = block.next();

        // Walks the line from `from`, within `source`'s text, up to the line's end.
        qsizetype from = blockStart;
        QTextBlock source = block;
        // Take "x {", "1" and "} y" as three lines, hidden from 3 to 6. The first line is visible
        // up to 3; the stretch runs past it, so the walk goes on at 6 in the third line and takes
        // "} y" as the tail. The first line then reads "x {} y", and the other two are hidden.
        while (true) {
            const qsizetype sourceEnd = source.position() + source.length() - 1;
            while (nextHidden < merged.size() && merged[nextHidden].end() <= from)
                ++nextHidden;
            const bool inTail = source != block;
            qsizetype visibleEnd = sourceEnd;
            // Visible text ends where the next stretch begins, but not before the place the walk
            // has reached.
            if (nextHidden < merged.size() && merged[nextHidden].location <= sourceEnd)
                visibleEnd = std::max(from, merged[nextHidden].location);
            if (inTail && visibleEnd > from) {
                // A run of a later line, shown at this line's end with that line's colours.
                const qsizetype offset = block.length() - 1 + tail.size();
                // Notes which places of the text are drawn where in this line's layout, so that
                // displayPlace() can find them. The offset counts the line's own text and the tail
                // gathered so far: 3 + 0 in the example.
                segments.push_back({from, visibleEnd, offset});
                tail += source.text().mid(from - source.position(), visibleEnd - from);
                for (const QTextLayout::FormatRange& colour : withoutFolding(source.layout()->formats())) {
                    const qsizetype a = std::max<qsizetype>(colour.start + source.position(), from);
                    const qsizetype b = std::min<qsizetype>(colour.start + source.position() + colour.length, visibleEnd);
                    if (b > a)
                        ranges.append(formatRange(offset + (a - from), b - a, colour.format));
                }
                // A folded pair that opens within the tail needs room for its pill as well.
                for (qsizetype k = from; k < visibleEnd; ++k) {
                    if (isSpaced(k))
                        ranges.append(formatRange(offset + (k - from), 1, spacedFormat));
                }
            } else if (!inTail) {
                for (qsizetype k = from; k < visibleEnd; ++k) {
                    if (isSpaced(k))
                        ranges.append(formatRange(k - blockStart, 1, spacedFormat));
                }
            }
            if (nextHidden >= merged.size() || merged[nextHidden].location > sourceEnd)
                break; // nothing more of the line is hidden
            const PMRange stretch = merged[nextHidden];
            const qsizetype hiddenEnd = std::min(stretch.end(), textLength);
            // Only hidden text of the line itself needs the format without width. Hidden parts of
            // later lines are just not copied into the tail.
            if (!inTail && std::min(hiddenEnd, blockEnd) > stretch.location)
                ranges.append(formatRange(stretch.location - blockStart, std::min(hiddenEnd, blockEnd) - stretch.location, hiddenFormat));
            if (stretch.end() <= sourceEnd) {
                from = stretch.end(); // hidden within the line: the line goes on after it
                continue;
            }
            // The stretch runs past this line: the line goes on where it ends.
            from = hiddenEnd;
            source = doc->findBlock(int(from));
            // The stretch reaches the end of the text: no later line can be appended, and the
            // invalid block ends the outer loop after the remaining lines have been hidden.
            if (!source.isValid() || from >= textLength) {
                source = doc->lastBlock();
                next = QTextBlock();
                break;
            }
            next = source.next();
        }

        QTextLayout* layout = block.layout();
        const int preeditPosition = tail.isEmpty() ? -1 : int(block.length() - 1);
        // Compared before setting, as each of these changes makes Qt lay the line out again; a
        // pass that alters no fold leaves the layouts alone.
        if (layout->preeditAreaPosition() != preeditPosition || layout->preeditAreaText() != tail) {
            layout->setPreeditArea(preeditPosition, tail);
            changed = true;
        }
        if (ranges != layout->formats()) {
            layout->setFormats(ranges);
            changed = true;
        }
        if (!segments.empty())
            m_foldedLineSegments[block.blockNumber()] = std::move(segments);
        // The line starts a displayed line now but was inside a fold before, so it has to be shown
        // again.
        if (!block.isVisible()) {
            block.setVisible(true);
            changed = true;
        }
        // The lines the walk went through are hidden.
        QTextBlock hiddenBlock = block.next();
        while (hiddenBlock.isValid() && hiddenBlock != next) {
            if (hiddenBlock.isVisible()) {
                hiddenBlock.setVisible(false);
                changed = true;
            }
            // A line that goes into hiding may itself have shown a tail or hidden text while only
            // an inner pair was folded. Both are taken off; its colours stay, as they are what the
            // tail copies.
            QTextLayout* hiddenLayout = hiddenBlock.layout();
            if (hiddenLayout->preeditAreaPosition() >= 0)
                hiddenLayout->setPreeditArea(-1, QString());
            const QList<QTextLayout::FormatRange> plain = withoutFolding(hiddenLayout->formats());
            if (plain != hiddenLayout->formats())
                hiddenLayout->setFormats(plain);
            hiddenBlock = hiddenBlock.next();
        }
        block = next;
    }
    if (changed) {
        m_applying = true;
        doc->markContentsDirty(0, doc->characterCount());
        m_applying = false;
        // The fold may just have hidden the line with the insertion point.
        keepInsertionPointInSight();
        viewport()->update();
    }
}

// The text control takes a display-only run at the insertion point's line for an input
// method's unfinished text, and drops it (with the line's colours) when it thinks that text
// is done, on a click or a change of focus: a folded line then gets its look back at once.
template <typename Handler>
bool PMJSONTextView::keepingFoldedLines(Handler handler)
{
    const QTextBlock block = textCursor().block();
    const bool folded = block.isValid() && block.layout() && !block.layout()->preeditAreaText().isEmpty();
    // If the handler itself led to a pass, the folded line has been laid out anew and nothing
    // needs repair. Otherwise a line that had a tail before and has none now is restored by a
    // pass.
    const quint64 passes = m_passes;
    const bool result = handler();
    if (folded && passes == m_passes && block.isValid() && block.layout() && block.layout()->preeditAreaText().isEmpty()
        && !isParsing())
        runPass(std::nullopt);
    // A click on what a folded line shows of a later line lands in that hidden line.
    if (!m_foldedWrappedSubstrings.empty() && !textCursor().block().isVisible())
        keepInsertionPointInSight();
    return result;
}

// Both entry points are wrapped: keys, focus changes and input methods reach the view, while mouse
// events come through its viewport.
bool PMJSONTextView::event(QEvent* event)
{
    return keepingFoldedLines([&] { return QPlainTextEdit::event(event); });
}

bool PMJSONTextView::viewportEvent(QEvent* event)
{
    return keepingFoldedLines([&] { return QPlainTextEdit::viewportEvent(event); });
}

void PMJSONTextView::keepInsertionPointInSight()
{
    // The insertion point never stays in a hidden line: it goes to the end of the line that
    // shows it.
    QTextCursor cursor = textCursor();
    if (cursor.block().isVisible())
        return;
    QTextBlock block = cursor.block();
    while (block.isValid() && !block.isVisible())
        block = block.previous();
    if (block.isValid()) {
        cursor.setPosition(block.position() + block.length() - 1);
        setTextCursor(cursor);
    }
}

// Tells in which line, and where in its layout, a place of the text is drawn. A place in a hidden
// line belongs to the nearest visible line above it, either in the tail or at the end of the
// line's own text.
PMJSONTextView::DisplayPlace PMJSONTextView::displayPlace(qsizetype position) const
{
    const QTextBlock block = document()->findBlock(int(position));
    if (!block.isValid())
        return {};
    if (block.isVisible())
        return {block, int(position - block.position())};
    QTextBlock shown = block;
    while (shown.isValid() && !shown.isVisible())
        shown = shown.previous();
    if (!shown.isValid())
        return {};
    const auto found = m_foldedLineSegments.find(shown.blockNumber());
    if (found != m_foldedLineSegments.end()) {
        for (const FoldedLineSegment& segment : found->second) {
            // In the example of "x {", "1" and "} y" the "y" is at 8 in the text. The segment from
            // 6 to 9 starts at 3 in the layout, so the answer is 3 + 2 = 5, its place in "x {} y".
            // The end is included, so that the place after the last character is found too.
            if (position >= segment.start && position <= segment.end)
                return {shown, int(segment.layoutOffset + (position - segment.start))};
        }
    }
    // The place is in text that is hidden, so it maps to the end of the line's own text, where the
    // tail begins.
    return {shown, int(shown.length() - 1)};
}

void PMJSONTextView::themeDidChange()
{
    // Queued, so the colours are worked out after the change of appearance has gone through and
    // not in the middle of it.
    QMetaObject::invokeMethod(this, [this] { parse(); }, Qt::QueuedConnection);
}

void PMJSONTextView::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    // applyColors() sets the view's palette itself; without the flag check each pass that does so
    // would ask for another one.
    if (event->type() == QEvent::PaletteChange && !m_applying)
        themeDidChange();
}

// ---- fonts and layout ----

void PMJSONTextView::setFontSize(double size)
{
    setClassFontSize(size);
    updateTextContainerInset(); // the gutter's size follows the font even before it shows
    updateFontAndGutterView(m_gutterView != nullptr);
}

void PMJSONTextView::setFontName(const std::optional<QString>& name)
{
    const QString stored = defaults().hasPersistentValueForKey(kFontName) ? defaults().stringForKey(kFontName) : QStringLiteral("\n(none)");
    const QString given = name ? *name : QStringLiteral("\n(none)");
    if (stored != given) {
        if (name)
            defaults().setObject(platform::Value(*name), kFontName);
        else
            defaults().removeObjectForKey(kFontName);
    }
    classValues().font.reset();
    updateTextContainerInset();
    updateFontAndGutterView(m_gutterView != nullptr);
}

// With true it makes a full pass after changing the font, since emphasised runs, pill widths and
// the room left for them all depend on its size. Callers that have just made a pass, or have no
// text yet, give false.
void PMJSONTextView::updateFontAndGutterView(bool withGutterView)
{
    const QFont f = font();
    m_applying = true;
    QPlainTextEdit::setFont(f);
    document()->setDefaultFont(f);
    m_applying = false;
    // A tab is as wide as four spaces. updateParagraphLayout() reads this width, so it has to be
    // set first.
    m_tabWidth = 4 * QFontMetricsF(f).horizontalAdvance(QLatin1Char(' '));
    setTabStopDistance(m_tabWidth);
    updateParagraphLayout();
    if (withGutterView) {
        updateTextContainerInset();
        parse();
    }
}

void PMJSONTextView::updateParagraphLayout()
{
    // Spacing unless tight: lines apart by a tenth of the font size, paragraphs of plain
    // text and JSON further apart. Wrapped lines indent by half a tab, or to their own level.
    const double size = font().pointSizeF();
    const bool tight = defaults().boolForKey(kTightLayout);
    const auto priority = defaults().integerForKey(kIndentationPriority);
    PMJSONDocumentLayout::Metrics metrics;
    if (!(tight && priority < 1)) {
        // At size 12 the lines get 1 extra, paragraphs of plain text 7 and those of JSON 2. XML
        // gets only the line spacing.
        if (!tight) {
            metrics.lineSpacing = std::round(0.1 * size);
            if (m_isPlainText)
                metrics.paragraphSpacing = std::round(size * 0.6);
            else if (m_detectedFormat == PMJSONTextViewFormatJSON || m_detectedFormat == PMJSONTextViewFormatJSONShorthand)
                metrics.paragraphSpacing = std::round(size * 0.2);
        }
        // Priority 1 indents wrapped lines by half a tab. From 2 on, a line with leading tabs
        // wraps to its own level instead, two tabs to 2.5 tab widths, and the half tab remains for
        // lines without tabs.
        if (priority >= 1)
            metrics.headIndent = 0.5 * m_tabWidth;
        if (priority > 1 && !isParsing())
            metrics.levelIndent = m_tabWidth;
    }
    m_applying = true;
    m_documentLayout->setMetrics(metrics);
    m_applying = false;
}

void PMJSONTextView::updateTextContainerInset()
{
    double horizontal = 2;
    // The stored setting is the source and the member only its copy. That is why setShowsGutter()
    // stores first and then calls this.
    m_showsGutter = defaults().boolForKey(kShowsGutter);
    if (m_showsGutter) {
        int g = 10, i = 1;
        gutterMetricsForFontSize(fontSize(), &g, &i);
        classValues().gutterWidth = g;
        classValues().pillInset = i;
        // The margin grows with the gutter: at size 12 the gutter is 10 wide and the margin 2 + 5
        // = 7.
        horizontal += std::round(0.5 * g);
    }
    document()->setDocumentMargin(horizontal);
    // The viewport moves over by the gutter and one more pixel. placeGutter() uses the same width,
    // so the gutter fills exactly the freed strip and covers no text.
    setViewportMargins(m_showsGutter ? gutterWidth() + 1 : 0, 0, 0, 0);
    placeGutter();
}

void PMJSONTextView::placeGutter()
{
    if (!m_gutterView)
        return;
    const QRect area = contentsRect();
    m_gutterView->setGeometry(area.left(), area.top(), gutterWidth() + 1, area.height());
    m_gutterView->setVisible(m_showsGutter);
}

void PMJSONTextView::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    placeGutter();
}

// ---- folding ----

void PMJSONTextView::foldAll()
{
    // Marks every foldable pair, nested ones too, so unfolding an outer pair afterwards shows its
    // inner pairs still folded. The marks alone change nothing in the view until the pass.
    for (const PMWrappedSubstringPtr& pair : m_foldableWrappedSubstrings)
        m_foldMarks.addFolded(*pair);
    parse();
}

void PMJSONTextView::unfoldAll()
{
    m_foldMarks.removeAll();
    parse();
}

void PMJSONTextView::restoreDefaultFolding()
{
    // Makes the next pass ignore the marks and take the default folding. That pass sets the flag
    // again, so later ones keep what it has folded.
    m_preserveFoldingStateViaAttribute = false;
    parse();
}

void PMJSONTextView::toggleGutter()
{
    setShowsGutter(!m_showsGutter);
}

void PMJSONTextView::setShowsGutter(bool showsGutter)
{
    // Besides saving work, this ends the round of notifications between editors: one that already
    // follows the setting posts nothing.
    if (showsGutter == m_showsGutter)
        return;
    // Stored before the margins are updated, which read it back, and before the notification, on
    // which the other editors read it too.
    defaults().setBool(showsGutter, kShowsGutter);
    updateTextContainerInset();
    parse();
    platform::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kUpdateGutterNotification), this);
}

std::optional<QString> PMJSONTextView::foldingState() const
{
    return PMJSONFoldingState(m_foldableWrappedSubstrings);
}

// Says whether folding is possible at all, and through the pointers what could be done. Each
// pointer may be null. On false none of them is written, so callers have to give their variables a
// value first.
bool PMJSONTextView::canFold(bool* canFoldOut, bool* canUnfold, bool* canRestoreDefault) const
{
    if (isParsing() || !m_gutterView || m_foldableWrappedSubstrings.empty())
        return false;
    const PMJSONFoldingAbilities abilities = PMJSONFoldingAbilitiesOf(m_foldableWrappedSubstrings);
    if (canFoldOut)
        *canFoldOut = abilities.canFold;
    if (canUnfold)
        *canUnfold = abilities.canUnfold;
    if (canRestoreDefault)
        *canRestoreDefault = abilities.canRestoreDefault;
    return true;
}

void PMJSONTextView::toggleFoldingOfWrappedSubstring(PMWrappedSubstring* pair)
{
    if (!pair)
        return;
    if (isParsing()) {
        PMLog("busy parsing");
        return;
    }
    // Only the mark is changed here. The pass then folds or unfolds by it and replaces all pairs,
    // so the pointer passed in must not be used after this call.
    if (pair->folded)
        m_foldMarks.removeFolded(pair->wrappingRange);
    else
        m_foldMarks.addFolded(*pair);
    parse();
}

// Goes by the rectangles of the last painting, in viewport coordinates, so a pill out of sight is
// not found. The answer holds until the next pass.
PMWrappedSubstring* PMJSONTextView::wrappedSubstringWithEllipsisRectRelevantToEvent(const QPoint& position) const
{
    if (isParsing())
        return nullptr;
    for (PMWrappedSubstring* pair : m_cachedEllipsisWrappedSubstrings) {
        if (!pair->foldedEllipsisRect.isEmpty() && pair->foldedEllipsisRect.contains(position))
            return pair;
    }
    return nullptr;
}

// Finds the pair whose opening or closing part has the character just before the insertion point.
// With the insertion point at 5 that is character 4; at 0 there is none, and a selection gives no
// highlight. The candidates include pairs that cannot fold.
void PMJSONTextView::updateCursorWrapperHighlightWithSelectedRanges()
{
    PMWrappedSubstring* found = nullptr;
    const QTextCursor cursor = textCursor();
    if (!isParsing() && !cursor.hasSelection() && cursor.position() > 0) {
        const qsizetype before = cursor.position() - 1;
        for (const PMWrappedSubstringPtr& pair : m_cursorWrappedSubstringCandidates) {
            const PMRange opening = pair->openingWrapperRange();
            const PMRange closing = pair->closingWrapperRange();
            if ((before >= opening.location && before < opening.end()) || (before >= closing.location && before < closing.end())) {
                found = pair.get();
                break;
            }
        }
    }
    if (found != m_cursorWrappedSubstring) {
        // Repaints only when the pair changes, as this runs at every move of the insertion point
        // and, through two signals, sometimes twice.
        m_cursorWrappedSubstring = found;
        viewport()->update();
    }
}

// ---- geometry and drawing ----

QRectF PMJSONTextView::glyphBoxOfRange(PMRange range) const
{
    // Both ends where the text shows them: a place inside a folded pair is drawn on the
    // pair's opening line.
    const DisplayPlace first = displayPlace(range.location);
    // The last character of the range, not the place behind it, which could already be in another
    // line. An empty range uses its start.
    const DisplayPlace last = displayPlace(std::max(range.location, range.end() - 1));
    if (!first.block.isValid() || !last.block.isValid())
        return QRectF();
    const QRectF firstRect = blockBoundingGeometry(first.block).translated(contentOffset());
    const QRectF lastRect = blockBoundingGeometry(last.block).translated(contentOffset());
    QTextLayout* firstLayout = first.block.layout();
    QTextLayout* lastLayout = last.block.layout();
    if (!firstLayout || !lastLayout || firstLayout->lineCount() == 0 || lastLayout->lineCount() == 0)
        return QRectF();
    // One further than the last character gives its right edge: for 3 to 6 the last character is 5
    // and the edge is at 6. Extra spacing behind that character is part of the box, and
    // drawEllipses() counts on it.
    const int endInBlock = range.length > 0 ? last.position + 1 : last.position;
    const QTextLine startLine = firstLayout->lineForTextPosition(first.position);
    QTextLine endLine = lastLayout->lineForTextPosition(std::max(0, last.position));
    if (!endLine.isValid())
        endLine = lastLayout->lineAt(lastLayout->lineCount() - 1);
    if (!startLine.isValid())
        return QRectF();
    const double top = firstRect.top() + startLine.y();
    const double bottom = lastRect.top() + endLine.y() + endLine.height();
    double left, right;
    // Within one displayed line the box runs from the first to the last character. If the range
    // wraps, it is a rectangle over the lines, as wide as the wider of the first and the last.
    if (first.block == last.block && startLine.lineNumber() == endLine.lineNumber()) {
        left = firstRect.left() + startLine.cursorToX(first.position);
        right = firstRect.left() + startLine.cursorToX(endInBlock);
    } else {
        left = firstRect.left() + startLine.x();
        right = left + std::max(startLine.naturalTextWidth(), endLine.naturalTextWidth());
    }
    // The edges are put in order because in right-to-left text the end of a range lies left of its
    // start.
    return QRectF(QPointF(std::min(left, right), top), QPointF(std::max(left, right), bottom));
}

void PMJSONTextView::paintEvent(QPaintEvent* event)
{
    // The text is painted first; the pair highlight is translucent and goes over it, and the pills
    // come last so that the highlight does not tint them.
    QPlainTextEdit::paintEvent(event);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    drawPairHighlight(painter);
    drawEllipses(painter);
}

// Besides drawing, this notes the rectangle of each pill and fills the list by which the mouse
// finds pills, so the two always match what is on screen.
void PMJSONTextView::drawEllipses(QPainter& painter)
{
    if (isParsing())
        return;
    m_cachedEllipsisWrappedSubstrings.clear();
    const double e = ellipsisWidth();
    // A pill 24 wide is 12 high, as 11.6 is rounded.
    const double h = std::round(0.4 * e + 2);
    const bool dark = isInFullyInvertedDarkMode(this);
    const bool contrast = PMShouldIncreaseContrast();
    const double pillAlpha = contrast ? 1.0 : (dark ? 0.6 : 0.4);
    const QColor pill = dark ? QColor::fromRgbF(1, 1, 1, float(pillAlpha)) : QColor::fromRgbF(0, 0, 0, float(pillAlpha));
    const QColor dots = dark ? Qt::black : Qt::white;
    const PMWrappedSubstring* highlighted = m_gutterView ? m_gutterView->highlightedPillLayer() : nullptr;
    const int height = viewport()->height();
    for (PMWrappedSubstring* pair : m_foldedWrappedSubstrings) {
        pair->foldedEllipsisRect = QRectF();
        // After the opening part, in the room its last character makes; in plain text,
        // where the indentation ends.
        const QRectF box = glyphBoxOfRange(pair->openingWrapperRange());
        if (box.isNull() || box.bottom() < 0 || box.top() > height)
            continue;
        // A box no wider than the pill means that the room behind the opening part is not there,
        // and the pill would cover the bracket or tag.
        if (!m_isPlainText && box.width() <= e)
            continue;
        // The room made by the extra spacing is at the right end of the box, so the pill goes back
        // from there by its own width.
        const double x = m_isPlainText ? box.right() - 1 : box.right() - e;
        // Four tenths of the free height go above the pill, so it sits a little higher than the
        // middle: in a box of height 22 a pill of 12 starts 4 below the top.
        const double y = box.top() + std::round(0.4 * (box.height() - h));
        pair->foldedEllipsisRect = QRectF(x, y, e, h);
        m_cachedEllipsisWrappedSubstrings.push_back(pair);
        const QRectF capsule = pair->foldedEllipsisRect.adjusted(1, 1, -1, -1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(pair == highlighted ? backwardsCompatibleControlAccentColor() : pill);
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        // For a capsule 10 high the inset is 3, which leaves dots of 4 across: one at each end and
        // one in the middle.
        const double inset = std::round(0.3 * capsule.height());
        const QRectF inner = capsule.adjusted(inset, inset, -inset, -inset);
        const double d = inner.height();
        painter.setBrush(dots);
        for (const double cx : {inner.left() + d / 2, inner.center().x(), inner.right() - d / 2})
            painter.drawEllipse(QPointF(cx, inner.center().y()), d / 2, d / 2);
    }
}

void PMJSONTextView::drawPairHighlight(QPainter& painter)
{
    if (isParsing())
        return;
    const bool dark = isInFullyInvertedDarkMode(this);
    PMWrappedSubstring* pair = nullptr;
    QColor color;
    PMWrappedSubstring* gutterPair = m_gutterView ? m_gutterView->highlightedPillLayer() : nullptr;
    // A pair pointed at in the gutter comes before the one at the insertion point. If it is
    // folded, its pill carries the highlight already. A pair at the insertion point that lies
    // inside a fold is not drawn.
    if (gutterPair && !gutterPair->folded) {
        pair = gutterPair;
        color = palette().color(QPalette::Highlight);
        color.setAlphaF(0.35f);
    } else if (m_cursorWrappedSubstring && !m_cursorWrappedSubstring->implicitlyHidden) {
        pair = m_cursorWrappedSubstring;
        const double alpha = dark ? 0.2 : (pair->openingWrapperRange().length == 1 ? 0.08 : 0.05);
        color = dark ? QColor::fromRgbF(1, 1, 1, float(alpha)) : QColor::fromRgbF(0, 0, 0, float(alpha));
    }
    if (!pair)
        return;
    const QRectF opening = glyphBoxOfRange(pair->openingWrapperRange());
    const QRectF closing = glyphBoxOfRange(pair->closingWrapperRange());
    if (opening.isEmpty() || closing.isEmpty())
        return;
    // One pixel wider on the left, the right and the top; the bottom edge stays where it is, since
    // the height grows only by what the top gained.
    auto box = [](const QRectF& r) { return QRectF(r.x() - 1, r.y() - 1, r.width() + 2, r.height() + 1); };
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Tops less than 5 apart count as the same line, and one box then covers everything from the
    // opening to the closing part.
    if (std::abs(opening.y() - closing.y()) < 5) {
        painter.drawRoundedRect(box(opening.united(closing)), 3, 3);
    } else {
        painter.drawRoundedRect(box(opening), 3, 3);
        painter.drawRoundedRect(box(closing), 3, 3);
    }
}

// ---- pointer ----

void PMJSONTextView::mouseMoveEvent(QMouseEvent* event)
{
    PMWrappedSubstring* pair = wrappedSubstringWithEllipsisRectRelevantToEvent(event->position().toPoint());
    // Over a pill the move is not passed on, so the text control neither changes the cursor shape
    // nor extends a selection.
    if (pair && m_gutterView) {
        m_gutterView->highlightPillLayerForWrappedSubstring(pair);
        viewport()->setCursor(Qt::ArrowCursor);
        return;
    }
    // The pointer has left the pill of a folded pair, so its highlight goes, unless the pointer is
    // over the same pair's pill in the gutter.
    if (m_gutterView && m_gutterView->highlightedPillLayer() && m_gutterView->highlightedPillLayer()->folded
        && !m_gutterView->hoversHighlightedPillLayer())
        m_gutterView->setHighlightedPillLayer(nullptr);
    viewport()->setCursor(Qt::IBeamCursor);
    QPlainTextEdit::mouseMoveEvent(event);
}

void PMJSONTextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (PMWrappedSubstring* pair = wrappedSubstringWithEllipsisRectRelevantToEvent(event->position().toPoint())) {
            // A click on a pill unfolds its pair and does not reach the text. The pass replaces
            // the pair, so nothing may use the pointer after it.
            m_foldMarks.removeFolded(pair->wrappingRange);
            parse();
            return;
        }
    }
    QPlainTextEdit::mousePressEvent(event);
}

// ---- keys ----

void PMJSONTextView::writeSelectionToPasteboard(bool cut)
{
    if (!textCursor().hasSelection())
        return;
    // Goes through createMimeDataFromSelection(), which adds the property list to the text. The
    // clipboard takes ownership of the data.
    QApplication::clipboard()->setMimeData(createMimeDataFromSelection());
    // In a read-only view a cut only copies.
    if (cut && !isReadOnly())
        textCursor().removeSelectedText();
}

void PMJSONTextView::keyPressEvent(QKeyEvent* event)
{
    // The text control copies without asking the view, which adds the property list.
    if (event == QKeySequence::Copy || event == QKeySequence::Cut) {
        writeSelectionToPasteboard(event == QKeySequence::Cut);
        return;
    }
    // Shift is not among the modifiers left out, so Shift and Return also makes an ordinary
    // indented line. With the others the key goes on to the base class.
    const bool newline = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (newline && !isReadOnly()) {
        QTextCursor cursor = textCursor();
        QString indentation;
        // Repeats the white space at the start of the line, but only as far as it lies before the
        // insertion point: behind two tabs and a word the new line gets two tabs, directly behind
        // the first tab only one. A selection is replaced, and its start decides.
        if (cursor.selectionStart() > 0) {
            const QTextBlock block = document()->findBlock(cursor.selectionStart());
            const QString before = block.text().left(cursor.selectionStart() - block.position());
            qsizetype k = 0;
            while (k < before.size() && before.at(k).isSpace())
                ++k;
            indentation = before.left(k);
        }
        cursor.beginEditBlock();
        cursor.insertText(QStringLiteral("\n") + indentation);
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// ---- menus ----

QList<QAction*> PMJSONTextView::formatMenuItems(QObject* parent)
{
    QList<QAction*> items;
    // A text that does not parse cannot be written in another format, so it gets no items at all.
    const platform::Value value = objectValue();
    if (value.isNull())
        return items;
    struct Candidate {
        const char* title;
        PMJSONTextViewFormat format;
        std::optional<QString> text;
    };
    std::vector<Candidate> candidates;
    const std::optional<QString> xml = PMLSONSerialization::XMLStringWithObject(value, false);
    const std::optional<QString> xmlShort = PMLSONSerialization::XMLStringWithObject(value, true);
    const std::optional<QString> json = PMLSONSerialization::JSONStringWithObject(value, false, false);
    const std::optional<QString> jsonShort = PMLSONSerialization::JSONStringWithObject(value, true, true);
    if (xml)
        candidates.push_back({"XML", PMJSONTextViewFormatXML, xml});
    // When the shorthand comes out the same as the full form, a second item would change nothing
    // and is left out.
    if (xmlShort && xmlShort != xml)
        candidates.push_back({"XML Shorthand", PMJSONTextViewFormatXMLShorthand, xmlShort});
    const bool jsonItems = json.has_value();
    if (jsonItems) {
        candidates.push_back({"JSON", PMJSONTextViewFormatJSON, json});
        if (jsonShort && jsonShort != json)
            candidates.push_back({"JSON Shorthand", PMJSONTextViewFormatJSONShorthand, jsonShort});
    }
    const QString current = toPlainText();
    const bool images = PMShouldSetMenuActionImages();
    for (const Candidate& candidate : candidates) {
        // Sets the JSON items apart from the XML ones, and only when there are some above.
        if (candidate.format == PMJSONTextViewFormatJSON && !items.isEmpty()) {
            auto* separator = new QAction(parent);
            separator->setSeparator(true);
            items.append(separator);
        }
        auto* item = new QAction(tr(candidate.title), parent);
        item->setProperty("PMJSONTextViewFormat", int(candidate.format));
        item->setCheckable(true);
        // An item whose text is already shown is checked and carries no data; the others carry the
        // complete new text. changeFormatViaMenuItem() tells the two cases apart by that data.
        if (*candidate.text == current) {
            item->setChecked(true);
        } else {
            item->setData(*candidate.text);
            // The detected format whose text differs from the canonical one: "mixed".
            item->setProperty("PMMixedState", m_detectedFormat == candidate.format);
        }
        if (images) {
            if (candidate.format == PMJSONTextViewFormatXML || candidate.format == PMJSONTextViewFormatJSON)
                item->setIcon(formatMenuItemImageRepresentingJSON(candidate.format == PMJSONTextViewFormatJSON));
            else
                setMacOS26ImageWithSystemSymbolName(item, QStringLiteral("rectangle.compress.vertical"));
        }
        if (item->property("PMMixedState").toBool())
            platform::setMenuItemMixedState(item, true);
        connect(item, &QAction::triggered, this, [this, item] { changeFormatViaMenuItem(item); });
        items.append(item);
    }
    return items;
}

void PMJSONTextView::changeFormatViaMenuItem(QAction* item)
{
    const QVariant text = item->data();
    if (text.isValid()) {
        // The change can be undone and the current folding state is handed to the new text. A text
        // over the size limit is refused, which the beep answers.
        if (!setString(text.toString(), true, foldingState(), true))
            platform::beep();
        return;
    }
    // Choosing the item in force changes nothing; it stays on. Any other item without
    // text has nothing to change to.
    if (item->property("PMMixedState").toBool() || !item->isCheckable())
        platform::beep();
    // Triggering a checked item has already switched its check off by now, so it is switched on
    // again.
    item->setChecked(true);
}

QMenu* PMJSONTextView::menuForEvent(const QPoint& position)
{
    QMenu* menu = createStandardContextMenu(position);
    for (QAction* item : menu->actions()) {
        // Qt gives its standard actions these object names. Copy and cut are connected anew,
        // because the built-in ones would bypass writeSelectionToPasteboard().
        if (item->objectName() == QLatin1String("edit-copy") || item->objectName() == QLatin1String("edit-cut")) {
            const bool cut = item->objectName() == QLatin1String("edit-cut");
            disconnect(item, &QAction::triggered, nullptr, nullptr);
            connect(item, &QAction::triggered, this, [this, cut] { writeSelectionToPasteboard(cut); });
        }
    }
    menu->addSeparator();
    // The reader's message, on request: the text itself only shows where the error is.
    QAction* syntaxError = menu->addAction(tr("Show Syntax Error"));
    syntaxError->setObjectName(QStringLiteral("presentSyntaxError"));
    connect(syntaxError, &QAction::triggered, this, [this] { presentSyntaxError(); });
    validateMenuItem(syntaxError);
    QMenu* folding = menu->addMenu(tr("Folding"));
    setMacOS26ImageWithSystemSymbolName(folding->menuAction(), QStringLiteral("arrow.up.and.down.text.horizontal"));
    // The object name is what validateMenuItem() goes by, so a new item needs a case there to be
    // switched on and off.
    auto add = [&](const char* title, const char* name, const char* symbol, auto action) {
        QAction* item = folding->addAction(tr(title));
        item->setObjectName(QLatin1String(name));
        setMacOS26ImageWithSystemSymbolName(item, QLatin1String(symbol));
        connect(item, &QAction::triggered, this, action);
        validateMenuItem(item);
        return item;
    };
    add("Show Folding Gutter", "toggleGutter", "arrow.up.and.down.text.horizontal", [this] { toggleGutter(); });
    folding->addSeparator();
    add("Fold All", "foldAll", "arrow.down.and.line.horizontal.and.arrow.up", [this] { foldAll(); });
    add("Unfold All", "unfoldAll", "arrow.up.and.line.horizontal.and.arrow.down", [this] { unfoldAll(); });
    folding->addSeparator();
    add("Restore Default", "restoreDefaultFolding", "arrow.uturn.backward", [this] { restoreDefaultFolding(); });

    const QList<QAction*> formats = formatMenuItems(menu);
    // Separators are not counted: two or more formats get a submenu of their own, and a single one
    // goes directly into the menu.
    const int realItems = int(std::count_if(formats.begin(), formats.end(), [](QAction* a) { return !a->isSeparator(); }));
    if (realItems == 0)
        return menu;
    if (!menu->isEmpty())
        menu->addSeparator();
    if (realItems >= 2) {
        QMenu* format = menu->addMenu(tr("Format"));
        setMacOS26ImageWithSystemSymbolName(format->menuAction(), QStringLiteral("textformat"));
        format->addActions(formats);
    } else {
        menu->addActions(formats);
        menu->addSeparator();
    }
    return menu;
}

void PMJSONTextView::validateMenuItem(QAction* item)
{
    const QString name = item->objectName();
    if (name == QLatin1String("toggleGutter")) {
        item->setEnabled(true);
        item->setCheckable(true);
        item->setChecked(m_showsGutter);
        return;
    }
    if (name == QLatin1String("presentSyntaxError")) {
        item->setEnabled(!m_error.isEmpty());
        return;
    }
    // Starts with false because canFold() writes nothing when folding is not possible; the folding
    // items are then all disabled. An item with a name not listed here keeps its state.
    bool fold = false, unfold = false, restore = false;
    const bool any = canFold(&fold, &unfold, &restore);
    if (name == QLatin1String("foldAll"))
        item->setEnabled(any && fold);
    else if (name == QLatin1String("unfoldAll"))
        item->setEnabled(any && unfold);
    else if (name == QLatin1String("restoreDefaultFolding"))
        item->setEnabled(any && restore);
}

void PMJSONTextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuForEvent(event->pos());
    // popup() returns while the menu is still open, so the menu has to delete itself when it
    // closes. The format items are its children and go with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- clipboard ----

std::optional<platform::Value> PMJSONTextView::selectedPropertyList() const
{
    // Qt puts a paragraph separator character where the selection has a line break; the reader and
    // other programs expect ordinary line breaks.
    const QString selected = textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    if (selected.isEmpty())
        return std::nullopt;
    const platform::Value value = PMLSONSerialization::objectWithString(selected, nullptr, nullptr);
    // A selection that reads as nothing but a string goes out as plain text only.
    if (value.isNull() || value.isString())
        return std::nullopt;
    QString error;
    // Written only to see whether it works: a value that was read from JSON need not fit into an
    // XML property list. Null pointers above mean that neither format nor error of the reading is
    // wanted.
    platform::writeXMLPropertyList(value, &error);
    if (!error.isEmpty())
        return std::nullopt;
    return value;
}

// The text is there in any case. The property-list type is added only when the selection by itself
// reads as a complete value, so half an element is copied as plain text.
QMimeData* PMJSONTextView::createMimeDataFromSelection() const
{
    // Plain text, not the text control's rich forms (whose list of formats is fixed).
    auto* data = new QMimeData;
    data->setText(textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
    if (std::optional<platform::Value> list = selectedPropertyList()) {
        const QByteArray xml = platform::writeXMLPropertyList(*list);
        if (!xml.isEmpty())
            data->setData(QString::fromLatin1(kPasteboardType), xml);
    }
    return data;
}

// The program's property-list type and the foreign key type come before the text.
QStringList PMJSONTextView::readablePasteboardTypes(const QMimeData* source) const
{
    QStringList types;
    for (const QString& type : {QString::fromLatin1(kPasteboardType), QString::fromLatin1(kForeignKeyPasteboardType)}) {
        if (source->hasFormat(type))
            types << type;
    }
    if (source->hasText())
        types << QStringLiteral("text/plain");
    return types;
}

bool PMJSONTextView::canInsertFromMimeData(const QMimeData* source) const
{
    return !readablePasteboardTypes(source).isEmpty() || QPlainTextEdit::canInsertFromMimeData(source);
}

void PMJSONTextView::dropEvent(QDropEvent* event)
{
    // Drops take plain text only.
    m_dropping = true;
    // The base class inserts the dropped data by calling insertFromMimeData(), which leaves out
    // the property-list types as long as the flag is set.
    QPlainTextEdit::dropEvent(event);
    m_dropping = false;
}

void PMJSONTextView::insertFromMimeData(const QMimeData* source)
{
    // True means that the paste has been dealt with, which includes cases where nothing was
    // inserted. Only on false does the plain text go in, after its own size check.
    if (!m_dropping && readSelectionFromPasteboard(source))
        return;
    const QString text = source->text();
    if (text.size() > kMaximumPasteSize) {
        alertTextTooLarge();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

bool PMJSONTextView::readSelectionFromPasteboard(const QMimeData* source)
{
    const QString keyType = QString::fromLatin1(kForeignKeyPasteboardType);
    const QString ownType = QString::fromLatin1(kPasteboardType);
    if (source->hasFormat(ownType)) {
        const QString plain = source->text();
        if (!plain.isEmpty()) {
            PMJSONTextViewFormat format = PMJSONTextViewFormatNone;
            // The size is checked first, so that a huge text is not read just to decide how to
            // paste it.
            const bool parses = plain.size() <= kMaximumPasteSize && !objectValueFromString(plain, &format).isNull();
            // The plain text goes in literally when the editor has no format yet, when the text is
            // not a complete value, or when its format matches the editor's. What remains, such as
            // XML pasted into a JSON text, is converted through the property list.
            if (m_detectedFormat == PMJSONTextViewFormatNone || !parses || sameFamily(format, m_detectedFormat))
                return false; // the plain text serves as it is
        }
        return readSelectionFromPasteboardPropertyListData(source->data(ownType), std::nullopt);
    }
    if (source->hasFormat(keyType)) {
        const QString key = QString::fromUtf8(source->data(keyType));
        if (key.isEmpty())
            return true; // nothing to paste
        // The key comes in its own type and the text holds the value as a property list; both
        // together are inserted as a dictionary with one entry.
        return readSelectionFromPasteboardPropertyListData(source->text().toUtf8(), key);
    }
    return false;
}

bool PMJSONTextView::readSelectionFromPasteboardPropertyListData(const QByteArray& data, const std::optional<QString>& key)
{
    if (data.isEmpty() || isReadOnly())
        return false;
    // Answers true although nothing is inserted: the alert has told the user, and false would make
    // the caller paste the plain text after it.
    if (data.size() > kMaximumPasteSize) {
        platform::Alert alert;
        alert.messageText = tr("The property list is too large to paste.");
        alert.informativeText = tr("The editor takes at most %1 MB at once.").arg(kMaximumPasteSize / (1024 * 1024));
        alert.window = window();
        platform::runAlert(alert);
        return true;
    }
    platform::PropertyListReadResult read = platform::readPropertyList(data);
    if (!read.ok() || read.value.isNull())
        return false;
    platform::Value value = read.value;
    if (key)
        value = platform::Value(platform::Dictionary::make({{*key, value}}));
    std::optional<QString> text;
    const bool prefersJSON = defaults().boolForKey(kPrefersJSON);
    // The inserted text follows the format of the text around it. The user's preference for JSON
    // counts only when no format has been detected.
    if (m_detectedFormat == PMJSONTextViewFormatJSON || m_detectedFormat == PMJSONTextViewFormatJSONShorthand
        || (m_detectedFormat == PMJSONTextViewFormatNone && prefersJSON)) {
        // Shorthand follows the editor's own format. The preference decides only when there is
        // none, as the other JSON format is ruled out here by name.
        const bool lson = m_detectedFormat == PMJSONTextViewFormatJSONShorthand
            || (m_detectedFormat != PMJSONTextViewFormatJSON && defaults().boolForKey(kPrefersShorthand));
        text = PMLSONSerialization::JSONStringWithObject(value, true, lson);
    }
    // Also reached when JSON was wanted but the value has no JSON form; the value then goes in as
    // XML.
    if (!text)
        text = PMLSONSerialization::XMLStringWithObject(value, true);
    if (!text)
        return false;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return false;
    QTextCursor cursor = textCursor();
    // Replaces the selection and counts as an ordinary edit: it can be undone, and the change
    // leads to a pass through textDidChange().
    cursor.insertText(trimmed);
    setTextCursor(cursor);
    return true;
}
