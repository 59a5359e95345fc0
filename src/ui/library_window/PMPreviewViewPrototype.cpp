/*
 * Decides how preview tiles react to clicks and hovering, and works out and draws their labels,
 * badges, buttons, picture overlays and corners. Most functions are plain calculations on the
 * geometry and flags passed in; some also read the user defaults. Label drawing goes through a
 * shared cache of shaped text, which can be filled ahead of the first paint. The hover class at
 * the end is a small state machine driven from outside: pointer changes set a due time, repeated
 * calls to advance() act once it has passed, and callbacks supply frames and report changes.
 */
#include "ui/library_window/PMPreviewViewPrototype.h"
#include "ui/library_window/PMGridSettings.h"

#include "foundation/PMFunctions.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/PMAppearance.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGlyphRun>
#include <QtGui/QTextLayout>
#include <QtCore/QHash>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace {

using PMGridSettings::defaults;

} // namespace

// Modifiers are examined first, and command wins when both are held. For a plain single click,
// behavior 0 performs the action, 1 only selects, and 2 or more toggles while keeping the initial
// selection. A double click performs the action whatever the behavior is.
PMPreviewClickPlan PMPreviewClickPlanFor(bool command, bool shift, int clickCount, std::int64_t behavior)
{
    PMPreviewClickPlan plan;
    if (command || shift) {
        // The selection changes and nothing else, even on a double click.
        plan.selection = command ? PMPreviewClickPlan::Selection::Toggle : PMPreviewClickPlan::Selection::Extend;
        plan.keepInitialSelection = true;
        plan.move = false;
        return plan;
    }
    const bool single = clickCount <= 1;
    plan.keepInitialSelection = single && behavior >= 2;
    plan.move = true;
    if (single && behavior >= 2)
        plan.selection = PMPreviewClickPlan::Selection::ToggleKeep;
    plan.performAction = !(single && behavior >= 1);
    return plan;
}

// Supplies the behavior argument of PMPreviewClickPlanFor. A group tile answers 0, so one click
// acts on it at once, unless the preference extends the setting to subgroups.
std::int64_t PMPreviewSingleClickBehavior(bool groupTile)
{
    if (groupTile && !defaults().boolForKey(prefs::keys::PreviewSingleClickBehaviorApplyToSubgroups))
        return 0;
    return defaults().integerForKey(prefs::keys::PreviewSingleClickBehavior);
}

double PMPreviewLabelInset()
{
    return 5.0;
}

// Weight is part of the font and so of the label cache's key. In light mode a selected name needs
// a layout of its own; in dark mode both states use Medium and share one.
QFont PMPreviewLabelFont(bool selected, bool largeFont)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(largeFont ? 13 : 11);
    font.setWeight(!selected && !PMIsDarkMode() ? QFont::Normal : QFont::Medium);
    return font;
}

namespace {

// A name laid out as a label: its glyphs, shortened with an ellipsis when it is wider than
// the label, positioned from the top left of the text.
struct LaidOutLabel {
    QList<QGlyphRun> runs;
    QSizeF size;
};

// Names in Latin letters (with accents, digits, punctuation, symbols) can be shortened from
// one shaping of the whole name: the glyphs before the cut, then the ellipsis as the label's
// font draws it. Others (right to left, joined scripts, and those whose ellipsis comes from
// the script's own fallback font, such as CJK) go through the fonts' own shortening.
bool cutsCleanly(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        // Script and direction belong to the whole code point, so a surrogate pair is joined
        // before either is looked up.
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name[i], name[i + 1]);
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirR: case QChar::DirAL: case QChar::DirAN: case QChar::DirRLE: case QChar::DirRLO: case QChar::DirRLI: case QChar::DirFSI:
            return false;
        default:
            break;
        }
        switch (QChar::script(c)) {
        case QChar::Script_Common: case QChar::Script_Inherited: case QChar::Script_Latin:
            break;
        default:
            return false;
        }
    }
    return true;
}

// The ellipsis as the fonts' own shortening draws it, laid out once per font.
struct Ellipsis {
    QList<QGlyphRun> runs;
    double width = 0;
};

