/*
 * Draws a list row through Qt's delegate interface: a name, with an optional icon on its left and
 * a badge or play triangle at the right edge. One cell object serves the rows in turn, so
 * painting, placing the editor and answering a tool tip start with configureForIndex, which
 * refills the shared m_state for the row asked about. The frame methods then divide the row from
 * that state, and drawing, editor, tool tip and hit test share their results. A frame asked for
 * without configuring first therefore belongs to whichever row came last.
 */
#include "ui/library_window/PMMovieCell.h"

#include "library/model/PMMainController.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSFont+PMBackwardsCompatibleSystemFont.h"
#include "ui/kit/NSImage+PMDrawing.h"
#include "ui/kit/NSString+PMHelpManagerDrawing.h"
#include "ui/kit/NSView+PMExtensions.h"
#include "ui/kit/PMAppearance.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolTip>

#include <cmath>

namespace {

const QString kCancelMark = QStringLiteral("\u2716");

// The first argument is a grey level from 0 (black) to 1, so white(0.0, 0.2) is a translucent
// black.
QColor white(double white, double alpha)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

// The playing mark: a small play triangle in the colour, 13 points high.
void drawPlayingSymbol(QPainter& painter, QPointF bottomLeft, const QColor& color)
{
    // The box stands on bottomLeft, and since y grows downwards its top is y - 13. The insets
    // leave a triangle 7 wide and 8 high.
    const double h = 13.0;
    const double w = 11.0;
    QPainterPath path;
    const QRectF box(bottomLeft.x(), bottomLeft.y() - h, w, h);
    const QRectF t = box.adjusted(2.5, 2.5, -1.5, -2.5);
    path.moveTo(t.left(), t.top());
    path.lineTo(t.right(), t.center().y());
    path.lineTo(t.left(), t.bottom());
    path.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path);
    painter.restore();
}

// Icons that count as a bare shape: drawWithFrame recolours or fades these and draws other icons
// as they are.
bool isTemplateIcon(const QIcon& icon)
{
    return icon.name().endsWith(QLatin1String("-symbolic")) || icon.isMask();
}

} // namespace

PMMovieCell::PMMovieCell(PMMainController* dataSource, QObject* parent) : QStyledItemDelegate(parent), m_dataSource(dataSource) {}

// Null and empty differ here: a null stored status means no badge at all, and the frame methods
// test for just that. A null input stays null even when canCancel is set. An empty one with
// percentage 40 is stored as a non-null text, with percentage 0 as null. "3" with canCancel
// becomes "3", a space and the cancel mark.
void PMMovieCell::setStatus(const QString& status, qint64 percentage, bool canCancel, bool hightlightCancelButton)
{
    m_state.percentage = percentage;
    m_state.canCancel = canCancel;
    m_state.isCancelButtonHighlighted = hightlightCancelButton;
    if (status.isNull())
        m_state.status = QString();
    else if (status.isEmpty())
        // A progress without text still gets its badge: the pie alone.
        m_state.status = canCancel ? kCancelMark : (percentage != 0 ? QStringLiteral("") : QString());
    else
        m_state.status = canCancel ? status + QLatin1Char(' ') + kCancelMark : status;
}

// A stored boolean decides outright, false included. With anything else stored, or nothing, the
// item count mode decides.
bool PMMovieCell::drawsEmphasizedStatusBadge()
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const platform::Value emphasize = defaults.objectForKey(prefs::keys::EmphasizeItemCountBadges);
    if (emphasize.isBool())
        return emphasize.boolean();
    return defaults.integerForKey(prefs::keys::ItemCountMode) > 2;
}

bool PMMovieCell::usesLargeListFont()
{
    return PMUsesLargeListFont();
}

double PMMovieCell::badgeWidth() const
{
    return badgeWidthUsingLargeFont(m_state.status, usesLargeListFont(), m_state.percentage != 0);
}

QSizeF PMMovieCell::cellSize(const QSizeF& baseSize) const
{
    QSizeF size = baseSize;
    // The 5 points added with the badge are the same gap that textFrameForCellFrame takes off
    // again between name and badge.
    const double step = iconWidth();
    if (!m_state.status.isNull())
        size.rwidth() += badgeWidth() + 5;
    if (m_state.playing)
        size.rwidth() += step;
    if (!m_state.icon.isNull())
        size.rwidth() += step;
    return size;
}

