/*
 * Builds the tooltip text for a grid item and shows it in one shared, frameless popover near the
 * tile. A request goes through showForPreviewView, which either starts a single-shot timer or
 * calls showNow directly; showNow asks PMToolTipText for the words, then sizes, places and fades
 * in the frame. Two tile numbers hold the state: m_delayed is the tile still waiting,
 * m_previewView the one on display, and 0 means none in both. hideForPreviewView clears them, and
 * the fade's end handler hides the frame only while m_previewView is 0.
 */
#include "ui/library_window/PMPreviewViewToolTipPopover.h"
#include "ui/library_window/PMGridSettings.h"
#include "ui/kit/PMAppearance.h"

#include <QtCore/QPropertyAnimation>

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "library/maintenance/PMListAppearance.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSString+PMHelpManagerDrawing.h"
#include "ui/library_window/PMPreviewViewPrototype.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>


// A movie supplies its own text; a container's is assembled from name, file count and branch tags.
// An empty result means no popover, which showNow relies on. A negative tileWidth skips the test
// of whether the name fits, so the name is then given whatever its length.
QString PMToolTipText(const platform::Value& item, double tileWidth, bool largeFont)
{
    PMLibraryContainer* container = PMContainer(item);
    if (!container) {
        PMMovieRepresentationPrototype* movie = PMMovie(item);
        return movie ? movie->toolTip() : QString();
    }
    const QString name = container->displayName();
    // The tag values that a smart group's subdivision has fixed, seen through a search's copy.
    using platform::Value;
    // Only the branch is read through the proxy; the name and the counts still come from the
    // container itself. Without a proxy the container serves as its own.
    const Value proxyValue = container->value(QStringLiteral("Search Proxy"));
    const PMLibraryContainer* proxy = PMContainer(proxyValue) ? PMContainer(proxyValue) : container;
    const Value branchValue = proxy->value(QStringLiteral("Subdivision Branch"));
    const platform::DictionaryPtr branch = branchValue.isDictionary() ? branchValue.dictionary() : nullptr;
    const bool hasBranch = branch && !branch->isEmpty();
    if (tileWidth >= 0 && !name.isEmpty() && !hasBranch) {
        // The tile shows the whole name already: nothing to add.
        const QString count = PMItemCountString(*container);
        // The badge takes its width, one inset and 8 points from the label. If the inset were 4, a
        // 160-point tile would leave 152 without a badge and 160 - (30 + 4 + 8) = 118 with a
        // 30-point one.
        const double available = count.isEmpty() ? tileWidth - 2 * PMPreviewLabelInset()
                                                 : tileWidth - (badgeWidthUsingLargeFont(count, largeFont, false) + PMPreviewLabelInset() + 8);
        const double width = QFontMetricsF(PMPreviewLabelFont(false, largeFont)).horizontalAdvance(name);
        // A name up to 5% too wide still counts as fitting: with 118 points available the limit is
        // 123.9. The tiny addend lets a name lying exactly on the limit pass despite rounding.
        if (width < 1.05 * available + std::ldexp(1.0, -23))
            return QString();
    }
    QString text = name.trimmed();
    const qsizetype files = container->numberOfNonProxyMovieChildren();
    if (files > 0) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files);
    }
    if (hasBranch) {
        QStringList keys = branch->keys();
        // Sorted so that the lines follow the name order rather than whatever order the dictionary
        // returns.
        std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return PMCompareNamesBySortString(a, b) < 0; });
        for (const QString& key : keys) {
            const Value entry = branch->value(key);
            const Value values = entry.isDictionary() ? entry.dictionary()->value(QStringLiteral("Values")) : Value();
            // This also skips entries that are not dictionaries, since they yield an empty Value
            // above; the "Tag" lookup below depends on that.
            if (!values.isArray())
                continue;
            QStringList shown;
            for (const Value& v : *values.array())
                shown << (v.isString() ? v.string() : v.description());
            if (!text.isEmpty())
                text += QLatin1Char('\n');
            text += QStringLiteral("•") + entry.dictionary()->value(QStringLiteral("Tag")).string() + QStringLiteral(": ") + shown.join(QStringLiteral(", "));
        }
    }
    return text;
}