// One line of text shaped (by the text layout, whatever its scripts and directions).
struct ShapedLine {
    // The line refers to data held by the layout, so the two live together and the line must not
    // be used after this object is gone.
    QTextLayout layout;
    QTextLine line;
    ShapedLine(const QString& text, const QFont& font) : layout(text, font)
    {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        // Keeps the shaping after endLayout, so the later queries for glyph runs and cursor
        // positions need not shape the text again.
        layout.setCacheEnabled(true);
        layout.beginLayout();
        line = layout.createLine();
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
    }
};

// The reference points into the hash and holds only until the next insertion; layOutLabel finishes
// with it before another font can be added.
const Ellipsis& ellipsisFor(const QFont& font, const QString& fontKey)
{
    static QHash<QString, Ellipsis> ellipses;
    auto found = ellipses.constFind(fontKey);
    if (found != ellipses.constEnd())
        return *found;
    // A font without the single ellipsis character gets three full stops instead.
    const QString text = QFontMetricsF(font).inFontUcs4(0x2026) ? QString(QChar(0x2026)) : QStringLiteral("...");
    ShapedLine shaped(text, font);
    return *ellipses.insert(fontKey, Ellipsis{shaped.line.glyphRuns(), shaped.line.naturalTextWidth()});
}

// Every name is shaped once, in any script: a name that fits is drawn from that shaping.
// One that does not is cut from it when its letters allow; otherwise the fonts' own
// shortening is shaped once more.
LaidOutLabel layOutLabel(const QString& name, const QFont& font, const QString& fontKey, double width)
{
    LaidOutLabel label;
    ShapedLine shaped(name, font);
    const double natural = shaped.line.naturalTextWidth();
    if (natural <= width) {
        label.runs = shaped.line.glyphRuns();
        label.size = QSizeF(natural, shaped.line.height());
        return label;
    }
    if (!cutsCleanly(name)) {
        ShapedLine shortened(QFontMetricsF(font).elidedText(name, Qt::ElideRight, width), font);
        label.runs = shortened.line.glyphRuns();
        label.size = QSizeF(shortened.line.naturalTextWidth(), shortened.line.height());
        return label;
    }
    // Cut where the name and the ellipsis fit, between whole characters.
    const Ellipsis& ellipsis = ellipsisFor(font, fontKey);
    // The cursor snaps to the nearest character boundary, which can lie past the space available.
    // With a width of 100 and an ellipsis of 10 the target is 90; if it snaps to 93, the loop
    // steps back to, say, 86, where 96 fits. The maximum with 0 covers a label narrower than the
    // ellipsis.
    int cut = shaped.line.xToCursor(std::max(0.0, width - ellipsis.width), QTextLine::CursorBetweenCharacters);
    double x = shaped.line.cursorToX(cut);
    while (cut > 0 && x + ellipsis.width > width) {
        cut = shaped.layout.previousCursorPosition(cut);
        x = shaped.line.cursorToX(cut);
    }
    // With no room for even one character the label is the ellipsis alone, which may then be wider
    // than the label.
    if (cut > 0)
        label.runs = shaped.line.glyphRuns(0, cut);
    // Each run is copied because the cached ellipsis starts at 0 and serves other names too; only
    // the copy is moved to the cut.
    for (QGlyphRun run : ellipsis.runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions)
            p.rx() += x;
        run.setPositions(positions);
        label.runs.append(run);
    }
    label.size = QSizeF(x + ellipsis.width, shaped.line.height());
    return label;
}

// Counts layouts actually made, not labels drawn: a cache hit leaves it unchanged.
std::uint64_t gLabelsLaidOut = 0;

