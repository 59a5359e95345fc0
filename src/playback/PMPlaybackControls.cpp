/*
 * Builds a movie's playback bar: a time slider, transport and volume controls, and the window that
 * lets the bar float over the picture. The placement functions work bottom-up, with y rising from
 * the lower edge, and the window converts to Qt's top-down geometry just before setGeometry().
 * positionWithReferenceView() must run before a drag, since it stores the reference rectangle and
 * the permission to move that dragging relies on. A drag then rewrites the shared placement, from
 * which updateMaskImage() derives the corner radius and shadow that the bar reads when it paints.
 * The slider seeks through callbacks or the player and repaints only when its visible state has
 * changed.
 */
#include "playback/PMPlaybackControls.h"
#include "playback/PMPlayerWindowGeometry.h"

#include "foundation/PMFunctions.h"
#include "foundation/PMSettingsKeys.h"
#include "library/maintenance/PMListAppearance.h"
#include "platform/UserDefaults.h"
#include "platform/media/Player.h"
#include "playback/PMMovieView.h"
#include "playback/PMPlayback.h"
#include "ui/kit/NSString+PMHelpManagerDrawing.h"
#include "ui/kit/PMAppearance.h"
#include "ui/kit/NSView+PMExtensions.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include "ui/kit/PMOptionalMenuButton.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSlider>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Lengths, radii and spans up to this limit count as zero, so a tiny rounding remainder is neither
// divided by nor drawn as a corner.
constexpr double kEpsilon = std::numeric_limits<float>::epsilon();
// The distance in points that a floating bar keeps from the edges of its reference. It is also the
// reach within which a dragged bar snaps to a gap or to the centre, so changing it alters both.
constexpr double kGap = 15;

platform::UserDefaults& settings()
{
    return platform::UserDefaults::standard();
}

// A glyph's icon: white, and faint while its button is disabled (the bar is dark whatever
// the desktop's look, so the style's own disabled look would not show).
QIcon glyphIcon(const QPixmap& pixmap)
{
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmapWithOpacity(pixmap, 0.35), QIcon::Disabled);
    return icon;
}

// The transport glyphs, drawn in white so that they read on the dark bar.
QIcon glyph(const QString& name)
{
    // The pixmap holds 22 times the ratio in device pixels but is painted in 22 by 22 units: at a
    // ratio of 2 it is 44 pixels wide and the coordinates below stay the same. Without an
    // application object the ratio falls back to 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(22, 22) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 230));
    const auto triangle = [&](double x, double w, bool right) {
        QPainterPath path;
        if (right) {
            path.moveTo(x, 5);
            path.lineTo(x + w, 11);
            path.lineTo(x, 17);
        } else {
            path.moveTo(x + w, 5);
            path.lineTo(x, 11);
            path.lineTo(x + w, 17);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    // A name that matches no branch leaves the pixmap transparent, so a misspelt name gives an
    // empty icon and no error.
    if (name == u"play") {
        triangle(6, 11, true);
    } else if (name == u"pause") {
        p.drawRect(QRectF(6, 5, 3.5, 12));
        p.drawRect(QRectF(12.5, 5, 3.5, 12));
    } else if (name == u"next") {
        triangle(5, 9, true);
        p.drawRect(QRectF(15, 5, 2.5, 12));
    } else if (name == u"previous") {
        p.drawRect(QRectF(4.5, 5, 2.5, 12));
        triangle(8, 9, false);
    } else if (name == u"forward") {
        triangle(3, 8, true);
        triangle(11, 8, true);
    } else if (name == u"backward") {
        triangle(3, 8, false);
        triangle(11, 8, false);
    } else if (name == u"enter" || name == u"exit") {
        // Four corners pointing out of (enter) or into (exit) the picture.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 230), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const bool out = name == u"enter";
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) {
                // For the upper left corner (sx and sy both -1) the corner is (4, 5). Entering
                // puts the tip there with arms running inwards to (8, 5) and (4, 8.5); exiting
                // puts the tip at (8.5, 9) with arms running outwards to (4.5, 9) and (8.5, 5.5).
                const QPointF corner(11 + sx * 7, 11 + sy * 6);
                const QPointF tip = out ? corner : QPointF(11 + sx * 2.5, 11 + sy * 2);
                const double dx = out ? -sx * 4.0 : sx * 4.0, dy = out ? -sy * 3.5 : sy * 3.5;
                p.drawLine(tip, tip + QPointF(dx, 0));
                p.drawLine(tip, tip + QPointF(0, dy));
            }
    } else if (name == u"locked" || name == u"unlocked") {
        p.drawRoundedRect(QRectF(5, 10, 12, 9), 1.5, 1.5);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 230), 1.8));
        QPainterPath shackle;
        // Both shackles are 7 wide. Locked, it spans 7.5 to 14.5 and stands centred on the body,
        // which spans 5 to 17; unlocked, it moves 4 to the right, and its right end hangs free
        // because the closing line below is left out.
        const double right = name == u"locked" ? 14.5 : 18.5;
        const double left = name == u"locked" ? 7.5 : 11.5;
        shackle.moveTo(left, 10);
        shackle.lineTo(left, 7);
        // A sweep of -180 degrees from 180 runs clockwise in Qt, from the left side over the top
        // to the right. A positive sweep would bend the shackle downwards.
        shackle.arcTo(QRectF(left, 3, right - left, 7), 180, -180);
        if (name == u"locked")
            shackle.lineTo(right, 10);
        p.drawPath(shackle);
    } else if (name == u"ellipsis") {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 230), 1.5));
        p.drawEllipse(QRectF(3.5, 3.5, 15, 15));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 230));
        for (double x : {7.0, 11.0, 15.0})
            p.drawEllipse(QPointF(x, 11), 1.3, 1.3);
    } else if (name == u"rotate") {
        // A three-quarter circle with an arrow head: turning clockwise.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 230), 1.8, Qt::SolidLine, Qt::RoundCap));
        // drawArc() counts in sixteenths of a degree, and negative sweeps run clockwise: this one
        // goes from twelve o'clock round to nine and leaves the upper left quarter open.
        p.drawArc(QRectF(4.5, 4.5, 13, 13), 90 * 16, -270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 230));
        QPainterPath head;
        head.moveTo(11, 1.5);
        head.lineTo(15.5, 4.5);
        head.lineTo(11, 7.5);
        head.closeSubpath();
        p.drawPath(head);
    } else if (name == u"crop" || name == u"cropped") {
        // Two crossing corner brackets; filled between them while the picture is cropped.
        if (name == u"cropped")
            p.drawRect(QRectF(7, 7, 8, 8));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 230), 1.8, Qt::SolidLine, Qt::SquareCap));
        p.drawPolyline(QPolygonF({QPointF(7, 3), QPointF(7, 15), QPointF(19, 15)}));
        p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(15, 7), QPointF(15, 19)}));
    } else if (name == u"chapters") {
        // A list: three bullets and lines.
        for (double y : {6.0, 11.0, 16.0}) {
            p.drawEllipse(QPointF(5, y), 1.4, 1.4);
            p.drawRect(QRectF(8.5, y - 0.9, 10, 1.8));
        }
    } else if (name == u"volume" || name == u"muted") {
        QPainterPath speaker;
        speaker.moveTo(3, 8.5);
        speaker.lineTo(7, 8.5);
        speaker.lineTo(11.5, 4.5);
        speaker.lineTo(11.5, 17.5);
        speaker.lineTo(7, 13.5);
        speaker.lineTo(3, 13.5);
        speaker.closeSubpath();
        p.drawPath(speaker);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 230), 1.5, Qt::SolidLine, Qt::RoundCap));
        if (name == u"volume") {
            // Starting at -60 degrees and sweeping 120 centres each wave on three o'clock, facing
            // away from the speaker.
            p.drawArc(QRectF(9, 7, 6, 8), -60 * 16, 120 * 16);
            p.drawArc(QRectF(9, 4, 10, 14), -60 * 16, 120 * 16);
        } else {
            p.drawLine(QPointF(14, 8), QPointF(19, 14));
            p.drawLine(QPointF(19, 8), QPointF(14, 14));
        }
    }
    // Painting has to end before the pixmap is handed on, because glyphIcon() copies it and
    // derives the faint variant from it.
    p.end();
    return glyphIcon(pixmap);
}

