/*
 * Answers appearance questions from the shared appearance source and the platform profile, and
 * adapts colours, control sizes, icons and the application palette to the answers. Menu icons pass
 * through one cached mode, and setting an icon looks it up in the current icon theme, so the theme
 * is best chosen first. Text colours are corrected by flattening translucency, measuring contrast
 * and moving towards black or white. Control sizes are kept as a property on the widget, which the
 * baseline correction reads to decide which buttons it may shift. Following the desktop swaps the
 * application palette for a dark one and back, remembering the replaced palette in between.
 */
#include "ui/kit/PMAppearance.h"

#include <algorithm>
#include <cmath>

#include "platform/Appearance.h"
#include "platform/PlatformProfile.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSFont+PMBackwardsCompatibleSystemFont.h"

#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPalette>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QStyleOptionComboBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QWidget>

#include <optional>

using platform::AppearanceSource;

bool PMShouldReduceTransparency()
{
    return AppearanceSource::shared().reducesTransparency();
}

bool PMShouldIncreaseContrast()
{
    return AppearanceSource::shared().increasesContrast();
}

bool PMIsDarkInterfaceStyle()
{
    return AppearanceSource::shared().isDark();
}

// Stricter than the interface style: a platform whose profile lacks dark mode answers false even
// while the appearance source reports dark.
bool PMIsDarkMode()
{
    return platform::profile::supportsDarkMode && PMIsDarkInterfaceStyle();
}

bool PMIsMenuBarTransparent()
{
    return platform::profile::hasTransparentMenuBar && !PMShouldReduceTransparency() && !PMShouldIncreaseContrast();
}

namespace {
std::optional<int> g_menuActionImagesMode;
}

int PMMenuActionImagesMode()
{
    // The first answer is kept for the life of the process, 0 included, so later changes of either
    // setting have no effect until the reset below.
    if (g_menuActionImagesMode)
        return *g_menuActionImagesMode;
    int mode = 0;
    if (platform::profile::supportsMenuItemImages) {
        const platform::UserDefaults& defaults = platform::UserDefaults::standard();
        const platform::Value chosen = defaults.objectForKey(prefs::keys::PMEnableMenuActionImages);
        const platform::Value system = defaults.objectForKey(prefs::keys::NSMenuEnableActionImages);
        // The application's own setting wins when it is a boolean. The system setting can only
        // switch images off: when it is true, missing or not a boolean, the profile's default
        // decides.
        if (chosen.isBool())
            mode = chosen.boolean() ? 2 : 0;
        else if (system.isBool() && !system.boolean())
            mode = 0;
        else
            mode = platform::profile::defaultMenuActionImagesMode;
    }
    g_menuActionImagesMode = mode;
    return mode;
}

bool PMShouldSetMenuActionImages()
{
    return PMMenuActionImagesMode() == 2;
}

void PMResetMenuActionImagesModeForTesting()
{
    g_menuActionImagesMode.reset();
}

bool isOnRetinaDisplay(const QWidget* window)
{
    // A null window counts as not retina, and a ratio exactly equal to the threshold does too.
    return window && window->devicePixelRatioF() > platform::profile::retinaScaleThreshold;
}

bool isInFullyInvertedDarkModeWithDefault(const QWidget* view, bool defaultValue)
{
    // The default is returned only on platforms without dark mode; elsewhere it is ignored, even
    // for a null view, which falls through to the application-wide answer.
    if (!platform::profile::supportsDarkMode)
        return defaultValue;
    // A view (or a parent) given a palette of its own draws in that palette.
    for (const QWidget* w = view; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        // The nearest widget with its own palette decides, and the walk ends at the window, so a
        // dialog does not look into its parent window. Dark means the background is darker than
        // its text: a window colour of lightness 46 under text of 232 is dark.
        if (w->testAttribute(Qt::WA_SetPalette)) {
            const QPalette& palette = w->palette();
            return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
        }
    }
    return PMIsDarkMode();
}

bool isInFullyInvertedDarkMode(const QWidget* view)
{
    return isInFullyInvertedDarkModeWithDefault(view, false);
}

bool setMacOS26ImageWithSystemSymbolName(QAction* item, const QString& symbolName, bool ornamental, bool replaceExistingImage)
{
    const int mode = PMMenuActionImagesMode();
    // Ornamental images need mode 2, the others at least 1, and mode 0 refuses both. On every
    // false return the item is left untouched, so a caller can tell that no image was set.
    if (!item || mode <= (ornamental ? 1 : 0) || symbolName.isEmpty())
        return false;
    if (!item->icon().isNull() && !replaceExistingImage)
        return false;
    const QIcon icon = QIcon::fromTheme(symbolName);
    if (icon.isNull())
        return false;
    item->setIcon(icon);
    // The explicit setting on the action overrides an application-wide choice to hide icons in
    // menus.
    item->setIconVisibleInMenu(true);
    return true;
}

QColor backwardsCompatibleControlAccentColor()
{
    return QGuiApplication::palette().color(QPalette::Highlight);
}