PMPreviewViewToolTipPopover& PMPreviewViewToolTipPopover::shared()
{
    // Allocated and never deleted, so its timer and widgets are not torn down by static
    // destruction after the application object has gone.
    static PMPreviewViewToolTipPopover* popover = new PMPreviewViewToolTipPopover;
    return *popover;
}

PMPreviewViewToolTipPopover::PMPreviewViewToolTipPopover()
{
    m_delayTimer.setSingleShot(true);
    QObject::connect(&m_delayTimer, &QTimer::timeout, [this] {
        // Only a tile still waiting gets the popover.
        if (m_delayed && m_pending.grid)
            showNow();
    });
}

int PMPreviewViewToolTipPopover::delayMilliseconds()
{
    // Follows the style's wake-up delay, 700 ms without a style; a style reporting zero or less
    // gets 1000 ms.
    const int ms = QApplication::style() ? QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay) : 700;
    return ms < 1 ? 1000 : ms;
}

QString PMPreviewViewToolTipPopover::text() const
{
    return m_label ? m_label->text() : QString();
}

QWidget* PMPreviewViewToolTipPopover::window() const
{
    return m_frame;
}

bool PMPreviewViewToolTipPopover::isVisibleOrRecentlyHidden() const
{
    // The 200 ms count from the start of the fade-out, because hideForPreviewView clears
    // m_previewView at that moment. Within them the next tile gets its popover without the delay.
    return m_previewView || (m_sinceHide.isValid() && m_sinceHide.elapsed() < 200);
}

void PMPreviewViewToolTipPopover::showForPreviewView(QWidget* grid, quint64 tile, const platform::Value& item, const QRectF& rect,
                                                     double labelWidth, bool fromPointer, bool wideInset)
{
    if (!PMGridSettings::boolValue(QStringLiteral("Show Thumbnail Popover"), true) ||
        (!fromPointer && PMGridSettings::boolValue(QStringLiteral("Show Thumbnail Popover: Suppress While Scrolling"), false))) {
        hideForPreviewView(0);
        return;
    }
    // A repeated request for the tile on display changes nothing, so the popover keeps its place
    // even if the rectangle differs.
    if (m_previewView == tile && tile)
        return;
    m_delayTimer.stop();
    m_delayed = 0;
    m_pending = {grid, item, rect, labelWidth, wideInset};
    if (!isVisibleOrRecentlyHidden()) {
        hideForPreviewView(0);
        m_delayed = tile;
        m_delayTimer.start(delayMilliseconds());
    } else {
        m_delayed = tile;
        showNow();
    }
}