const LaidOutLabel& laidOutLabel(const QString& name, const QFont& font, double width)
{
    // The name laid out once per name, width and font: tiles of a size are drawn again and
    // again (scrolling, hovering, new frames) and shaping the text anew each time is most of
    // a label's cost. A new name is shaped once, shortened or not.
    // A font's key is itself costly to make: the few label fonts keep theirs.
    static std::vector<std::pair<QFont, QString>> fontKeys;
    auto knownKey = std::find_if(fontKeys.begin(), fontKeys.end(), [&](const auto& known) { return known.first == font; });
    if (knownKey == fontKeys.end()) {
        // Dropping the keys costs only their recomputation. Finished layouts are stored under the
        // key's text, so they are found again afterwards.
        if (fontKeys.size() >= 16)
            fontKeys.clear();
        knownKey = fontKeys.insert(fontKeys.end(), {font, font.key()});
    }
    const QString& fontKey = knownKey->second;
    static QHash<QString, LaidOutLabel> layouts;
    // Widths are rounded to quarter units, so 120.0 and 120.1 both become 480 and share a layout.
    // The separators keep the font key, width and name from running into each other.
    const QString key = fontKey + QChar(0x1f) + QString::number(std::lround(width * 4)) + QChar(0x1f) + name;
    auto found = layouts.constFind(key);
    if (found == layouts.constEnd()) {
        // The whole cache is emptied before the insertion, never after it, so the entry returned
        // below survives. A reference from an earlier call may not, so callers use it before
        // asking for another label.
        if (layouts.size() > 8192)
            layouts.clear();
        found = layouts.insert(key, layOutLabel(name, font, fontKey, width));
        ++gLabelsLaidOut;
    }
    return *found;
}

} // namespace

std::uint64_t PMPreviewLabelsLaidOut()
{
    return gLabelsLaidOut;
}

// Fills the cache for unselected names in the small font. The width must be the one later passed
// to PMPreviewDrawLabel, to the quarter unit, or the prepared layouts are not found.
void PMPreviewPrepareLabels(const QStringList& names, double width)
{
    if (width <= 0)
        return;
    const QFont font = PMPreviewLabelFont(false, false);
    for (const QString& name : names)
        laidOutLabel(name, font, width);
}

// Colour is applied only here and is not part of the cached layout, so one layout serves every
// colour. A rectangle with no width left draws nothing.
void PMPreviewDrawLabel(QPainter& painter, const QString& name, const QRectF& rect, bool center, bool selected, const QColor& color, bool largeFont)
{
    QRectF r = largeFont ? rect.adjusted(1, 0, -1, 0) : rect;
    if (r.width() <= 0)
        return;
    painter.save();
    const QFont font = PMPreviewLabelFont(selected, largeFont);
    painter.setFont(font);
    painter.setPen(color);
    const LaidOutLabel& label = laidOutLabel(name, font, r.width());
    const QSizeF size = label.size;
    // Glyph positions are relative to the text's top left, so centring needs only an origin: a 60
    // wide name in a 100 wide rectangle at 0 starts at 20.
    const QPointF origin(center ? r.center().x() - size.width() / 2 : r.left(), r.center().y() - size.height() / 2);
    for (const QGlyphRun& run : label.runs)
        painter.drawGlyphRun(origin, run);
    painter.restore();
}

QString PMItemCountString(PMLibraryContainer& container)
{
    const std::uint64_t n = container.numberOfChildrenToDisplay();
    if (n == 0) {
        // Zero is left blank when the count mode is 1, even if zero counts are switched on.
        if (defaults().integerForKey(prefs::keys::ItemCountMode) == 1 || !defaults().boolForKey(prefs::keys::ShowZeroItemCounts))
            return QString();
        return QStringLiteral("0");
    }
    return QString::number(n);
}

bool PMShapesDifferMarkedly(double r, double t)
{
    if (!(std::isfinite(r) && std::isfinite(t)))
        return false;
    if (t > 1.1)
        return r < 0.9 || (t > 1.3 && r < 1.1);
    if (t < 0.9)
        return r > 1.1 || (t < 0.7 && r > 0.9);
    return false;
}

// The badge may appear only if more than 30 units of label remain beside it; exactly 30 is too
// little.
bool PMGroupTileBadgeFits(double labelWidth, double badgeTextWidth)
{
    return labelWidth - (badgeTextWidth + PMGroupTileBadgeExtra) > 30.0;
}

QColor PMMovieTileMissingFileColor()
{
    return QColor::fromRgbF(0.87, 0.2, 0.16);
}