// Makes one button of the bar, owned by its parent widget. It refuses the focus, so that a click
// on it does not take the keyboard away from where it was.
PMContextButton* transportButton(QWidget* parent, const QString& icon, const QString& tip)
{
    auto* b = new PMContextButton(parent);
    b->setFlat(true);
    b->setIcon(glyph(icon));
    b->setIconSize(QSize(22, 22));
    b->setFixedSize(32, 30);
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolTip(tip);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                    "QPushButton:pressed { background: rgba(255,255,255,40); border-radius: 5px; }"
                                    "QPushButton:disabled { background: transparent; }"));
    return b;
}

double fractionOf(const QString& description)
{
    bool ok = false;
    const double f = description.toDouble(&ok);
    return ok && std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
}

// A placement between the gaps as the stored text. Where the reference leaves no room to
// move (a zero span), the bar stands at the start: the fraction 0, never "nan" or "inf".
QString fractionDescription(double offset, double span)
{
    // An offset of 31 in a span of 620 becomes "0.050000", which fractionOf() turns back into
    // 0.05.
    const double f = span > kEpsilon ? offset / span : 0.0;
    return QString::asprintf("%f", std::isfinite(f) ? f : 0.0);
}

} // namespace

// ---------------------------------------------------------------------------
// The time slider

PMTimeSliderTexts PMTimeSliderTextsFor(double D, double T, bool optionKey, double textRectWidth, const QString& alternateMinimum,
                                       const QString& alternateMaximum)
{
    // With D = 100 and T = 40 the right text is the remaining 60 seconds behind a minus sign, or
    // the whole 100 with Option held. At T = 99.7 no more than half a second remains, so the right
    // text stays empty.
    PMTimeSliderTexts t;
    if (D > 0.01) {
        t.left = PMDurationString(T);
        if (optionKey)
            t.right = PMDurationString(D);
        else if (D - T > 0.5)
            t.right = QStringLiteral("-") + PMDurationString(D - T);
    } else {
        // Without a usable duration the delegate's messages take over. Below 250 points the left
        // one is dropped, which leaves the room to the right one.
        if (textRectWidth >= 250)
            t.left = alternateMinimum;
        t.right = alternateMaximum;
    }
    return t;
}

PMMovieTimeSlider::PMMovieTimeSlider(QWidget* parent) : QWidget(parent)
{
    // layoutControls() and the bar's paintEvent() use the same 23 for the slider's strip, so the
    // three values have to change together.
    setFixedHeight(23);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    invalidateSelection();
}

static PMPlayerViewContent* contentOf(const PMMovieView* view)
{
    return view ? view->content() : nullptr;
}

double PMMovieTimeSlider::currentTimeValue() const
{
    const PMPlayerViewContent* c = contentOf(_movieView);
    return c && c->moviePlayer ? c->moviePlayer->currentTime() : 0.0;
}

// Moves playback, preferring the seek callback. The player is addressed directly only where no
// callback is set, so an owner that sets one takes over the whole seek.
void PMMovieTimeSlider::setCurrentTimeValue(double seconds)
{
    if (seek)
        seek(seconds);
    else if (PMPlayerViewContent* c = contentOf(_movieView); c && c->moviePlayer)
        c->moviePlayer->seekToTime(seconds);
    update();
}

double PMMovieTimeSlider::durationValue() const
{
    const PMPlayerViewContent* c = contentOf(_movieView);
    if (c && c->moviePlayer)
        return c->moviePlayer->duration();
    // The choice decides the texts. A still image reports 0 and so gets the delegate's messages;
    // with neither player nor image, 0.1 exceeds the 0.01 limit and takes the time branch, where
    // the remaining 0.1 is too short for a right text.
    return c && c->movieReplacingImage ? 0.0 : 0.1;
}

// A negative bound means "not set". With just an end marked, the selection is taken to begin at 0.
double PMMovieTimeSlider::selectionStartTimeValue() const
{
    if (_selectionStartTimeValue < 0 && _selectionEndTimeValue > 0)
        return 0;
    return _selectionStartTimeValue;
}

// The counterpart for the end: with just a start marked after 0, the selection runs to the
// duration. With neither marked this stays -1, which selectionRectInRect() takes as no selection.
double PMMovieTimeSlider::selectionEndTimeValue() const
{
    if (_selectionEndTimeValue < 0 && _selectionStartTimeValue > 0)
        return durationValue();
    return _selectionEndTimeValue;
}

void PMMovieTimeSlider::setSelectionStartTimeValue(double seconds)
{
    _selectionStartTimeValue = seconds;
    update();
}

void PMMovieTimeSlider::setSelectionEndTimeValue(double seconds)
{
    _selectionEndTimeValue = seconds;
    update();
}

void PMMovieTimeSlider::invalidateSelection()
{
    _selectionStartTimeValue = _selectionEndTimeValue = -1;
    update();
}

QString PMMovieTimeSlider::paintedState() const
{
    // What the drawing depends on: the playhead's pixel and the two texts.
    const double D = durationValue();
    const double T = _isTracking ? _trackedValue : currentTimeValue();
    // The same width that paintEvent() passes for the bar, which reaches past the widget by x() on
    // both sides. The two must agree, or the pixel compared here would not be the one painted.
    const double W = width() + 2.0 * x();
    // Rounding to a pixel is what saves repaints: at 400 points for 200 seconds, T = 50.0 and T =
    // 50.2 both give 100. The value -1 stands for a duration too short to place a playhead.
    const long long pixel = D > 0.01 ? std::llround(W * T / D) : -1;
    const PMTimeSliderTexts texts = PMTimeSliderTextsFor(D, T, QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier, width() - 16, {}, {});
    return QString::number(pixel) + u'|' + texts.left + u'|' + texts.right;
}