namespace {

// Relative luminance as WCAG defines it: each sRGB channel is made linear before weighting, giving
// 0 for black and 1 for white. Alpha is ignored, so translucent colours must be flattened first.
double relativeLuminance(const QColor& colour)
{
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// The colour seen when a translucent colour lies over an opaque one.
QColor flattened(const QColor& colour, const QColor& under)
{
    // The upper colour counts by its alpha and the lower one by the rest: black at alpha 0.5 over
    // white gives 0.5 in each channel. The result is opaque.
    const double a = colour.alphaF();
    return QColor::fromRgbF(float(colour.redF() * a + under.redF() * (1 - a)), float(colour.greenF() * a + under.greenF() * (1 - a)),
                            float(colour.blueF() * a + under.blueF() * (1 - a)));
}

} // namespace

double PMContrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // Sorting the luminances makes the argument order irrelevant. The 0.05 keeps the divisor above
    // zero: black against white gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor PMReadableTextColor(const QColor& text, const QColor& background, double minimumRatio)
{
    // The background has to become opaque first, because the text is then flattened onto it. The
    // returned colour is therefore opaque even when the text already has enough contrast.
    const QColor base = flattened(background, Qt::white);
    const QColor start = flattened(text, base);
    if (PMContrastRatio(start, base) >= minimumRatio)
        return start;
    // The pole with more contrast wins, black on a tie. On grey 128 (luminance about 0.216) black
    // reaches about 5.3 and white about 3.9, so the text moves towards black.
    const QColor pole = PMContrastRatio(Qt::black, base) >= PMContrastRatio(Qt::white, base) ? QColor(Qt::black) : QColor(Qt::white);
    const auto mix = [&](double t) {
        return QColor::fromRgbF(float(start.redF() + (pole.redF() - start.redF()) * t), float(start.greenF() + (pole.greenF() - start.greenF()) * t),
                                float(start.blueF() + (pole.blueF() - start.blueF()) * t));
    };
    // The least move that reaches the ratio (the ratio grows steadily towards the pole).
    double low = 0, high = 1;
    // Twenty halvings narrow the step to about a millionth. High is either a mix that passed or
    // still 1, so a ratio the pole itself misses ends at the pole, below the minimum. Text that
    // must cross the background's luminance loses contrast first, but it starts below the ratio,
    // so the test still changes only once.
    for (int i = 0; i < 20; ++i) {
        const double mid = (low + high) / 2;
        (PMContrastRatio(mix(mid), base) >= minimumRatio ? high : low) = mid;
    }
    // On whole 8-bit steps, as it will be drawn, still at or above the ratio.
    const auto on8Bits = [](const QColor& colour) { return QColor(colour.red(), colour.green(), colour.blue()); };
    QColor result = on8Bits(mix(high));
    // Rounding to 8 bits can fall just under the ratio. Each step moves a channel by at most one
    // level towards the pole, and the limit of eight ends the loop when the ratio is out of reach.
    for (int step = 0; step < 8 && PMContrastRatio(result, base) < minimumRatio; ++step) {
        high = std::min(1.0, high + 1.0 / 255.0);
        result = on8Bits(mix(high));
    }
    return result;
}

PMControlSize controlSize(const QWidget* control)
{
    // A null control, a missing property and any value other than 1 or 2 all read as Regular, so
    // an unmarked widget counts as regular-sized.
    const int value = control ? control->property("PMControlSize").toInt() : 0;
    return value == 1 ? PMControlSize::Small : value == 2 ? PMControlSize::Mini : PMControlSize::Regular;
}

void setControlSize(QWidget* control, PMControlSize size)
{
    if (!control)
        return;
    // The property is what the size query reads and the font is what the user sees; changing only
    // one of them lets the two disagree.
    control->setProperty("PMControlSize", int(size));
    QFont font = control->font();
    const double points = size == PMControlSize::Small  ? platform::profile::smallControlFontSize
                          : size == PMControlSize::Mini ? platform::profile::miniControlFontSize
                                                        : platform::profile::regularControlFontSize;
    PMSetFontSize(font, points);
    control->setFont(font);
}

// The title's top edge is asked of the style, in the control's own coordinates, so it does not
// depend on where the control sits. Null and widgets that are neither combo boxes nor buttons give
// 0.
double PMTitleRectY(const QWidget* button)
{
    if (const auto* combo = qobject_cast<const QComboBox*>(button)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).y();
    }
    // Push buttons are abstract buttons too, so they must be tested before the general case, which
    // measures with the check box element.
    if (const auto* push = qobject_cast<const QPushButton*>(button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        return push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push).y();
    }
    if (const auto* other = qobject_cast<const QAbstractButton*>(button)) {
        QStyleOptionButton option;
        option.initFrom(other);
        option.text = other->text();
        return other->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, other).y();
    }
    return 0.0;
}