// The order of the tests matters: a coloured background overrides the rest, and a light appearance
// answers before a missing file is considered. The stored priority counts only in the dark for
// files that are present.
int PMMovieTileRatingTint(bool onColour, bool dark, bool missing, bool labelsBelow, double rating)
{
    if (onColour)
        return 0;
    if (!dark)
        return 1;
    if (missing)
        return labelsBelow ? 1 : 0;
    const std::int64_t priority = defaults().integerForKey(prefs::keys::GoldStarPriority);
    if (priority > 0)
        return 2;
    // At priority 0 only ratings above 4 get tint 2, so exactly 4 still gives 0; a negative
    // priority gives 0 for any rating.
    if (priority == 0)
        return rating > 4 ? 2 : 0;
    return 0;
}

// The ring spans 30 to 570 and its 26 wide pen reaches 13 further, so it stays inside the 600
// square. A 60 point glyph is scaled by 0.1, making that pen 2.6 points wide.
void PMDrawMovieTileHoverGlyph(QPainter& painter, const QRectF& rect, double scale, bool play, double fraction)
{
    // Drawn in a 600-point square, scaled to the shorter side of the rectangle.
    const double side = std::min(rect.width(), rect.height()) * scale;
    if (side <= 1)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Multiplied with the painter's current opacity, so the glyph's fade combines with one already
    // applied to the tile.
    painter.setOpacity(painter.opacity() * fraction);
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / 600.0, side / 600.0);
    painter.setPen(QPen(Qt::white, 26));
    painter.setBrush(QColor::fromRgbF(0.3, 0.3, 0.3, 0.3));
    painter.drawEllipse(QRectF(30, 30, 540, 540));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    if (play) {
        const QPointF triangle[] = {{200, 170}, {200, 430}, {470, 300}};
        painter.drawPolygon(triangle, 3);
    } else {
        // An eye: a look at the file without playing it.
        QPainterPath eye;
        eye.moveTo(150, 300);
        eye.quadTo(300, 140, 450, 300);
        eye.quadTo(300, 460, 150, 300);
        painter.drawPath(eye);
        painter.setBrush(QColor::fromRgbF(0.3, 0.3, 0.3));
        painter.drawEllipse(QPointF(300, 300), 60, 60);
    }
    painter.restore();
}

// Only the bottom right corner can follow the window's rounding. With a window radius of 10, a
// thumbnail radius of 4, and gaps of 2 at the right and 3 at the bottom, the corner becomes 10 - 3
// = 7. With a right gap of 8 it would be 2, so the thumbnail's 4 stays. Both rectangles must share
// one coordinate system.
PMTileCornerRadii PMTileCornerRadiiForFrame(const QRectF& frame, const QRectF& gridBounds, double windowRadius, double thumbnailRadius)
{
    PMTileCornerRadii radii{thumbnailRadius, thumbnailRadius, thumbnailRadius, thumbnailRadius};
    const double bottomGap = gridBounds.bottom() - frame.bottom();
    const double rightGap = gridBounds.right() - frame.right();
    if (bottomGap < windowRadius) {
        const double corner = windowRadius - std::max(rightGap, bottomGap);
        if (corner > thumbnailRadius)
            radii.bottomRight = corner;
    }
    return radii;
}