bool PMMovieTimeSlider::updateFromPlayer()
{
    // A hidden slider draws nothing, and its state asks the display server for the keys
    // held down: it is worked out when it is painted again.
    if (!isVisible())
        return false;
    // Compared with the state noted at the last paint, not at the last call, so the slider stays
    // due for a repaint until one has taken place. The result tells the caller whether a repaint
    // was requested.
    const QString state = paintedState();
    if (state == m_paintedState)
        return false;
    update();
    return true;
}

QRectF PMMovieTimeSlider::selectionRectInRect(const QRectF& R, double D) const
{
    const double start = selectionStartTimeValue(), end = selectionEndTimeValue();
    // An unset end is -1 and fails the first test; a zero duration fails the second, before it
    // could be divided by.
    if (!(end > 0) || !(D > 0))
        return {};
    const double W = R.width();
    // With W = 400 and D = 200, a selection from 50 to 80 seconds starts at 100 and is 60 wide.
    // One whose start and end coincide still gets a width of 1, so a lone mark remains visible.
    return QRectF(R.x() + std::round(W * start / D), R.y(), std::max(1.0, std::round(W * (end - start) / D)), R.height());
}

void PMMovieTimeSlider::drawShineInRect(QPainter& painter, const QRectF& r)
{
    painter.fillRect(QRectF(r.x(), r.y(), r.width(), 1), QColor::fromRgbF(1, 1, 1, 0.1f));
}

QRectF PMMovieTimeSlider::drawSelectionInRect(QPainter& painter, const QRectF& rect, double duration)
{
    const QRectF selection = selectionRectInRect(rect, duration);
    if (!selection.isEmpty()) {
        painter.fillRect(selection, palette().color(QPalette::Highlight));
        drawShineInRect(painter, selection);
    }
    return selection;
}

void PMMovieTimeSlider::drawProgressBarInRect(QPainter& painter, const QRectF& R)
{
    const PMPlayerViewContent* c = contentOf(_movieView);
    // Nothing is drawn without content, and the texts go as well, because they come at the end of
    // this same method.
    if (!isEnabled() || !c || (!c->moviePlayer && !c->movieReplacingImage))
        return;
    const double D = durationValue();
    // During a drag the playhead follows the pointer's time instead of the time the player
    // reports, so it does not jump back while a seek is still under way.
    const double T = _isTracking ? _trackedValue : currentTimeValue();
    const double x = R.x(), y = R.y(), W = R.width(), h = R.height();
    painter.save();
    // In the floating controls the bar keeps inside their rounded corners.
    if (auto* floating = qobject_cast<PMPlaybackControlWindow*>(window());
        floating && floating->cornerRadius() > std::numeric_limits<float>::epsilon() && parentWidget()) {
        // The parent's rectangle expressed in the slider's own coordinates. The clip takes the
        // shape of the whole bar, so the slider is cut at the bar's rounded corners and not
        // rounded on its own.
        const QRectF superBounds(mapFrom(parentWidget(), QPointF(0, 0)), QSizeF(parentWidget()->size()));
        painter.setClipPath(PMRoundedRectPath(superBounds, floating->cornerRadius()));
    }
    QRectF selection;
    if (D > 0.01) {
        // The time is clamped first, so a player that reports a position slightly past the
        // duration cannot push the fill beyond the bar.
        const double p = std::round(W * std::clamp(T, 0.0, D) / D);
        QLinearGradient gradient(0, y + h, 0, y);
        gradient.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.3f));
        gradient.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.32f));
        painter.fillRect(QRectF(x, y, p, h), gradient);
        drawShineInRect(painter, QRectF(x, y, p, h));
        selection = drawSelectionInRect(painter, R, D);
        // The playhead is drawn wider and brighter on the selection, where the thin line would be
        // lost. The half point on each side still counts a playhead standing exactly on the
        // selection's edge as inside.
        const bool onSelection = !selection.isEmpty() && selection.adjusted(-0.5, 0, 0.5, 0).contains(QPointF(x + p, y + h / 2));
        if (onSelection)
            painter.fillRect(QRectF(x + p - 0.5, y, 2, h), QColor::fromRgbF(1, 1, 1, 0.7f));
        else
            painter.fillRect(QRectF(x + p, y, 1, h), QColor::fromRgbF(1, 1, 1, 0.5f));
    } else if (D > kEpsilon) {
        selection = drawSelectionInRect(painter, R, D);
    }
    // The markers: a short light tick at the top of the bar for each marked second.
    if (D > kEpsilon) {
        for (double t : _markerTimes) {
            // Markers outside the movie are skipped, not clamped, so a mark past the end does not
            // pile up on the right edge.
            if (t < 0 || t > D)
                continue;
            const double mx = std::round(x + W * t / D);
            painter.fillRect(QRectF(mx - 0.5, y, 2, h * 0.4), QColor::fromRgbF(1, 0.85f, 0.3f, 0.9f));
        }
    }
    // In a fixed band, a dark line parts the slider from the buttons above it; where the
    // band ends at the window's bottom edge, a rounded outline follows the window's corners
    // instead (only its upper corners show).
    if (!qobject_cast<PMPlaybackControlWindow*>(window())) {
        // The slider's lower edge in window coordinates tells the two cases apart: above the
        // window's height there is something below the band, otherwise the band ends the window.
        const QPoint bottomLeft = mapTo(window(), QPoint(0, height()));
        if (bottomLeft.y() < window()->height()) {
            painter.fillRect(QRectF(x, y, W, 0.5), QColor::fromRgbF(0, 0, 0, 0.6f));
        } else if (!window()->inherits("PMFullScreenPlayerWindow")) {
            const double c = kPMTimeSliderOutlineRadius;
            const bool atLeftEdge = mapTo(window(), QPointF(x, 0)).x() <= 0.5;
            // The outline runs c + 1 below the bar, so its lower corners fall outside the widget.
            // Where the bar does not start at the window's left edge, the outline also begins c +
            // 1 further left, which hides the rounded left corner; the right edge stays where it
            // was.
            const QRectF outline(x - 0.2 - (atLeftEdge ? 0 : c + 1), y + 0.5, W + 0.4 + (atLeftEdge ? 0 : c + 1), h + c + 1);
            painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.6f), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(PMRoundedRectPath(outline, c));
        }
    }
    // Restoring drops the clip of the rounded corners, so the texts that follow are not cut by it.
    painter.restore();

    // The texts, as badges with a selection or when asked.
    const bool badges = !selection.isEmpty() || settings().boolForKey(prefs::keys::AlwaysDrawTimeSliderTextAsBadges);
    const double margin = badges ? 8 : 4;
    const QRectF textRect = QRectF(rect()).adjusted(margin, 0, -margin, 0);
    const bool option = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
    // The width that counts against the 250 limit is already reduced by the margins: a slider 262
    // wide has 254 left without badges but 246 with them, and then loses its left message.
    const PMTimeSliderTexts texts = PMTimeSliderTextsFor(D, T, option, textRect.width(),
                                                         _delegate ? _delegate->alternateSliderMinimumMessage() : QString(),
                                                         _delegate ? _delegate->alternateSliderMaximumMessage() : QString());
    const PMBadgeBackground background = badges ? PMBadgeBackground(QColor::fromRgbF(0, 0, 0, 0.3f)) : PMBadgeBackground::none();
    const QColor white(255, 255, 255, 220);
    const bool large = PMUsesLargeContentFont();
    const double bottomMargin = large ? 3.5 : 5.0;
    if (!texts.left.isEmpty())
        drawAsBadgeInRect(painter, texts.left, textRect, large, white, background, nullptr, 0, 0, 0, 0, bottomMargin, -1, 5.0, true, true);
    if (!texts.right.isEmpty())
        drawAsBadgeInRect(painter, texts.right, textRect, large, white, background, nullptr, 0, 0, 0, 0, bottomMargin, -1, 5.0, false, true);
}