QRectF PMMovieCell::statusFrameForCellFrame(const QRectF& cellFrame) const
{
    if (m_state.status.isNull())
        return {};
    const double b = badgeWidth();
    // The badge may take at most 40% of the row. In a row 200 wide the limit is 80: a badge of 50
    // keeps its width, one of 120 is cut to 80. In a row 60 wide the limit is 24, so a badge of 30
    // is dropped, while one of 20 still fits and is shown.
    const double m = std::floor(cellFrame.width() * 0.4);
    if (b <= m)
        return QRectF(cellFrame.x() + cellFrame.width() - b, cellFrame.y(), b, cellFrame.height());
    if (m >= 26)
        return QRectF(cellFrame.x() + cellFrame.width() - m, cellFrame.y(), m, cellFrame.height());
    return {};
}

QRectF PMMovieCell::textFrameForCellFrame(const QRectF& cellFrame) const
{
    double x = cellFrame.x(), y = cellFrame.y(), w = cellFrame.width(), h = cellFrame.height();
    const QRectF status = statusFrameForCellFrame(cellFrame);
    if (!status.isEmpty())
        w -= status.width() + 5;
    if (m_state.playing)
        w -= 19;
    if (!m_state.icon.isNull()) {
        const double s = iconWidth();
        x += s;
        w -= s;
    }
    // The inset above the name. With the small font a row 20 high gets 4 - 2 = 2 and keeps 18 for
    // the text; a row 24 high keeps the full 4. The width is not clamped here and can go negative
    // in a very narrow row, so callers must cope with that.
    double t = usesLargeListFont() ? 3 : 4;
    if (h < 21)
        t -= 2;
    y += t;
    h -= t;
    return QRectF(x, y, w, h);
}

QFont PMMovieCell::nameFont(bool medium)
{
    const double size = usesLargeListFont() ? 13 : 11;
    return medium ? backwardsCompatibleSystemFontOfSize(size, 2) : PMSystemFontOfSize(size);
}

PMMovieCell::DrawingStates PMMovieCell::drawingStatesInView(const QWidget* view) const
{
    DrawingStates s;
    const auto* outline = qobject_cast<const PMMovieOutlineView*>(view);
    s.inOutlineView = outline != nullptr;
    // The row a drag aims at counts as highlighted, and as active too, because the window check
    // below is skipped for it. Without a view only the cell's own highlighted flag counts.
    s.highlighted = view && m_state.highlightedDropTarget ? true : m_state.highlighted;
    s.active = true;
    if (view && !m_state.highlightedDropTarget)
        s.active = drawsActiveWindowContent(view);
    // Emphasis also needs the keyboard focus: a selected row in an unfocused list is highlighted
    // but not emphasised. Without a view it is always false.
    s.emphasized = view && s.highlighted && s.active && view->hasFocus();
    // While a drag aims at another row, the selection's plates are grey: its names keep
    // their own colour so that they stay readable.
    if (outline && outline->draggingDestinationDropOnRow() >= 0 && !m_state.highlightedDropTarget)
        s.emphasized = false;
    s.inverted = isInFullyInvertedDarkMode(view);
    s.mainWindow = view && view->window() && view->window()->isActiveWindow();
    return s;
}

