// The state of the group content views: the list table's sort column, where each
// container was scrolled to in the grid and in the list ("Visible Rects (4703)"), the sort
// criterion of the selected container, its hand-made order, the preview width limits and
// the jump between top and bottom.
#include "foundation/NSArray+PMExtensions.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/model/PMSortLibraryItems.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/KeyedArchive.h"
#include "platform/UserDefaults.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMInterfaceRefresh.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/GroupViewStateInternal.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSignalBlocker>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

using namespace groupViewStateInternal;

namespace {

const QString kVisibleRectsKey = prefs::keys::VisibleRects4703;
const QString kLegacyVisibleRectsKey = prefs::keys::VisibleRects;

QString numberString(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The rectangle as "{{x, y}, {width, height}}", in the C locale.
QString stringFromRect(const QRectF& rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(numberString(rect.x()), numberString(rect.y()), numberString(rect.width()), numberString(rect.height()));
}

// Reads the four numbers of such a string in order; missing ones are 0.
QRectF rectFromString(const QString& string)
{
    static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    double values[4] = {0, 0, 0, 0};
    int count = 0;
    for (auto it = number.globalMatch(string); it.hasNext() && count < 4;) {
        bool ok = false;
        const double v = it.next().captured().toDouble(&ok);
        values[count++] = ok && std::isfinite(v) ? v : 0;
    }
    return QRectF(values[0], values[1], values[2], values[3]);
}

// The entries of a stored dictionary of rectangle strings; anything else in it is left out.
QHash<QString, QString> rectStrings(const Value& value)
{
    QHash<QString, QString> strings;
    if (const DictionaryPtr dictionary = value.dictionary())
        for (auto it = dictionary->begin(); it != dictionary->end(); ++it)
            if (it.value().isString())
                strings.insert(it.key(), it.value().string());
    return strings;
}

} // namespace

double& PMLibraryWindowController::minimumPreviewWidth()
{
    static double width = 50;
    return width;
}

// ---------------------------------------------------------------------------
// Visible rectangles

void PMLibraryWindowController::saveRestoreOrStoreVisibleGroupViewRect(bool save, bool restore, const QRectF& rect)
{
    if (!groupViewRectStringsByID() || !groupListRectStringsByID()) {
        // Without the key of this version, the older one: the same dictionary as a keyed
        // archive (removed at the next save).
        Value stored = defaults().objectForKey(kVisibleRectsKey);
        if (stored.isNull()) {
            const Value legacy = defaults().objectForKey(kLegacyVisibleRectsKey);
            if (legacy.isData())
                stored = platform::unarchiveKeyedObject(legacy.data());
        }
        const DictionaryPtr dictionary = stored.dictionary();
        groupViewRectStringsByID() = dictionary ? rectStrings(dictionary->value(QStringLiteral("View"))) : QHash<QString, QString>();
        groupListRectStringsByID() = dictionary ? rectStrings(dictionary->value(QStringLiteral("List"))) : QHash<QString, QString>();
    }

    if (save) {
        auto existing = [this](const QHash<QString, QString>& strings) {
            auto kept = std::make_shared<Dictionary>();
            for (auto it = strings.begin(); it != strings.end(); ++it)
                if (owner().libraryIndex().containersByID().contains(it.key()))
                    kept->setValue(it.key(), Value(it.value()));
            return kept;
        };
        auto rects = std::make_shared<Dictionary>();
        if (const DictionaryPtr view = existing(*groupViewRectStringsByID()); !view->isEmpty())
            rects->setValue(QStringLiteral("View"), Value(view));
        if (const DictionaryPtr list = existing(*groupListRectStringsByID()); !list->isEmpty())
            rects->setValue(QStringLiteral("List"), Value(list));
        defaults().setObject(Value(rects), kVisibleRectsKey);
        defaults().removeObjectForKey(kLegacyVisibleRectsKey);
        return;
    }

    const QString id = owner().libraryWindowState().groupItemsParent() ? owner().libraryWindowState().groupItemsParent()->uniqueLibraryID() : QString();
    if (id.isEmpty())
        return;
    const bool grid = isGroupViewShown();
    QHash<QString, QString>& strings = grid ? *groupViewRectStringsByID() : *groupListRectStringsByID();

    if (!restore) {
        // The grid's scope bar sits above its scroll area, not over it: no inset there.
        const double inset = grid ? 0.0 : groupListAccess().topContentInset();
        const QRectF widened = rect.adjusted(0, -inset, 0, 0);
        if (widened.isEmpty() || widened.height() < 1)
            strings.remove(id);
        else
            strings.insert(id, stringFromRect(widened));
        return;
    }

    const QRectF wanted = strings.contains(id) ? rectFromString(strings.value(id)) : QRectF(0, 0, 1, 1);
    if (grid) {
        const QRectF bounds(0, 0, groupView()->viewport()->width(), groupView()->verticalScrollBar()->maximum() + groupView()->viewport()->height());
        if (const QRectF visible = wanted.intersected(bounds); !visible.isEmpty())
            groupView()->scrollRectToVisible(visible);
    } else {
        PMGroupListAccess& list = groupListAccess();
        if (const QRectF visible = wanted.intersected(list.bounds()); !visible.isEmpty())
            list.scrollRectToVisible(visible);
    }
}