void PMMovieTimeSlider::setMarkerTimes(const QList<double>& times)
{
    if (times == _markerTimes)
        return;
    _markerTimes = times;
    update();
}

void PMMovieTimeSlider::paintEvent(QPaintEvent*)
{
    ++m_paintCount;
    // Noted before drawing, so that updateFromPlayer() compares with what this paint shows.
    m_paintedState = paintedState();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The bar reaches the edges of the controls bar.
    drawProgressBarInRect(painter, QRectF(-x(), 0, width() + 2.0 * x(), height()));
}

// Turns a pointer position in the widget into a time, the inverse of the playhead's placing. With
// x() = 0, a width of 400 and a duration of 200, position 100 gives 50 seconds, and a drag out to
// 500 is held at 200.
double PMMovieTimeSlider::timeAtX(double px) const
{
    const double W = width() + 2.0 * x();
    const double D = durationValue();
    return W > 0 ? std::clamp((px + x()) / W * D, 0.0, D) : 0.0;
}

void PMMovieTimeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    // The rate has to be read before the player is paused, since mouseReleaseEvent() resumes with
    // it.
    _rateBeforeTracking = playerRate ? playerRate() : 0;
    // Without a callback the player counts as paused, so releasing the mouse does not start
    // playback that was not known to be running.
    _wasPausedBeforeTracking = playerIsPaused ? playerIsPaused() : true;
    if (!_wasPausedBeforeTracking && pausePlayer)
        pausePlayer();
    _isTracking = true;
    _trackedValue = timeAtX(event->position().x());
    setCurrentTimeValue(_trackedValue);
}

void PMMovieTimeSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!_isTracking)
        return;
    _trackedValue = timeAtX(event->position().x());
    setCurrentTimeValue(_trackedValue);
}

void PMMovieTimeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_isTracking)
        return;
    // The release position is applied once more while tracking is still on, because the pointer
    // may have moved since the last move event.
    _trackedValue = timeAtX(event->position().x());
    setCurrentTimeValue(_trackedValue);
    _isTracking = false;
    // Rates slower than 1 in either direction resume at normal speed: 0.5 becomes 1, while 2 and
    // -2 are kept.
    if (!_wasPausedBeforeTracking && playAtRate)
        playAtRate(std::fabs(_rateBeforeTracking) < 1.0f ? 1.0f : _rateBeforeTracking);
    update();
}

void PMMovieTimeSlider::contextMenuEvent(QContextMenuEvent* event)
{
    // popup() returns at once while the menu stays open, so the menu is not deleted here and must
    // outlive this call.
    if (QMenu* menu = _delegate ? _delegate->menuForSlider(this) : nullptr)
        menu->popup(event->globalPos());
}

void PMMovieTimeSlider::keyPressEvent(QKeyEvent* event)
{
    update(); // the Option key changes the right text
    QWidget::keyPressEvent(event);
}

void PMMovieTimeSlider::keyReleaseEvent(QKeyEvent* event)
{
    update();
    QWidget::keyReleaseEvent(event);
}

// ---------------------------------------------------------------------------
// The bar

PMPlaybackControlView::PMPlaybackControlView(QWidget* parent) : PMKeyWindowReflectingView(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    _titleField = new QLabel(this);
    _titleField->setObjectName(QStringLiteral("titleField"));
    _titleField->setStyleSheet(QStringLiteral("color: rgba(255,255,255,220);"));
    _titleField->setAlignment(Qt::AlignCenter);
    _titleField->hide();
    m_previous = transportButton(this, QStringLiteral("previous"), tr("Previous"));
    m_windBackward = transportButton(this, QStringLiteral("backward"), tr("Wind Backward"));
    m_playPause = transportButton(this, QStringLiteral("play"), tr("Play"));
    m_windForward = transportButton(this, QStringLiteral("forward"), tr("Wind Forward"));
    m_next = transportButton(this, QStringLiteral("next"), tr("Next"));
    m_mute = transportButton(this, QStringLiteral("volume"), tr("Mute"));
    m_aspectRatioLock = transportButton(this, QStringLiteral("unlocked"), QString());
    m_aspectRatioLock->setCheckable(true);
    m_presentation = transportButton(this, QStringLiteral("enter"), tr("Enter Full Screen"));
    m_rotate = transportButton(this, QStringLiteral("rotate"), tr("Rotate"));
    m_crop = transportButton(this, QStringLiteral("crop"), tr("Crop"));
    m_chapters = transportButton(this, QStringLiteral("chapters"), tr("Chapters"));
    m_chapters->setEnabled(false);
    _volumeSlider = new QSlider(Qt::Horizontal, this);
    _volumeSlider->setRange(0, 1000);
    _volumeSlider->setFocusPolicy(Qt::NoFocus);
    _volumeSlider->setFixedWidth(90);
    _volumeSlider->setToolTip(tr("Change Volume"));
    _volumeSlider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 4px; background: rgba(255,255,255,60); border-radius: 2px; }"
        "QSlider::sub-page:horizontal { background: rgba(255,255,255,190); border-radius: 2px; }"
        "QSlider::handle:horizontal { background: white; width: 12px; height: 12px; margin: -4px 0; border-radius: 6px; }"));
    m_timeSlider = new PMMovieTimeSlider(this);
    setMinimumHeight(int(kPMPlaybackControlsHeight));
    layoutControls();
}