// Settles the plate by the first case that applies, so the order of the tests matters. Each path
// ends with either noPlate or plate set; style.text is assigned in just some of them and otherwise
// keeps its default. getNameEmphasis may be null.
PMMovieCell::BadgeStyle PMMovieCell::badgeStyle(const DrawingStates& s, bool* getNameEmphasis) const
{
    BadgeStyle style;
    const bool E = s.emphasized, I = s.inverted, H = s.highlighted, A = s.active;
    // A playing row with a status shows no play triangle, so its badge is emphasised whatever the
    // setting says.
    bool EB = drawsEmphasizedStatusBadge();
    if (m_state.playing && !m_state.status.isNull())
        EB = true;
    // The first choice of plate: a pressed cancel mark, or the error colour of a missing movie.
    std::optional<QColor> plate;
    if (m_state.canCancel && m_state.isCancelButtonHighlighted)
        plate = E || I ? white(1.0, 0.25) : white(0.55, 1.0);
    else if (m_state.status == QLatin1String("?"))
        plate = errorColorWithAlpha(1.0);
    // A section header or the emphasised selection may still lighten the plate.
    if ((m_state.pseudoGroupItem || E) && s.inOutlineView && !plate && (E || (I && EB))) {
        // An emphasised row in the outline gets here whatever the badge setting, a header without
        // emphasis only in the inverted look with emphasised badges. Once the plate is set, EB no
        // longer affects the chain below and matters just for getNameEmphasis.
        plate = white(1.0, 0.2);
        EB = true;
    }
    if (getNameEmphasis)
        *getNameEmphasis = EB;
    // Tested before the plate, so with rounded selection an emphasised row drops even the cancel
    // or error colour chosen above.
    if (E && PMSourceListUsesRoundedSelection) {
        style.noPlate = true;
    } else if (plate) {
        style.plate = plate;
    } else if (!EB) {
        style.noPlate = true;
        if (!E)
            style.text = white(I ? 1.0 : 0.0, PMShouldIncreaseContrast() ? 0.95 : (A ? 0.3 : 0.23));
    } else if (I || m_state.playing || PMShouldIncreaseContrast()) {
        style.plate = white(0.0, 0.2);
    } else {
        // An idle, unselected row in the light look with emphasised badges gets a faint black
        // plate (0.07). Selected without emphasis it loses the plate but keeps the same
        // half-transparent text.
        if (H)
            style.noPlate = true;
        else
            style.plate = white(0.0, 0.07);
        style.text = white(0.0, 0.5);
    }
    return style;
}

void PMMovieCell::drawWithFrame(QPainter& painter, const QRectF& cellFrame, const QWidget* view) const
{
    drawWithFrame(painter, cellFrame, drawingStatesInView(view));
}

