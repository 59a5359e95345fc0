/*
 * Rebuilds the object tree of a keyed archive as plain values. The archive is a property list
 * whose objects lie in one flat table, "$objects", and name each other by index; "$top" names the
 * root. unarchiveKeyedObject checks that frame, then KeyedUnarchiver follows the references from
 * the root, calling itself for the elements of containers. The first error ends the whole
 * decoding.
 */
#include "platform/KeyedArchive.h"

#include "platform/PropertyList.h"

namespace platform {

namespace {

// Serves one archive: the budget and the error carry through the whole recursion. The table must
// not be null.
class KeyedUnarchiver {
public:
    explicit KeyedUnarchiver(ArrayPtr objects) : m_objects(std::move(objects)) {}

    // Follows one reference, a dictionary such as {"CF$UID": 2} for the third object of the table.
    // `out` is set only on success.
    bool decode(const Value& reference, int depth, Value* out)
    {
        // Shared objects are decoded once per reference: the budget bounds the work.
        if (depth > kPropertyListMaxDepth || ++m_decoded > 1000000)
            return fail(QStringLiteral("the archive nests too deeply or is too large"));
        const DictionaryPtr uid = reference.dictionary();
        const Value index = uid && uid->count() == 1 ? uid->value(QStringLiteral("CF$UID")) : Value();
        if (!index.isInteger() || index.integer() < 0 || index.integer() >= m_objects->count())
            return fail(QStringLiteral("a reference of the archive is not a valid UID"));
        const Value& object = m_objects->at(index.integer());
        // The format's marker for no object. As the root it gives a null value without an error;
        // inside containers it is refused below.
        if (object.isString() && object.string() == QLatin1String("$null")) {
            *out = Value();
            return true;
        }
        if (!object.isDictionary()) {
            *out = object; // strings, numbers, data and dates stand for themselves
            return true;
        }
        const DictionaryPtr fields = object.dictionary();
        // An object without a usable class gets an empty name, matches nothing and is refused at
        // the end.
        const DictionaryPtr classObject = classOf(fields);
        const QString name = classObject ? classObject->value(QStringLiteral("$classname")).string() : QString();
        if (name == QLatin1String("NSDictionary") || name == QLatin1String("NSMutableDictionary")) {
            // Two parallel lists of references: the key at i belongs to the value at i, so the
            // counts must agree before the loop indexes both.
            const ArrayPtr keys = fields->value(QStringLiteral("NS.keys")).array();
            const ArrayPtr values = fields->value(QStringLiteral("NS.objects")).array();
            if (!keys || !values || keys->count() != values->count())
                return fail(QStringLiteral("an archived dictionary has no matching keys and values"));
            auto dictionary = Dictionary::make();
            for (qsizetype i = 0; i < keys->count(); ++i) {
                Value key, value;
                if (!decode(keys->at(i), depth + 1, &key) || !decode(values->at(i), depth + 1, &value))
                    return false;
                if (!key.isString() || value.isNull())
                    return fail(QStringLiteral("an archived dictionary has a key that is no string, or no value"));
                dictionary->setValue(key.string(), value);
            }
            *out = Value(dictionary);
            return true;
        }
        if (name == QLatin1String("NSArray") || name == QLatin1String("NSMutableArray")) {
            const ArrayPtr values = fields->value(QStringLiteral("NS.objects")).array();
            if (!values)
                return fail(QStringLiteral("an archived array has no objects"));
            auto array = Array::make();
            for (qsizetype i = 0; i < values->count(); ++i) {
                Value value;
                if (!decode(values->at(i), depth + 1, &value))
                    return false;
                // A null element is refused rather than skipped, which would shift the later ones.
                if (value.isNull())
                    return fail(QStringLiteral("an archived array holds nothing"));
                array->append(value);
            }
            *out = Value(array);
            return true;
        }
        if (name == QLatin1String("NSString") || name == QLatin1String("NSMutableString")) {
            // The text is stored here directly, not as a reference, so it is not decoded further;
            // NS.data and NS.time are the same.
            const Value string = fields->value(QStringLiteral("NS.string"));
            if (!string.isString())
                return fail(QStringLiteral("an archived string has no text"));
            *out = string;
            return true;
        }
        if (name == QLatin1String("NSData") || name == QLatin1String("NSMutableData")) {
            const Value data = fields->value(QStringLiteral("NS.data"));
            if (!data.isData())
                return fail(QStringLiteral("archived data has no bytes"));
            *out = data;
            return true;
        }
        if (name == QLatin1String("NSDate")) {
            const Value time = fields->value(QStringLiteral("NS.time"));
            if (!time.isNumber())
                return fail(QStringLiteral("an archived date has no time"));
            *out = Value(Date::fromReferenceDate(time.toDouble()));
            return true;
        }
        // Only the exact names above are known, and one foreign object fails the whole archive.
        return fail(QStringLiteral("the archive holds an object of class \"%1\", which is not read").arg(name));
    }

    QString error;

private:
    // The class entry that "$class" points at, or null when the reference is missing or out of
    // range. It is looked up directly and costs nothing of the budget.
    DictionaryPtr classOf(const DictionaryPtr& fields) const
    {
        const DictionaryPtr uid = fields->value(QStringLiteral("$class")).dictionary();
        const Value index = uid ? uid->value(QStringLiteral("CF$UID")) : Value();
        if (!index.isInteger() || index.integer() < 0 || index.integer() >= m_objects->count())
            return nullptr;
        return m_objects->at(index.integer()).dictionary();
    }

    bool fail(const QString& message)
    {
        if (error.isEmpty())
            error = QStringLiteral("keyed archive: ") + message;
        return false;
    }

    ArrayPtr m_objects;
    // Counts references over the whole archive, which the depth limit alone would not bound:
    // thirty nested arrays that each name the next one twice would ask for 2^30 decodes.
    qint64 m_decoded = 0;
};

} // namespace

Value unarchiveKeyedObject(const QByteArray& data, QString* error)
{
    QString readError;
    // Binary lists have a UID type of their own and need the reader that keeps it; in XML a UID is
    // already a dictionary, the form decode expects.
    Value archive = data.startsWith("bplist") ? readBinaryPropertyListWithUIDs(data, &readError) : readPropertyList(data).value;
    // The second reader's reason is not passed on, so a null result gets a general one here.
    if (archive.isNull() && readError.isEmpty())
        readError = QStringLiteral("keyed archive: the data is no property list");
    const DictionaryPtr top = archive.dictionary();
    const ArrayPtr objects = top ? top->value(QStringLiteral("$objects")).array() : nullptr;
    const DictionaryPtr roots = top ? top->value(QStringLiteral("$top")).dictionary() : nullptr;
    Value root;
    // From here on each step runs only while there is no error, so the first reason survives.
    if (readError.isEmpty() && (!objects || !roots || !roots->contains(QStringLiteral("root"))))
        readError = QStringLiteral("keyed archive: no objects or no root");
    if (readError.isEmpty()) {
        KeyedUnarchiver unarchiver(objects);
        if (!unarchiver.decode(roots->value(QStringLiteral("root")), 0, &root))
            readError = unarchiver.error;
    }
    // Also written on success, as an empty string: that tells an archived null from a failure.
    if (error)
        *error = readError;
    return readError.isEmpty() ? root : Value();
}

} // namespace platform