// Winding is offered from five whole seconds on: 4.9 is floored to 4 and refused, 5.0 is accepted.
bool PMPlaybackControlView::showsFastButtons(bool stillImage, bool playable, double durationSeconds)
{
    return !stillImage && playable && std::floor(durationSeconds) >= 5;
}

void PMPlaybackControlView::setShowsFastButtons(bool shows)
{
    // Equal values return early, which spares a new layout when the owner reports the same state
    // repeatedly.
    if (shows == m_showsFastButtons)
        return;
    m_showsFastButtons = shows;
    for (PMContextButton* b : {m_windBackward, m_windForward}) {
        b->setVisible(shows);
        b->setEnabled(shows);
    }
    layoutControls();
}

void PMPlaybackControlView::setPlaylistNeighbours(bool hasPrevious, bool hasNext)
{
    // One neighbour is enough to show both buttons. The one without a target stays in place but
    // disabled, so the group remains symmetrical around the play button.
    const bool shown = hasPrevious || hasNext;
    m_previous->setVisible(shown);
    m_next->setVisible(shown);
    m_previous->setEnabled(hasPrevious);
    m_next->setEnabled(hasNext);
    m_previous->setToolTip(hasPrevious ? tr("Previous File") : QString());
    m_next->setToolTip(hasNext ? tr("Next File") : QString());
}

void PMPlaybackControlView::setShowsPlayPauseSwitch(bool shows)
{
    m_playPause->setVisible(shows);
    m_playPause->setEnabled(shows);
}

void PMPlaybackControlView::setShowsTimeSlider(bool shows)
{
    m_timeSlider->setVisible(shows);
    m_timeSlider->setEnabled(shows);
}

void PMPlaybackControlView::setRate(double rate)
{
    // The emphasis is worked out from the rate on every call, but icons are rebuilt only when it
    // changes, because glyph() paints a new pixmap each time.
    const int backward = windBackwardEmphasis(rate), forward = windForwardEmphasis(rate);
    // The bar's glyphs are its own, so no themed symbol stands in for them.
    if (backward != m_windBackwardEmphasis) {
        m_windBackwardEmphasis = backward;
        setImageWithSystemSymbolName(m_windBackward, QString(), glyph(QStringLiteral("backward")), backward);
    }
    if (forward != m_windForwardEmphasis) {
        m_windForwardEmphasis = forward;
        setImageWithSystemSymbolName(m_windForward, QString(), glyph(QStringLiteral("forward")), forward);
    }
}

void PMPlaybackControlView::setShowsVolume(bool shows)
{
    if (shows == m_showsVolume)
        return;
    m_showsVolume = shows;
    layoutControls();
}

void PMPlaybackControlView::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    m_playPause->setIcon(glyph(playing ? QStringLiteral("pause") : QStringLiteral("play")));
    m_playPause->setToolTip(playing ? tr("Pause") : tr("Play"));
}

void PMPlaybackControlView::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    m_mute->setIcon(glyph(muted ? QStringLiteral("muted") : QStringLiteral("volume")));
}

void PMPlaybackControlView::setTitleVisible(bool visible)
{
    _titleField->setVisible(visible);
    layoutControls();
}

void PMPlaybackControlView::reflectKeyWindowStatusChange()
{
    // The volume slider takes the new look by a redraw (unless it is being dragged).
    if (!_volumeSlider->isSliderDown())
        _volumeSlider->update();
    PMKeyWindowReflectingView::reflectKeyWindowStatusChange();
}

void PMPlaybackControlView::resizeEvent(QResizeEvent* event)
{
    PMKeyWindowReflectingView::resizeEvent(event);
    layoutControls();
}

namespace {
constexpr int kTransportButtons = 5, kTransportButtonWidth = 32, kTransportSpacing = 4, kTransportMargin = 4;
constexpr int kTransportWidth = kTransportButtons * kTransportButtonWidth + (kTransportButtons - 1) * kTransportSpacing;
} // namespace

int PMPlaybackControlView::wholeTransportWidth()
{
    return kTransportWidth + 2 * kTransportMargin;
}

void PMPlaybackControlView::layoutControls()
{
    const int w = width(), h = height();
    const int sliderHeight = 23;
    m_timeSlider->setGeometry(0, h - sliderHeight, w, sliderHeight);
    int top = 0;
    // A visible title takes the top 17 points, and the button row is centred in what is left
    // between it and the slider.
    if (_titleField->isVisible()) {
        _titleField->setGeometry(10, 2, w - 20, 17);
        top = 17;
    }
    const int rowHeight = h - sliderHeight - top;
    const int y = top + (rowHeight - 30) / 2;
    PMContextButton* transport[] = {m_previous, m_windBackward, m_playPause, m_windForward, m_next};
    const int total = kTransportWidth;
    // The group is 5 * 32 + 4 * 4 = 176 wide, so a bar of 600 starts it at 212.
    int x = (w - total) / 2;
    // A narrow bar keeps the transport clear of the volume.
    const int volumeWidth = 32 + 90 + 10;
    // At a width of 400 the centred group would run from 112 to 288, past the volume's start at
    // 268, so it moves left to 92. At 300 the result would be negative, and the margin of 4 holds
    // instead; the volume may then have to give way through place().
    if (x + total > w - volumeWidth)
        x = std::max(kTransportMargin, w - volumeWidth - total);
    for (PMContextButton* b : transport) {
        b->move(x, y);
        x += kTransportButtonWidth + kTransportSpacing;
    }
    // With the winding buttons gone, the outer buttons move 32 inwards to close the holes. This
    // has to follow the loop above, which sets the positions it starts from, and precede the zone,
    // which is measured from the moved buttons.
    if (!m_showsFastButtons) {
        m_previous->move(m_previous->x() + m_previous->width(), y);
        m_next->move(m_next->x() - m_next->width(), y);
    }
    m_mute->move(w - volumeWidth, y);
    _volumeSlider->setGeometry(w - 90 - 10, y + 5, 90, 20);
    // The presentation toggle and the lock sit on the left; they step aside (hidden) where
    // they would come within 22 points of the transport group, as does the volume.
    m_presentation->move(6, y);
    m_aspectRatioLock->move(6 + 36, y);
    // The picture's own tools follow on the left; the chapters button sits before the volume.
    m_rotate->move(6 + 72, y);
    m_crop->move(6 + 108, y);
    m_chapters->move(w - volumeWidth - 36, y);
    // At a width of 400 with winding buttons the group starts at 92, so the zone starts at 70. The
    // full screen button ends before that and stays, while the lock, which begins at 42 and is 32
    // wide, reaches into the zone and is hidden.
    const QRect zone = QRect(m_previous->geometry().topLeft(), m_next->geometry().bottomRight()).adjusted(-22, 0, 22, 0);
    // Visibility is decided afresh on each layout from the wish and the room, so a control hidden
    // in a narrow bar returns once the bar widens. Showing one of these directly would last only
    // until the next layout.
    const auto place = [&zone](QWidget* control, bool wanted) { control->setVisible(wanted && !control->geometry().intersects(zone)); };
    place(m_presentation, m_showsPresentationSwitch);
    place(m_aspectRatioLock, m_showsAspectRatioLockSwitch);
    place(m_rotate, m_showsPictureTools);
    place(m_crop, m_showsPictureTools);
    place(m_chapters, m_showsChaptersButton);
    place(m_mute, m_showsVolume);
    place(_volumeSlider, m_showsVolume);
}