// What depends on the widget arrives in s and the row's content comes from m_state, so this
// overload can draw without a view.
void PMMovieCell::drawWithFrame(QPainter& painter, const QRectF& frame, const DrawingStates& s) const
{
    const bool large = usesLargeListFont();
    const bool P = m_state.pseudoGroupItem;
    const bool E = s.emphasized;
    const bool I = s.inverted;
    const QFont font = nameFont(P || E);
    const QRectF textFrame = textFrameForCellFrame(frame);
    const QRectF statusFrame = statusFrameForCellFrame(frame);
    const bool hasBadge = !statusFrame.isEmpty();

    painter.save();
    // The playing mark, unless the badge tells the place (it is then emphasised).
    if (m_state.playing && m_state.status.isNull()) {
        const QColor color = E ? QColor(Qt::white) : (I ? white(1.0, 0.85) : white(0.0, 0.85));
        // The mark starts 17 points from the right edge, inside the 19 that textFrameForCellFrame
        // keeps free for it, so it never touches the name.
        drawPlayingSymbol(painter, QPointF(frame.x() + frame.width() - 17, frame.y() + frame.height() - (large ? 4 : 3)), color);
    }

    // The name.
    QColor textColor = m_state.textColor ? *m_state.textColor : (I ? white(1.0, 0.95) : white(0.0, 0.95));
    // Inside the outline this overrides even a text colour set in the state: white on an
    // emphasised row, dimmed for a header.
    if ((P || E) && s.inOutlineView) {
        if (E || !P)
            textColor = Qt::white;
        else
            textColor = I ? white(1.0, 0.5) : white(0.0, 0.4);
    }
    painter.setFont(font);
    painter.setPen(textColor);
    const QFontMetricsF metrics(font);
    // The name's line sits in the middle of what is left of the row below its top inset.
    QRectF nameRect = textFrame.adjusted(2, 0, -2, 0);
    const double lineHeight = std::ceil(metrics.height());
    const double centred = frame.top() + (frame.height() - lineHeight) / 2.0;
    if (centred > nameRect.top())
        nameRect.setTop(std::round(centred));
    const QString name = metrics.elidedText(m_state.stringValue, Qt::ElideRight, std::max(0.0, nameRect.width()));
    painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, name);

    // The badge.
    if (hasBadge) {
        const BadgeStyle style = badgeStyle(s);
        const PMBadgeBackground background = style.noPlate ? PMBadgeBackground::none()
            : style.plate ? PMBadgeBackground(*style.plate) : PMBadgeBackground();
        // Centred on the name's line.
        const double badgeHeight = std::ceil(QFontMetricsF(PMBadgeFont(large)).height()) + (large ? 0.5 : 0.0);
        const double lineCentre = nameRect.top() + lineHeight / 2.0;
        // An offset from the top of the badge's frame, not a painter coordinate. With the name's
        // line centred 12 below the row's top, a badge 14 high gets 5. One taller than the room
        // above the centre starts at 0.
        const double top = std::max(0.0, std::round(lineCentre - badgeHeight / 2.0 - statusFrame.y()));
        drawAsBadgeInRect(painter, m_state.status, statusFrame, large, style.text, background, nullptr, int(m_state.percentage), 0, 0, 2,
                          top, -1, -1, false, true);
    }

    // The icon.
    if (!m_state.icon.isNull()) {
        const QSizeF iconSize(16, 16);
        const QRectF target(frame.x() + 2, frame.y() + std::ceil((frame.height() - iconSize.height()) / 2.0), iconSize.width(),
                            iconSize.height());
        const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        QPixmap pixmap = m_state.icon.pixmap(iconSize.toSize(), ratio);
        if (!pixmap.isNull()) {
            QColor tint;
            double fraction = 1.0;
            if (isTemplateIcon(m_state.icon)) {
                // Emphasised rows get a solid white icon and inverted ones a faint white.
                // Otherwise the icon keeps its own colour and fades further when its window is not
                // the active one.
                if (E)
                    tint = Qt::white;
                else if (I)
                    tint = Qt::white, fraction = 0.4;
                else
                    fraction = s.mainWindow ? 0.6 : 0.4;
            }
            if (tint.isValid()) {
                // SourceIn keeps the icon's transparency and replaces its colour. The copy needs
                // the pixmap's device pixel ratio before painting starts, or the icon would not
                // cover it at ratios other than 1.
                QPixmap tinted(pixmap.size());
                tinted.setDevicePixelRatio(pixmap.devicePixelRatio());
                tinted.fill(Qt::transparent);
                QPainter p(&tinted);
                p.drawPixmap(0, 0, pixmap);
                p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                p.fillRect(tinted.rect(), tint);
                p.end();
                pixmap = tinted;
            }
            painter.setOpacity(fraction);
            // The source rectangle counts the pixmap's own pixels, for instance 32 by 32 at ratio
            // 2, while the target stays 16 by 16.
            painter.drawPixmap(target, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
            painter.setOpacity(1.0);
        }
    }
    painter.restore();
}

// An empty result means that the name fits, which helpEvent uses as its test. The 4 added to the
// name's width are the 2 points drawWithFrame leaves on either side: a name 150 wide needs 154, so
// it fits a text frame of 160 but not one of 140. Outside the outline a row with an icon gets no
// expansion.
QRectF PMMovieCell::expansionFrameWithFrame(const QRectF& cellFrame, const QWidget* view, bool inOutlineView) const
{
    Q_UNUSED(view);
    const QFontMetricsF metrics(nameFont(m_state.pseudoGroupItem));
    const QRectF text = textFrameForCellFrame(cellFrame);
    const double needed = metrics.horizontalAdvance(m_state.stringValue) + 4;
    if (needed <= text.width())
        return {};
    if (!m_state.icon.isNull() && !inOutlineView)
        return {};
    return QRectF(cellFrame.x() - 2, cellFrame.y() - 1, needed + (text.x() - cellFrame.x()) + 4, cellFrame.height() + 2);
}

// Tests the text frame alone, so a point on the icon or the badge does not count as the name.
bool PMMovieCell::hitTestsEditableTextArea(const QPointF& point, const QRectF& cellFrame) const
{
    return m_state.editable && textFrameForCellFrame(cellFrame).contains(point);
}