void PMPreviewViewToolTipPopover::showNow()
{
    // The request is used up first, so whichever way this method ends, no tile is left waiting.
    const quint64 tile = m_delayed;
    m_delayed = 0;
    QWidget* grid = m_pending.grid;
    if (!grid || !grid->isVisible()) {
        hideForPreviewView(0);
        return;
    }
    const bool large = PMUsesLargeContentFont();
    const QString text = PMToolTipText(m_pending.item, m_pending.labelWidth, large);
    // Moving from a tile with a popover to one whose name fits ends here: the old popover fades
    // out and the 200 ms grace period starts.
    if (text.isEmpty()) {
        hideForPreviewView(0);
        return;
    }
    // Built on first use and reused afterwards. It ignores the mouse and does not activate, so the
    // grid's window keeps its focus.
    if (!m_frame) {
        m_frame = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        m_frame->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_frame->setAttribute(Qt::WA_ShowWithoutActivating);
        m_frame->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(m_frame);
        layout->setContentsMargins(8, 8, 8, 8);
        m_label = new QLabel(m_frame);
        m_label->setWordWrap(true);
        // Names are shown literally, even when they contain something that looks like markup.
        m_label->setTextFormat(Qt::PlainText);
        layout->addWidget(m_label);
    }
    // Fades in when it appears; a popover already shown moves to the new tile at full opacity.
    const bool appearing = !m_frame->isVisible();
    m_previewView = tile;
    QFont font = QGuiApplication::font();
    font.setPointSizeF(large ? 13 : 11);
    m_label->setFont(font);
    // A secondary text colour, but one that reads: at least 4.5:1 on the popover in the
    // light and the dark look alike.
    QPalette palette = QGuiApplication::palette();
    const QColor background = palette.color(QPalette::Window);
    palette.setColor(QPalette::WindowText, PMReadableTextColor(palette.color(QPalette::PlaceholderText), background));
    m_frame->setPalette(palette);
    m_frame->setAutoFillBackground(true);
    m_label->setForegroundRole(QPalette::WindowText);
    m_label->setText(text);
    // At most 0.3 of the screen's width and height.
    QScreen* screen = grid->screen();
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1600, 1000);
    const int maxWidth = int(std::floor(visible.width() * 0.3));
    const int maxHeight = int(std::floor(visible.height() * 0.3));
    m_label->setMaximumWidth(maxWidth);
    // Measures the text wrapped at the maximum width, then caps the height; on the 1600 by 1000
    // fallback the label is at most 480 by 300. adjustSize must follow, as the placement below
    // uses the frame's final size.
    const QSize natural = QFontMetrics(font).boundingRect(QRect(0, 0, maxWidth, 10000), Qt::TextWordWrap, text).size();
    m_label->setFixedSize(std::min(natural.width() + 2, maxWidth), std::min(natural.height() + 2, maxHeight));
    m_frame->adjustSize();
    // Below the tile, centred on it, kept on the screen.
    const double d = m_pending.wideInset ? 7 : 4;
    const QRectF inset = m_pending.rect.adjusted(d, d, -d, -d);
    QPoint at = grid->mapToGlobal(QPoint(int(inset.center().x() - m_frame->width() / 2.0), int(inset.bottom())));
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires; a frame wider than the screen starts at its left edge.
    at.setX(std::clamp(at.x(), visible.left(), std::max(visible.left(), visible.right() - m_frame->width())));
    // Without room underneath, the popover goes above, its bottom at the inset rectangle's top.
    if (at.y() + m_frame->height() > visible.bottom())
        at.setY(grid->mapToGlobal(QPoint(0, int(inset.top()))).y() - m_frame->height());
    m_frame->move(at);
    if (appearing) {
        if (m_fade)
            m_fade->stop();
        // Made transparent before show, otherwise the frame would flash at full opacity ahead of
        // the fade.
        m_frame->setWindowOpacity(0.0);
        m_frame->show();
        fadeTo(1.0);
    } else {
        // A fade-out may still be running here and would overwrite the full opacity set next.
        if (m_fade)
            m_fade->stop();
        m_frame->setWindowOpacity(1.0);
        m_frame->show();
    }
    m_frame->raise();
}

void PMPreviewViewToolTipPopover::fadeTo(double opacity)
{
    if (!m_frame)
        return;
    if (!m_fade) {
        m_fade = new QPropertyAnimation(m_frame, "windowOpacity", m_frame);
        m_fade->setDuration(200);
        QObject::connect(m_fade, &QPropertyAnimation::finished, m_frame, [this] {
            // Faded out and not asked for again meanwhile: closed.
            if (m_frame->windowOpacity() <= 0.0 && !m_previewView)
                m_frame->hide();
        });
    }
    m_fade->stop();
    // Starts from the current opacity, so a fade-out that interrupts a fade-in at 0.4 goes down
    // from 0.4 without a jump.
    m_fade->setStartValue(m_frame->windowOpacity());
    m_fade->setEndValue(opacity);
    m_fade->start();
}

// Tile 0 matches whichever tile is shown or waiting. Another number acts only on that tile: once
// the popover has moved from tile 5 to 6, a late call for 5 does nothing.
void PMPreviewViewToolTipPopover::hideForPreviewView(quint64 tile)
{
    if (m_previewView && (!tile || tile == m_previewView)) {
        m_sinceHide.start();
        // Must be cleared before the fade ends, or the finished handler would leave a fully
        // transparent frame open.
        m_previewView = 0;
        if (m_frame && m_frame->isVisible())
            fadeTo(0.0);
        else if (m_frame)
            m_frame->hide();
    }
    if (m_delayed && (!tile || tile == m_delayed)) {
        m_delayed = 0;
        m_delayTimer.stop();
    }
}