void PMPlaybackControlView::setShowsAspectRatioLockSwitch(bool shows)
{
    m_showsAspectRatioLockSwitch = shows;
    m_aspectRatioLock->setEnabled(shows);
    layoutControls();
}

void PMPlaybackControlView::setShowsPictureTools(bool shows)
{
    if (shows == m_showsPictureTools)
        return;
    m_showsPictureTools = shows;
    layoutControls();
}

void PMPlaybackControlView::setShowsChaptersButton(bool shows)
{
    if (shows == m_showsChaptersButton)
        return;
    m_showsChaptersButton = shows;
    layoutControls();
}

void PMPlaybackControlView::setCropButtonState(bool on, bool active)
{
    // The two flags are independent: the first chooses picture and tooltip by whether a crop is
    // set, the second only emphasizes the button.
    m_crop->setIcon(glyph(on ? QStringLiteral("cropped") : QStringLiteral("crop")));
    m_crop->setEmphasized(active);
    m_crop->setToolTip(on ? tr("Change Cropped Visible Area") : tr("Crop Visible Area"));
    m_crop->update();
}

void PMPlaybackControlView::setRotateButtonLook(bool mirrored, const QString& label)
{
    if (mirrored == m_rotateMirrored && label == m_rotateLabel)
        return;
    m_rotateMirrored = mirrored;
    m_rotateLabel = label;
    const QIcon arrow = glyph(QStringLiteral("rotate"));
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // The arrow is taken out as a pixmap and mirrored before the label is painted. The other way
    // round, the digits would be mirrored too.
    QPixmap pixmap = arrow.pixmap(QSize(22, 22), ratio);
    if (mirrored)
        pixmap = QPixmap::fromImage(pixmap.toImage().mirrored(true, false));
    // Makes the painter below work in 22 by 22 units whatever the screen's ratio, as the box and
    // font sizes expect.
    pixmap.setDevicePixelRatio(ratio);
    if (!label.isEmpty()) {
        // The angle over the ring, a little below its middle, as large as fits (at most 10
        // points), edged in the bar's dark so that it reads over the arrow.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(0, 0, 22, 22).translated(0, 3);
        QFont font = m_rotate->font();
        font.setBold(true);
        double size = 10;
        font.setPointSizeF(size);
        // Shrinks in half point steps until the label fits in 21 units. At 5 points it stops, so a
        // very long label may still overrun, but the loop ends.
        while (size > 5 && QFontMetricsF(font).horizontalAdvance(label) > box.width() - 1) {
            size -= 0.5;
            font.setPointSizeF(size);
        }
        const QFontMetricsF metrics(font);
        // addText() wants the baseline, not the top. Adding half the difference of ascent and
        // descent to the middle centres the line of text vertically.
        const QPointF origin(box.center().x() - metrics.horizontalAdvance(label) / 2, box.center().y() + (metrics.ascent() - metrics.descent()) / 2);
        QPainterPath text;
        text.addText(origin, font, label);
        // The edge is stroked before the fill, because half of the 2.5 pen falls inside the
        // letters and would thin them if it came last.
        p.strokePath(text, QPen(QColor(20, 20, 20), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.fillPath(text, Qt::white);
    }
    // Goes through glyphIcon() again so that the faint disabled picture carries the mirroring and
    // the label as well.
    m_rotate->setIcon(glyphIcon(pixmap));
}

void PMPlaybackControlView::setPresenting(bool presenting)
{
    m_presentation->setIcon(glyph(presenting ? QStringLiteral("exit") : QStringLiteral("enter")));
    m_presentation->setToolTip(presenting ? tr("Exit Full Screen") : tr("Enter Full Screen"));
}

void PMPlaybackControlView::setAspectRatioLockImage(const QString& name, bool locked)
{
    // setChecked() would emit toggled() when the state changes. Blocking it keeps a mere update of
    // the look from being taken for a click by the user.
    const QSignalBlocker blocker(m_aspectRatioLock);
    m_aspectRatioLock->setChecked(locked);
    m_aspectRatioLock->setIcon(glyph(name));
}

void PMPlaybackControlView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF B = rect();
    double base = 0.2;
    auto* controls = qobject_cast<PMPlaybackControlWindow*>(window());
    // Radius and shadow are read from the window here, so updateMaskImage() has to have run for
    // the current placement; it requests a repaint of the window itself.
    if (controls && !controls->isStatic()) {
        base = 0.1;
        const double r = controls->cornerRadius();
        if (!controls->drawsShadow()) {
            const double thickness = isOnRetinaDisplay(window()) ? 0.5 : 1.0;
            painter.fillRect(QRectF(0, 0, B.width(), thickness), Qt::black);
        }
        if (r > kEpsilon) {
            // For a radius of 10 the clip begins 11 above the bar, so its upper curves lie outside
            // and the visible upper corners stay square.
            QRectF clip = B;
            if (!controls->drawsShadow())
                clip.setTop(B.top() - r - 1); // only the bottom corners round
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setClipPath(PMRoundedRectPath(clip, r));
        }
        // The floating bar stands on its own: a dark, slightly translucent bezel.
        painter.fillRect(B, QColor::fromRgbF(0.11f, 0.11f, 0.12f, 0.86f));
    } else {
        // The band under the movie: the movie's black continues into it.
        painter.fillRect(B, QColor::fromRgbF(0.09f, 0.09f, 0.09f));
    }
    painter.fillRect(B, QColor::fromRgbF(0, 0, 0, float(base)));
    painter.fillRect(QRectF(0, B.height() - 23, B.width(), 23), QColor::fromRgbF(1, 1, 1, 0.1f));
}

// ---------------------------------------------------------------------------
// Placement

QRectF PMStaticControlsFrame(const QRectF& reference, bool presenting, bool controlsBelow, std::optional<double> targetHeight)
{
    // In these bottom-up coordinates, reference.y() - B lies just below the reference, and y +
    // height just above it. While presenting there is no room outside the picture, so the band
    // lies over it at the target's lower edge, or at its upper edge if the target's height is
    // known.
    const double B = kPMPlaybackControlsHeight;
    double y;
    if (controlsBelow)
        y = presenting ? 0 : reference.y() - B;
    else
        y = presenting && targetHeight ? *targetHeight - B : reference.y() + reference.height();
    return QRectF(reference.x(), y, reference.width(), B);
}

QRectF PMFloatingControlsFrame(const QRectF& R, bool isPresentationWindow, const PMControlsPlacement& placement, bool* canMoveOut)
{
    // Both limits are exclusive: a reference of exactly 560 by 300 gets a fixed bar over its full
    // width. The caller needs this answer too, because the same flag later permits dragging and
    // selects the corner style.
    const bool canMove = R.width() > 560 && R.height() > 100;
    if (canMoveOut)
        *canMoveOut = canMove;
    const double h = canMove && isPresentationWindow ? kPMFloatingControlsTitledHeight : kPMFloatingControlsHeight;
    if (placement.y == u"Bottom")
        return QRectF(R.x(), R.y(), R.width(), h);
    if (placement.y == u"Top")
        return QRectF(R.x(), R.y() + R.height() - h, R.width(), h);
    if (!canMove)
        return QRectF(R.x(), R.y(), R.width(), kPMFloatingControlsHeight);
    // The bar takes four fifths of the reference up to 600: a width of 700 gives 560, and a width
    // of 1000 gives 600.
    const double w = std::min(std::floor(0.8 * R.width()), 600.0);
    double x;
    if (placement.x == u"Center")
        x = R.x() + std::floor((R.width() - w) / 2);
    else if (placement.x == u"Left" || placement.x == u"Left Gap")
        x = R.x() + kGap;
    else if (placement.x == u"Right" || placement.x == u"Right Gap")
        x = R.x() + R.width() - w - kGap;
    else
        x = R.x() + kGap + std::floor(fractionOf(placement.x) * (R.width() - w - 2 * kGap));
    // The remaining case is the inverse of the fraction in PMRasterControlsFrame(). With R 700
    // high from 0, a bar of height 50 and the placement "0.05", y is 15 + floor(0.05 * 620) = 46.
    double y;
    if (placement.y == u"Bottom Gap")
        y = R.y() + kGap;
    else if (placement.y == u"Top Gap")
        y = R.y() + R.height() - h - kGap;
    else
        y = R.y() + kGap + std::floor(fractionOf(placement.y) * (R.height() - h - 2 * kGap));
    return QRectF(x, y, w, h);
}

QRectF PMRasterControlsFrame(QRectF f, const QRectF& R, PMControlsPlacement* placement)
{
    const double h = f.height();
    const double top = R.y() + R.height(), right = R.x() + R.width();
    QString yd, xd;
    // The tests run from the edge inwards, and the order matters, since a bar at y = 0.5 would
    // meet the gap test as well. From R.y() = 0, a bar at 0.5 sticks to the edge at full width,
    // one at 10 snaps to 15, and one at 46 is left where it is.
    if (f.y() < R.y() + 1) {
        f = QRectF(R.x(), R.y(), R.width(), h);
        yd = QStringLiteral("Bottom");
        xd = QStringLiteral("Center");
    } else if (f.y() < R.y() + kGap) {
        // moveTop() sets y, which is the lower edge in these bottom-up coordinates.
        f.moveTop(R.y() + kGap);
        yd = QStringLiteral("Bottom Gap");
    } else if (f.y() + h > top - 1) {
        f = QRectF(R.x(), top - h, R.width(), h);
        yd = QStringLiteral("Top");
        xd = QStringLiteral("Center");
    } else if (f.y() + h > top - kGap) {
        f.moveTop(top - h - kGap);
        yd = QStringLiteral("Top Gap");
    } else {
        yd = fractionDescription(f.y() - R.y() - kGap, R.height() - h - 2 * kGap);
    }
    // An edge position has already fixed "Center" and the full width, so horizontal snapping
    // concerns only bars that float free.
    if (xd.isEmpty()) {
        const double w = std::min(std::floor(0.8 * R.width()), 600.0);
        // A bar pulled off an edge still has the full width. It shrinks around its own centre, so
        // it stays with the pointer instead of jumping to one side.
        if (std::fabs(w - f.width()) > kEpsilon) {
            const double centre = f.center().x();
            f = QRectF(centre - w / 2, f.y(), w, h);
        }
        // In a reference 1000 wide from 0, a bar of 600 centres at 200, so one dropped at 190
        // snaps there. One dropped at 300 keeps its place and is stored as 285 / 370, "0.770270".
        const double centred = R.x() + std::floor((R.width() - w) / 2);
        if (f.x() < R.x() + kGap) {
            f.moveLeft(R.x() + kGap);
            xd = QStringLiteral("Left Gap");
        } else if (f.x() + w > right - kGap) {
            f.moveLeft(right - w - kGap);
            xd = QStringLiteral("Right Gap");
        } else if (std::fabs(f.x() - centred) <= kGap) {
            f.moveLeft(centred);
            xd = QStringLiteral("Center");
        } else {
            xd = fractionDescription(f.x() - R.x() - kGap, R.width() - w - 2 * kGap);
        }
    }
    if (placement) {
        placement->x = xd;
        placement->y = yd;
    }
    return f;
}

// ---------------------------------------------------------------------------
// The floating window

PMPlaybackControlWindow::PMPlaybackControlWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The view must exist before the window is resized, because resizeEvent() sets its geometry
    // without a check.
    m_view = new PMPlaybackControlView(this);
    m_view->setGeometry(rect());
    resize(600, int(kPMFloatingControlsHeight));
}