void PMMovieCell::configureForIndex(const QModelIndex& index, const QWidget* view)
{
    // This method itself assigns just the name, the selection and whether the row is editable, so
    // the previous row's remaining state has to be cleared first.
    reset();
    const auto* outline = qobject_cast<const PMMovieOutlineView*>(view);
    if (!outline) {
        m_state.stringValue = index.data(Qt::DisplayRole).toString();
        return;
    }
    const platform::Value item = outline->itemForIndex(index);
    m_state.stringValue = m_dataSource ? m_dataSource->libraryWindowController().outlineViewObjectValueByItem(item) : index.data(Qt::DisplayRole).toString();
    m_state.highlighted = outline->selectionModel() && outline->selectionModel()->isSelected(index);
    if (m_dataSource) {
        m_state.editable = m_dataSource->libraryWindowController().outlineViewCanEditItem(item);
        // Comes last and receives the cell itself, so what the controller sets here wins over the
        // values assigned above.
        m_dataSource->libraryWindowController().outlineViewWillDisplayCell(*this, item);
    }
}

void PMMovieCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cell is configured for each row as it is drawn, as the list's one cell.
    auto* self = const_cast<PMMovieCell*>(this);
    // Qt declares paint const, hence the cast. The base class's paint is not called, so no
    // selection background is drawn here.
    self->configureForIndex(index, option.widget);
    QRectF frame = option.rect;
    if (const auto* outline = qobject_cast<const PMMovieOutlineView*>(option.widget))
        frame = outline->correctedFrame(frame, outline->rowForIndex(index), true, true);
    drawWithFrame(*painter, frame, option.widget);
}

QSize PMMovieCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The source list asks every row for its size (its scroll range counts them all, the
    // rows of open folders too) whenever it lays its rows out. A row there is as wide as
    // the list's one column, stretched to the list, and as high as its item makes it: no
    // row is configured for it, which would count the movies below every container.
    if (const auto* outline = qobject_cast<const PMMovieOutlineView*>(option.widget); outline && m_dataSource) {
        const double height = m_dataSource->libraryWindowController().outlineViewHeightOfRowByItem(outline->itemForIndex(index));
        return QSize(outline->viewport()->width(), int(std::lround(height)));
    }
    // Other views, or an outline without a controller, are measured from the content: the name
    // plus its 2-point margins, then whatever cellSize adds for badge, mark and icon.
    auto* self = const_cast<PMMovieCell*>(this);
    self->configureForIndex(index, option.widget);
    const QFontMetricsF metrics(nameFont(m_state.pseudoGroupItem));
    const QSizeF base(metrics.horizontalAdvance(m_state.stringValue) + 4, PMMovieOutlineView::rowHeight());
    return cellSize(base).toSize();
}

QWidget* PMMovieCell::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    // The parent widget owns the editor. It uses the regular weight even where the name is drawn
    // in the medium one.
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setFont(nameFont(false));
    return editor;
}

void PMMovieCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto* self = const_cast<PMMovieCell*>(this);
    self->configureForIndex(index, option.widget);
    QRectF frame = option.rect;
    if (const auto* outline = qobject_cast<const PMMovieOutlineView*>(option.widget))
        frame = outline->frameOfCellAtColumn(outline->rowForIndex(index));
    // The editor covers the name only, centred on the row.
    QRectF text = textFrameForCellFrame(frame);
    // Tall enough for the line edit, but always 2 points less than the row. A row of 24 with a
    // size hint of 22 gives 22, a row of 17 only 15. setTop moves the top edge and keeps the
    // bottom, so setHeight has to follow it.
    const double height = std::min(frame.height() - 2, std::max(text.height(), editor->sizeHint().height() * 1.0));
    text.setTop(frame.y() + (frame.height() - height) / 2.0);
    text.setHeight(height);
    editor->setGeometry(text.toAlignedRect());
}

bool PMMovieCell::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!event || event->type() != QEvent::ToolTip || !view)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    configureForIndex(index, view);
    QRectF frame = option.rect;
    const auto* outline = qobject_cast<const PMMovieOutlineView*>(view);
    if (outline)
        frame = outline->frameOfCellAtColumn(outline->rowForIndex(index));
    // The tip appears only for a name that is cut off. When it fits, a tip left from another row
    // is hidden, and returning true keeps the base class from showing one of its own.
    if (expansionFrameWithFrame(frame, view, outline != nullptr).isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), m_state.stringValue, view);
    return true;
}