QPainterPath PMRoundedRectPathWithRadii(const QRectF& rect, const PMTileCornerRadii& radii)
{
    // Half the shorter side is the largest radius at which neighbouring arcs do not overlap. The
    // rectangle must not have a negative size, since std::clamp needs its upper bound to be at
    // least 0.
    const double limit = std::min(rect.width(), rect.height()) / 2;
    const double tl = std::clamp(radii.topLeft, 0.0, limit), tr = std::clamp(radii.topRight, 0.0, limit);
    const double br = std::clamp(radii.bottomRight, 0.0, limit), bl = std::clamp(radii.bottomLeft, 0.0, limit);
    QPainterPath path;
    path.moveTo(rect.left() + tl, rect.top());
    path.lineTo(rect.right() - tr, rect.top());
    // Qt measures angles counterclockwise, so the sweep of -90 runs clockwise like the rest of the
    // outline. Each arc begins where the preceding line ends, and a radius of 0 leaves a square
    // corner.
    path.arcTo(QRectF(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - br);
    path.arcTo(QRectF(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(rect.left() + bl, rect.bottom());
    path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(rect.left(), rect.top() + tl);
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

QRectF PMMovieTileLabelFrame(const QRectF& bounds, bool labelsOverlaid, double bandHeight)
{
    if (labelsOverlaid)
        return QRectF(bounds.left(), bounds.top(), bounds.width(), bandHeight);
    return QRectF(bounds.left(), bounds.bottom() - bandHeight, bounds.width(), bandHeight);
}

// Complements PMMovieTileLabelFrame for static labels. A tile 120 high with a band of 20 leaves
// 100 for the picture, starting at 20 when the band is at the top and at 0 when it is at the
// bottom. Without static labels the picture takes the whole tile.
QRectF PMMovieTilePictureFrame(const QRectF& bounds, bool staticLabels, bool labelsOverlaid, double bandHeight)
{
    if (!staticLabels)
        return bounds;
    const double h = std::max(0.0, bounds.height() - bandHeight);
    return QRectF(bounds.left(), labelsOverlaid ? bounds.bottom() - h : bounds.top(), bounds.width(), h);
}

// An empty rectangle means there is no button. It gives way while a rating is being tracked, so
// the two controls are not active together.
QRectF PMMovieTileContextMenuButtonFrame(const QRectF& band, bool bandHoveredOrMenuOpen, bool tracksRating, bool fullyInteractive)
{
    if (!bandHoveredOrMenuOpen || tracksRating || !fullyInteractive)
        return {};
    // Rounding down keeps the offset within the band whole: a height of 23 leaves 5 spare, and the
    // button sits 2 below the top.
    return QRectF(band.left() + 2, band.top() + std::floor((band.height() - 18) / 2), 18, 18);
}

QRectF PMMovieTileRatingFrame(const QRectF& band, const PMMovieTileRatingState& s)
{
    if (!s.hasRatingControl)
        return {};
    // Editing shows the control even at rating 0, so an unrated item can be given a rating, and
    // needs a band wider than 91. Otherwise a rating of at least 1 is merely displayed, and only
    // in a band wider than 138. An open menu rules out editing but not display.
    const bool editing = (s.bandHovered || s.tracksRating) && !s.menuOpen && band.width() > 91;
    const bool shown = editing || ((s.labelsOverlaid || s.hovering || s.selected) && s.rating >= 1 && band.width() > 138);
    if (!shown)
        return {};
    // With the band's right edge at 200, the control starts at 130 on an overlaid or selected tile
    // and at 135 otherwise.
    const double x = band.right() - 68 + ((s.labelsOverlaid || s.selected) ? -2 : 3);
    return QRectF(x, band.top() + 1, 68, band.height() - 1);
}

// Missing files and the accent colour are settled first and ignore emphasis. Only the black or
// white label fades with it: emphasis 0 gives an alpha of 0.8, 0.5 gives 0.9 and 1 gives full
// opacity.
QColor PMMovieTileLabelColor(bool missing, bool missingVolume, bool selected, bool dark, bool bandHoveredOrMenuOpen, double emphasis)
{
    if (missing)
        return missingVolume && !selected ? QColor::fromRgbF(0.5, 0.4, 0.3) : QColor(Qt::white);
    if (!dark && bandHoveredOrMenuOpen && !selected)
        return backwardsCompatibleControlAccentColor();
    QColor color = (!dark && !selected) ? QColor(Qt::black) : QColor(Qt::white);
    color.setAlphaF(float(0.8 + 0.2 * std::clamp(emphasis, 0.0, 1.0)));
    return color;
}

QColor PMMovieTileBandColor(bool dark)
{
    return dark ? QColor::fromRgbF(0.1, 0.1, 0.1, 0.4) : QColor::fromRgbF(1, 1, 1, 0.8);
}

void PMDrawMovieTileMenuGlyph(QPainter& painter, const QRectF& rect, const QColor& color)
{
    const double side = std::min(rect.width(), rect.height());
    if (side <= 2)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Inset by half the pen's width, so the stroke's outer edge just meets the square.
    const QRectF circle(rect.center().x() - side / 2 + 0.5, rect.center().y() - side / 2 + 0.5, side - 1, side - 1);
    painter.setPen(QPen(color, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // At a side of 18 the dots have a radius of 1.5 and are 4.5 apart; the minimum of 1 keeps them
    // visible in small glyphs.
    const double dot = std::max(1.0, side / 12.0);
    for (int i = -1; i <= 1; ++i)
        painter.drawEllipse(QPointF(circle.center().x() + i * side * 0.25, circle.center().y()), dot, dot);
    painter.restore();
}

// Chooses which picture, if any, is laid over the tile's background. The modes are tested in
// order, scale to fit before cover mode, and the first that applies decides.
// PMMovieTileOverlayFrame then gives the place of the chosen picture.
PMMovieTileOverlay PMMovieTileOverlayFor(const PMMovieTileOverlayInput& in)
{
    const bool faint = in.alpha < std::ldexp(1.0, -23);
    const bool hasMain = in.hasPoster || in.hasCover;
    if (!hasMain)
        return PMMovieTileOverlay::None;
    // The lower bound only avoids a division by zero; the paths that use the ratio check for an
    // empty area as well.
    const double areaRatio = in.area.width() / std::max(1e-9, in.area.height());
    const bool areaEmpty = in.area.isEmpty();
    if (in.scaleToFit) {
        if (faint)
            return PMMovieTileOverlay::None;
        if (in.hasPoster && in.hasCover)
            return PMMovieTileOverlay::Cover;
        if (in.looksActive && !areaEmpty && PMShapesDifferMarkedly(in.mainRatio, areaRatio))
            return PMMovieTileOverlay::Main;
        return PMMovieTileOverlay::None;
    }
    // Tested before the case of two pictures, so in cover mode an item with both a poster and a
    // cover shows the main one.
    if (in.coverMode)
        return faint || in.waterfall ? PMMovieTileOverlay::None : PMMovieTileOverlay::Main;
    if (in.hasCover && in.hasPoster)
        return faint || (in.waterfall && !in.hasPoster) ? PMMovieTileOverlay::None : PMMovieTileOverlay::Cover;
    if (faint || in.waterfall || areaEmpty)
        return PMMovieTileOverlay::None;
    if (in.scaleIndividually)
        return PMMovieTileOverlay::Main;
    return PMShapesDifferMarkedly(in.mainRatio, areaRatio) ? PMMovieTileOverlay::Main : PMMovieTileOverlay::None;
}

// Here r is the picture's ratio and t the area's. The overlay usually takes a standard shape
// chosen from r rather than r itself, so similar pictures get equal frames. For an area of 200 by
// 100, r = 0.7 and a cover ratio of 1.5, the target is 0.667 and the frame about 66.7 by 100;
// position 0.5 places it 66 from the left.
QRectF PMMovieTileOverlayFrame(const QRectF& area, double r, const PMMovieTileOverlayGeometry& g)
{
    const double tiny = std::ldexp(1.0, -23);
    // Written as negated comparisons so that a NaN height or ratio also falls back to the whole
    // area.
    if (!(area.height() > tiny) || !(r > tiny) || !std::isfinite(r))
        return area;
    const double t = area.width() / area.height();
    auto fitRatio = [&](double ratio) { return PMRectFittingAspectRatioInRect(area, ratio); };
    // A frame as high as the area has its free space at the sides, so only then is its left edge
    // moved. The tolerance absorbs rounding in the fitting.
    auto fillsHeight = [&](const QRectF& rect) { return rect.height() >= area.height() - 1e-6; };
    if (g.scaleIndividually) {
        QRectF fitted = fitRatio(r);
        if (fillsHeight(fitted))
            fitted.moveLeft(area.left() + (area.width() - fitted.width()) / 2);
        return fitted;
    }
    if (g.overlayIsMain && std::abs(r - t) < 0.1)
        return area;
    double target = t;
    // Tall pictures take the cover shape. In cover mode without scale to fit, an area no wider
    // than it is high keeps target equal to t, so the test below returns the whole area.
    if (r <= 0.95) {
        const bool coverArea = g.coverMode && !g.scaleToFit;
        if (!coverArea || t > 1.0)
            target = 1.0 / std::max(tiny, g.coverAspectRatio);
    } else if (r >= 1.05) {
        target = (g.coverMode || (g.overlayIsMain && t < 1.0)) ? g.previewAspectRatio : 1.0;
    } else {
        target = 1.0;
    }
    // A target this close to the area's own ratio would leave only thin strips, so the whole area
    // is used.
    if (std::abs(target - t) < 0.1)
        return area;
    QRectF fitted = fitRatio(target);
    if (fillsHeight(fitted)) {
        const double free = area.width() - fitted.width();
        double x;
        // While frames cycle the overlay is centred and the stored position ignored.
        if (g.cycling)
            x = free / 2;
        else if (g.position < 0.01)
            x = 0;
        else if (g.position > 0.99)
            x = free;
        else
            x = std::floor(free * g.position);
        fitted.moveLeft(area.left() + x);
    }
    return fitted;
}

// A stored yes or no wins. Otherwise the tile scales individually when just one of picture and
// area is wider than high: 1.5 against 0.8 does, 1.5 against 1.2 does not. A ratio of exactly 1
// counts as not wide.
bool PMMovieTileScalesIndividually(const platform::Value& stored, double pictureRatio, double areaRatio)
{
    if (stored.isBool())
        return stored.toBool();
    return (pictureRatio > 1.0) != (areaRatio > 1.0);
}

// A container equivalent to the item is considered first, so opening it wins over playing.
PMMovieTileAction PMMovieTileActionFor(const platform::Value& item, const platform::Value& equivalentContainer, bool canHover,
                                       bool fullyInteractive)
{
    if (!canHover || !fullyInteractive)
        return PMMovieTileAction::None;
    if (PMContainer(equivalentContainer))
        return PMMovieTileAction::OpenContainer;
    PMMovieRepresentationPrototype* movie = PMMovie(item);
    if (!movie)
        return PMMovieTileAction::None;
    // A missing file never reaches the play test. The user is asked to locate it only if its
    // volume is present.
    if (movie->isMissing())
        return movie->isMissingVolume() ? PMMovieTileAction::None : PMMovieTileAction::PromptForFile;
    if (movie->isOnlineItem() || movie->canPlay() || !movie->applicationPath().isEmpty())
        return PMMovieTileAction::Play;
    return PMMovieTileAction::None;
}

// Divides the width, less a margin of 10 on each side, into n equal parts. For a width of 220 and
// 5 frames, x = 110 is halfway and gives floor(2.5) = 2. In the right margin x = 215 would give 5
// and is held at 4.
std::size_t PMMovieTileScrubIndex(double x, double width, std::size_t n)
{
    if (n == 0)
        return 0;
    const double span = width - 20.0;
    const double f = span > 0 ? (x - 10.0) / span : 0.0;
    // Catches NaN and the left margin before the conversion to an unsigned type, which a negative
    // value must not reach.
    if (!(f > 0))
        return 0;
    return std::min(static_cast<std::size_t>(std::floor(f * double(n))), n - 1);
}

// ---- Hover frames

PMMovieTileHover::PMMovieTileHover(bool neverCycles)
    : m_state(neverCycles ? NeverCycles : Ready)
{
}

// The minimum keeps a stored zero or negative delay from starting the cycle the moment the pointer
// arrives.
double PMMovieTileHover::delay()
{
    return std::max(0.1, PMGridSettings::doubleValue(QStringLiteral("Cycle Through Index Image On Hover: Delay"), 2.0));
}

double PMMovieTileHover::interval()
{
    return std::max(0.01, PMGridSettings::doubleValue(QStringLiteral("Cycle Through Index Image On Hover: Interval"), 1.0));
}

// Only differences between these times matter. Instances without a clock of their own share one
// timer, started at first use. A supplied clock must not give negative times, because a negative
// m_due means that nothing is scheduled.
double PMMovieTileHover::now() const
{
    if (clock)
        return clock();
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

void PMMovieTileHover::schedule(double after)
{
    m_due = now() + after;
}

void PMMovieTileHover::setPointer(bool mayHover, bool hovering, bool onLabel)
{
    // Repeating the same pointer state must not restart the delay, or frequent updates would keep
    // postponing the first frame.
    if (m_mayHover == mayHover && m_hovering == hovering && m_onLabel == onLabel)
        return;
    m_mayHover = mayHover;
    m_hovering = hovering;
    m_onLabel = onLabel;
    resetStandardIndexImageAnimation();
}

// A state of 0 or more is the index of the frame shown; Ready, Fetching and NeverCycles are
// negative. Resetting cancels the due time, leaves any shown frame with a call to changed, and
// starts the delay again if the pointer rests on the tile outside its label.
void PMMovieTileHover::resetStandardIndexImageAnimation()
{
    m_due = -1;
    const bool wasCycling = m_state >= 0;
    if (wasCycling) {
        m_state = Ready;
        if (changed)
            changed();
    }
    // While a fetch is running its callback decides what follows, so nothing is scheduled here and
    // no second fetch can begin.
    if (m_state == NeverCycles || m_state == Fetching)
        return;
    if (m_mayHover && m_hovering && !m_onLabel && PMGridSettings::boolValue(QStringLiteral("Cycle Through Index Image On Hover"), true))
        schedule(delay());
}

// Motion restarts the delay only before cycling starts: with a delay of 2 seconds, the first step
// comes 2 seconds after the last movement. Once a frame is showing, motion does not reset it.
void PMMovieTileHover::pointerMoved()
{
    if (m_state == Ready && m_mayHover && m_hovering && !m_onLabel)
        resetStandardIndexImageAnimation();
}

// Must be called repeatedly, as nothing here sets a timer. True means a due time was used up, not
// that the frame changed.
bool PMMovieTileHover::advance()
{
    if (m_due < 0 || now() < m_due)
        return false;
    // Cleared before the step, which may schedule the next one; clearing afterwards would erase
    // that.
    m_due = -1;
    performStandardIndexImageAnimation();
    return true;
}

void PMMovieTileHover::performStandardIndexImageAnimation()
{
    if (!(m_mayHover && m_hovering && !m_onLabel))
        return;
    const std::size_t n = cachedFrameCount ? cachedFrameCount() : 0;
    if (n > 0) {
        // Starts at 0 and wraps, so three frames run 0, 1, 2, 0. The comparison with n also brings
        // the index back to 0 if fewer frames are cached than before.
        m_state = (m_state < 0 || std::size_t(m_state) + 1 >= n) ? 0 : m_state + 1;
        if (changed)
            changed();
        schedule(interval());
        return;
    }
    // Leaves the state Ready with nothing due, so another attempt waits until a pointer change or
    // movement starts the delay again.
    if (m_state != Ready || (itemIsMoving && itemIsMoving()) || !fetchFrames)
        return;
    // Set before the call, because fetchFrames may answer at once and the callback ignores answers
    // in any other state.
    m_state = Fetching;
    std::weak_ptr<int> alive = m_alive;
    fetchFrames([this, alive](std::size_t count) {
        // The weak pointer is tested first, since m_state must not be read once the object is
        // gone.
        if (alive.expired() || m_state != Fetching)
            return;
        if (count == 0) {
            m_state = NeverCycles; // a movie without frames is not asked again
            return;
        }
        // The pointer may have left during the fetch; then the state returns to Ready and the next
        // hover begins with the full delay. If it is still there, the first frame shows without a
        // further wait.
        if (m_mayHover && m_hovering && !m_onLabel) {
            m_state = 0;
            if (changed)
                changed();
            schedule(interval());
        } else {
            m_state = Ready;
        }
    });
}

// Works only once cycling has begun. The result is true only when another frame is chosen, but
// staying on the same frame still stops the automatic advance.
bool PMMovieTileHover::scrub(double x, double width)
{
    if (m_state < 0)
        return false;
    const std::size_t n = cachedFrameCount ? cachedFrameCount() : 0;
    if (n == 0)
        return false;
    m_due = -1; // the pointer leads now, until the next reset
    const auto index = std::int64_t(PMMovieTileScrubIndex(x, width, n));
    if (index == m_state)
        return false;
    m_state = index;
    if (changed)
        changed();
    return true;
}