QLabel* PMPlaybackControlWindow::titleField() const
{
    return m_view ? m_view->titleField() : nullptr;
}

void PMPlaybackControlWindow::setTitle(const QString& title)
{
    if (QLabel* field = titleField())
        field->setText(title);
}

void PMPlaybackControlWindow::setParentWindow(QWidget* parent)
{
    if (parent)
        setWindowOpacity(0); // the controls fade in later
    m_parentWindow = parent;
}

void PMPlaybackControlWindow::setStatic(bool isStatic)
{
    // Set first, because updateMaskImage() reads it. Leaving the static state does not raise the
    // opacity again, so whoever floats the bar has to fade it in.
    _isStatic = isStatic;
    if (isStatic)
        setWindowOpacity(0);
    else
        updateMaskImage();
    // A static window is invisible, so clicks must pass through to what lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents, isStatic);
    update();
}

QRectF PMPlaybackControlWindow::bottomUpFromGlobal(const QRect& g)
{
    return PMBottomUpFromGlobal(g);
}

QRect PMPlaybackControlWindow::globalFromBottomUp(const QRectF& f)
{
    return PMGlobalFromBottomUp(f);
}

void PMPlaybackControlWindow::loadPlacement()
{
    // The settings are read once. From then on the placement in memory is the valid one, and
    // another read could undo a drag whose result has not been stored yet.
    if (m_placementLoaded)
        return;
    m_placementLoaded = true;
    const QString x = settings().stringForKey(prefs::keys::ControlsBezelX);
    const QString y = settings().stringForKey(prefs::keys::ControlsBezelY);
    m_placement.x = x.isEmpty() ? QStringLiteral("Center") : x;
    m_placement.y = y.isEmpty() ? QStringLiteral("0.05") : y;
}