void correctBaselineForLegacyPositionPopUpButtonSubviewsWithReferenceTitleRectY(QWidget* view, double popUpReference,
                                                                                double buttonReference)
{
    if (!view)
        return;
    QList<QWidget*> subviews;
    // The pages of a tab widget are not its direct children but sit in an inner container, so they
    // are fetched by index.
    if (auto* tabs = qobject_cast<QTabWidget*>(view)) {
        for (int i = 0; i < tabs->count(); ++i)
            subviews.append(tabs->widget(i));
    } else {
        subviews = view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    }
    for (QWidget* subview : subviews) {
        const bool isPopUp = qobject_cast<QComboBox*>(subview);
        const bool isButton = isPopUp || qobject_cast<QAbstractButton*>(subview);
        // Containers and small or mini controls are searched for nested buttons instead of being
        // moved; a regular button or combo box is handled itself and its children are not visited.
        if (!isButton || controlSize(subview) != PMControlSize::Regular) {
            correctBaselineForLegacyPositionPopUpButtonSubviewsWithReferenceTitleRectY(subview, popUpReference, buttonReference);
            continue;
        }
        // A negative button reference, such as the -1 passed by the shorter overload, leaves
        // buttons alone and corrects combo boxes only.
        if (!isPopUp && buttonReference <= -0.1)
            continue;
        const double reference = isPopUp ? popUpReference : buttonReference;
        // With a reference of 5 and a title at 3 the control moves down by 2. The title's position
        // inside the control stays the same after the move, so a second run would shift it again.
        const double difference = reference - PMTitleRectY(subview);
        // Qt's coordinates run top-down, as in a flipped view: the difference is added.
        if (std::abs(difference) > 0.1)
            subview->move(subview->x(), subview->y() + int(std::lround(difference)));
    }
}

void correctBaselineForLegacyPositionPopUpButtonSubviewsWithReferenceTitleRectY(QWidget* view, double popUpReference)
{
    correctBaselineForLegacyPositionPopUpButtonSubviewsWithReferenceTitleRectY(view, popUpReference, -1.0);
}

QPalette PMDarkPalette()
{
    QPalette palette;
    const QColor window(45, 45, 48), base(30, 30, 32), text(232, 232, 232), disabled(128, 128, 128);
    // Taken from the application palette before this one replaces it, so the user's accent colour
    // carries over into the dark palette.
    const QColor highlight = QGuiApplication::palette().color(QPalette::Highlight);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(38, 38, 40));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(58, 58, 62));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(75, 75, 80));
    palette.setColor(QPalette::Midlight, QColor(62, 62, 66));
    palette.setColor(QPalette::Mid, QColor(40, 40, 42));
    palette.setColor(QPalette::Dark, QColor(25, 25, 27));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, highlight.isValid() ? highlight : QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(90, 160, 240));
    // Setting a role without a group fills all groups, so the disabled colours must come after the
    // general ones or they would be overwritten.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        palette.setColor(QPalette::Disabled, role, disabled);
    // Disabled text is drawn flat: no light "engraved" copy under it.
    palette.setColor(QPalette::Disabled, QPalette::Light, window);
    return palette;
}

namespace {

struct FollowedAppearance {
    bool applied = false;
    QPalette original;
};

// Created at the first call rather than at program start, so no palette is constructed before the
// application needs it.
FollowedAppearance& followed()
{
    static FollowedAppearance state;
    return state;
}

// Moves between two states: the platform's palette in place, or ours. A desktop whose palette is
// already dark keeps its own colours.
void applyDesktopAppearance()
{
    FollowedAppearance& state = followed();
    AppearanceSource& source = AppearanceSource::shared();
    const QPalette current = QGuiApplication::palette();
    const bool paletteDark = current.color(QPalette::Window).lightness() < current.color(QPalette::WindowText).lightness();
    if (!state.applied) {
        if (source.prefersDark() && !paletteDark) {
            // The current palette must be saved before ours is set, otherwise the way back would
            // restore the dark one.
            state.original = current;
            state.applied = true;
            QGuiApplication::setPalette(PMDarkPalette());
        }
        return;
    }
    // Ours is in place: only the desktop's explicit preference keeps it.
    if (!source.prefersDark()) {
        // What returns is the palette saved at the switch to dark; platform palette changes made
        // in the meantime are not part of it.
        state.applied = false;
        QGuiApplication::setPalette(state.original);
    }
}

} // namespace

void PMChooseIconTheme()
{
    // The fallback theme is not searched while the theme itself is "hicolor": the theme
    // name has to change.
    const QString theme = QIcon::themeName();
    // Any other named theme is kept. Run this before menu images are set, since a symbol the
    // current theme lacks leaves its item without an icon.
    if (theme.isEmpty() || theme == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

void PMFollowDesktopAppearance()
{
    // Repeated calls connect only once but apply the appearance each time. The application object
    // must exist at the first call: it is the connection's context, and the flag prevents a second
    // attempt.
    static bool following = false;
    if (!following) {
        following = true;
        QObject::connect(&AppearanceSource::shared(), &AppearanceSource::appearanceChanged, qApp, [] { applyDesktopAppearance(); });
    }
    applyDesktopAppearance();
}