QRectF PMPlaybackControlWindow::playbackControlViewFrameWithReferenceView(QWidget* r, QWidget* t, bool isPresenting, bool isStatic,
                                                                         QRectF* getOriginalReferenceRect)
{
    if (!r)
        return {};
    // Expresses a global rectangle bottom-up relative to the lower left corner of t, or to the
    // screen's origin where t is null.
    const auto inT = [t](const QRect& global) {
        QRectF f = bottomUpFromGlobal(global);
        if (t) {
            const QRectF origin = bottomUpFromGlobal(QRect(t->mapToGlobal(QPoint(0, 0)), t->size()));
            f.translate(-origin.x(), -origin.y());
        }
        return f;
    };
    QRectF reference = inT(QRect(r->mapToGlobal(QPoint(0, 0)), r->size()));
    QWidget* window = r->window();
    if (!isStatic && window && window->isFullScreen()) {
        QScreen* screen = screenForWindow(window);
        QRect frame = screen ? screen->geometry() : window->geometry();
        // setTop() moves only the upper edge, so the rectangle loses height at the notch while its
        // lower edge stays on the screen's bottom.
        frame.setTop(frame.top() + int(notchGap(screen)));
        reference = inT(frame);
    }
    if (getOriginalReferenceRect)
        *getOriginalReferenceRect = reference;
    // A floating bar gets the reference itself back, because its final frame also depends on the
    // stored placement, which positionWithReferenceView() applies.
    if (!isStatic)
        return reference;
    return PMStaticControlsFrame(reference, isPresenting, true, t ? std::optional<double>(t->height()) : std::nullopt);
}

void PMPlaybackControlWindow::positionWithReferenceView(QWidget* reference, bool isPresenting)
{
    if (!reference)
        return;
    // Only the reference rectangle is wanted from this call. The returned frame is ignored and the
    // frame is worked out below in global coordinates.
    QRectF R;
    playbackControlViewFrameWithReferenceView(reference, nullptr, isPresenting, _isStatic, &R);
    m_presentationParent = isPresenting;
    if (_isStatic) {
        _referenceRect = R;
        _canMoveControls = false;
        m_view->setTitleVisible(false);
        setGeometry(globalFromBottomUp(PMStaticControlsFrame(R, isPresenting, true, std::nullopt)));
        return;
    }
    loadPlacement();
    _referenceRect = R;
    // Besides the frame this sets _canMoveControls, which the title, the mask and the mouse
    // handling depend on, so it has to come before them.
    const QRectF frame = PMFloatingControlsFrame(R, isPresenting, m_placement, &_canMoveControls);
    m_view->setTitleVisible(_canMoveControls && isPresenting);
    setGeometry(globalFromBottomUp(frame));
    // resizeEvent() updates the mask too, but a bar that merely moves gets no resize, while its
    // placement or parent state may still call for other corners.
    updateMaskImage();
}

QRectF PMPlaybackControlWindow::rasterFrame(const QRectF& proposed)
{
    // Writes the snapped position into m_placement as well as returning the frame, so the mask and
    // the stored settings follow the last position shown.
    return PMRasterControlsFrame(proposed, _referenceRect, &m_placement);
}

void PMPlaybackControlWindow::updateMaskImage()
{
    // A bar that floats free gets four rounded corners and a shadow. At an edge it spans the
    // reference, and its look depends on which edge that is and on whether the window presents.
    const bool edge = m_placement.y == u"Top" || m_placement.y == u"Bottom";
    if (_canMoveControls && !edge) {
        _cornerRadius = 7;
        m_shadow = true;
    } else if (m_presentationParent) {
        _cornerRadius = 0;
        m_shadow = true;
    } else if (m_placement.y != u"Top") {
        // Reached by a bar along the lower edge of an ordinary window, including one too small for
        // floating, which PMFloatingControlsFrame() puts there whatever fraction is stored.
        // Without the shadow flag, both the mask and the painting round the bottom corners only.
        _cornerRadius = 10;
        m_shadow = false;
    } else {
        _cornerRadius = 0;
        m_shadow = true;
    }
    // The window's shape follows the corners, so that they round also where the window
    // system does not blend translucent windows.
    if (_cornerRadius > kEpsilon && !_isStatic) {
        QRectF shape = rect();
        if (!m_shadow)
            shape.setTop(shape.top() - _cornerRadius - 1); // only the bottom corners round
        setMask(QRegion(PMRoundedRectPath(shape, _cornerRadius).toFillPolygon().toPolygon()));
    } else {
        clearMask();
    }
    update();
}

void PMPlaybackControlWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
    updateMaskImage();
}

void PMPlaybackControlWindow::mousePressEvent(QMouseEvent* event)
{
    if (windowOpacity() < 0.1) {
        event->accept(); // an invisible bezel swallows the click
        return;
    }
    if (m_parentWindow && !m_parentWindow->isActiveWindow())
        m_parentWindow->activateWindow();
    // Presses on controls reach them directly; what lands here is the bezel's background.
    if (event->button() == Qt::LeftButton && _canMoveControls && !_isStatic) {
        // The frame at the press is kept together with the pointer. mouseMoveEvent() measures from
        // both, so a started drag is recognized by m_dragStart being set.
        m_dragStart = event->globalPosition();
        m_dragStartFrame = bottomUpFromGlobal(geometry());
    }
}

void PMPlaybackControlWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragStart)
        return;
    const QPointF delta = event->globalPosition() - *m_dragStart;
    // Bottom-up: moving the pointer down lowers y.
    const QRectF proposed = m_dragStartFrame.translated(delta.x(), -delta.y());
    // The proposal comes from the frame at the press, not from the last snapped one. Otherwise
    // small movements would be swallowed by each snap, and a bar resting at an edge could not be
    // pulled away slowly.
    setGeometry(globalFromBottomUp(rasterFrame(proposed)));
    // Needed after rasterFrame() has changed the placement: moving from an edge to a gap also
    // changes the corners.
    updateMaskImage();
}

void PMPlaybackControlWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragStart)
        return;
    // Takes in the final pointer position. It must precede the reset, because mouseMoveEvent()
    // returns early without a drag start.
    mouseMoveEvent(event);
    m_dragStart.reset();
    // Stored once at the end, not for every movement. A plain click on the bezel also passes here
    // and stores the placement snapped from where the bar stands.
    settings().setObject(platform::Value(m_placement.x), prefs::keys::ControlsBezelX);
    settings().setObject(platform::Value(m_placement.y), prefs::keys::ControlsBezelY);
}
