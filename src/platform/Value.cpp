#include "platform/Value.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <mutex>

namespace platform {

struct Object::Associations {
    std::vector<std::pair<const void*, Value>> values;
};

namespace {
// Attached values are rare; one lock for all of them is enough.
std::mutex g_associationsMutex;
} // namespace

Object::Object() = default;

Object::Object(const Object&)
    : std::enable_shared_from_this<Object>()
{
}

Object& Object::operator=(const Object&)
{
    return *this;
}

Object::~Object()
{
    // Nobody else can reach an object while it is destroyed, so the common case (nothing
    // attached) needs no lock.
    if (!m_associations)
        return;
    std::unique_ptr<Associations> doomed;
    {
        std::lock_guard lock(g_associationsMutex);
        doomed = std::move(m_associations);
    }
}

void Object::setAssociatedValue(const void* key, const Value& value)
{
    Value old;
    std::lock_guard lock(g_associationsMutex);
    if (!m_associations)
        m_associations = std::make_unique<Associations>();
    auto& values = m_associations->values;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it->first == key) {
            old = std::move(it->second);
            if (value.isNull())
                values.erase(it);
            else
                it->second = value;
            return;
        }
    }
    if (!value.isNull())
        values.emplace_back(key, value);
}

Value Object::associatedValue(const void* key) const
{
    std::lock_guard lock(g_associationsMutex);
    if (!m_associations)
        return {};
    for (const auto& [k, v] : m_associations->values)
        if (k == key)
            return v;
    return {};
}

QString Object::description() const
{
    return QStringLiteral("<Object %1>").arg(quintptr(this), 0, 16);
}

Date Date::now()
{
    return Date{double(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

// ---------------------------------------------------------------------------
// Value

Value::Value(ObjectPtr o)
{
    if (!o)
        return;
    switch (o->objectClass()) {
    case ObjectClass::Array: m_type = Type::Array; break;
    case ObjectClass::Dictionary: m_type = Type::Dictionary; break;
    case ObjectClass::Other: m_type = Type::Object; break;
    }
    new (&m_v.object) ObjectPtr(std::move(o));
}

void Value::setUnsigned(std::uint64_t u)
{
    m_type = Type::Integer;
    m_v.integer = std::int64_t(u);
    m_unsigned = u > std::uint64_t(std::numeric_limits<std::int64_t>::max());
}

const QString& Value::emptyString()
{
    static const QString empty;
    return empty;
}

const QByteArray& Value::emptyData()
{
    static const QByteArray empty;
    return empty;
}

bool Value::isPropertyList() const
{
    switch (m_type) {
    case Type::Null:
    case Type::Object:
        return false;
    case Type::Array:
        for (const Value& v : *array())
            if (!v.isPropertyList())
                return false;
        return true;
    case Type::Dictionary:
        for (const Value& v : *dictionary())
            if (!v.isPropertyList())
                return false;
        return true;
    default:
        return true;
    }
}

namespace {

// The leading numeric text of a string as a double, the way strings answer
// doubleValue: leading blanks are skipped, then an optional sign, digits, a fraction
// and an exponent; 0 when no number begins the text.
double leadingDouble(const QString& s)
{
    QByteArray text;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && s.at(i).isSpace())
        ++i;
    auto digit = [&](qsizetype k) { return k < n && s.at(k) >= u'0' && s.at(k) <= u'9'; };
    if (i < n && (s.at(i) == u'+' || s.at(i) == u'-'))
        text.append(char(s.at(i++).unicode()));
    bool any = false;
    while (digit(i)) {
        text.append(char(s.at(i++).unicode()));
        any = true;
    }
    if (i < n && s.at(i) == u'.') {
        text.append('.');
        ++i;
        while (digit(i)) {
            text.append(char(s.at(i++).unicode()));
            any = true;
        }
    }
    if (!any)
        return 0.0;
    if (i < n && (s.at(i) == u'e' || s.at(i) == u'E')) {
        qsizetype k = i + 1;
        QByteArray exp("e");
        if (k < n && (s.at(k) == u'+' || s.at(k) == u'-'))
            exp.append(char(s.at(k++).unicode()));
        if (digit(k)) {
            while (digit(k))
                exp.append(char(s.at(k++).unicode()));
            text.append(exp);
        }
    }
    return std::strtod(text.constData(), nullptr);
}

// The leading integer text of a string, the way strings answer longLongValue:
// leading blanks, an optional sign, digits; saturating at the limits.
std::int64_t leadingInteger(const QString& s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && s.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (s.at(i) == u'+' || s.at(i) == u'-'))
        negative = s.at(i++) == u'-';
    std::uint64_t magnitude = 0;
    bool overflow = false;
    while (i < n && s.at(i) >= u'0' && s.at(i) <= u'9') {
        const unsigned d = unsigned(s.at(i++).unicode() - u'0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + d;
    }
    constexpr auto maxPos = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (overflow || magnitude > maxPos + 1)
            return std::numeric_limits<std::int64_t>::min();
        return magnitude == maxPos + 1 ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
    }
    if (overflow || magnitude > maxPos)
        return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(magnitude);
}

std::int64_t saturatingTruncate(double d)
{
    if (std::isnan(d))
        return 0;
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(d);
}

} // namespace

double Value::toDouble() const
{
    switch (m_type) {
    case Type::Bool:
        return m_v.boolean ? 1.0 : 0.0;
    case Type::Integer:
        return m_unsigned ? double(unsignedInteger()) : double(m_v.integer);
    case Type::Real:
        return m_v.real;
    case Type::String:
        return leadingDouble(m_v.string);
    default:
        return 0.0;
    }
}

std::int64_t Value::toLongLong() const
{
    switch (m_type) {
    case Type::Bool:
        return m_v.boolean ? 1 : 0;
    case Type::Integer:
        if (m_unsigned)
            return std::numeric_limits<std::int64_t>::max();
        return m_v.integer;
    case Type::Real:
        return saturatingTruncate(m_v.real);
    case Type::String:
        return leadingInteger(m_v.string);
    default:
        return 0;
    }
}

bool Value::toBool() const
{
    switch (m_type) {
    case Type::Bool:
        return m_v.boolean;
    case Type::Integer:
        return m_v.integer != 0;
    case Type::Real:
        return m_v.real != 0.0;
    case Type::String: {
        const QString& s = m_v.string;
        qsizetype i = 0;
        const qsizetype n = s.size();
        while (i < n && s.at(i).isSpace())
            ++i;
        if (i < n && (s.at(i) == u'+' || s.at(i) == u'-'))
            ++i;
        while (i < n && s.at(i) == u'0')
            ++i;
        if (i >= n)
            return false;
        const QChar c = s.at(i);
        return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
    }
    default:
        return false;
    }
}

QString Value::description() const
{
    return describe(*this);
}

bool Value::operator==(const Value& other) const
{
    if (isNumber() && other.isNumber()) {
        if (m_type == Type::Real || other.m_type == Type::Real)
            return toDouble() == other.toDouble();
        if (m_unsigned || other.m_unsigned)
            return m_unsigned == other.m_unsigned && unsignedInteger() == other.unsignedInteger();
        return toLongLong() == other.toLongLong();
    }
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::Null:
        return true;
    case Type::String:
        return m_v.string == other.m_v.string;
    case Type::Date:
        return m_v.date == other.m_v.date;
    case Type::Data:
        return m_v.data == other.m_v.data;
    case Type::Array:
    case Type::Dictionary:
    case Type::Object: {
        const Object* a = m_v.object.get();
        const Object* b = other.m_v.object.get();
        return a == b || a->isEqual(*b);
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Array

qsizetype Array::indexOf(const Value& v) const
{
    for (size_t i = 0; i < m_values.size(); ++i)
        if (m_values[i] == v)
            return qsizetype(i);
    return -1;
}

qsizetype Array::indexOfIdentical(const Object* o) const
{
    for (size_t i = 0; i < m_values.size(); ++i)
        if (m_values[i].objectPointer() == o)
            return qsizetype(i);
    return -1;
}

QString Array::description() const
{
    return describe(Value(std::const_pointer_cast<Array>(std::static_pointer_cast<const Array>(shared_from_this()))));
}

bool Array::isEqual(const Object& other) const
{
    const auto* o = dynamic_cast<const Array*>(&other);
    if (!o || o->m_values.size() != m_values.size())
        return false;
    for (size_t i = 0; i < m_values.size(); ++i)
        if (m_values[i] != o->m_values[i])
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// DictionaryMap

namespace {
// The keys kept once for the whole program: texts up to kSharedKeyMaximumLength
// characters, the first kSharedKeyLimit of them met. The names settings are stored under
// are met first, in the library's read; a program that goes on to key dictionaries by
// short data (numbers, words) fills the rest, and keys beyond that are each entry's own.
// Shared keys are never let go of, so the limit bounds what they can hold.
constexpr qsizetype kSharedKeyMaximumLength = 32;
constexpr size_t kSharedKeyLimit = 8192;
constexpr size_t kSharedKeySlots = 2 * kSharedKeyLimit; // a power of two
constexpr size_t kSharedKeysPerBlock = 256;

class SharedKeys {
public:
    // The shared key of the text, made on first use; null when the text is too long or the
    // table is full. Readers take no lock: a slot, once filled, never changes.
    const QString* find(const QString& text)
    {
        if (text.size() > kSharedKeyMaximumLength)
            return nullptr;
        const size_t mask = kSharedKeySlots - 1;
        // (Seeded per process, as Qt's own tables are: keys read from a file cannot be
        // chosen to fall on one run of slots.)
        const size_t hash = qHash(QStringView(text), m_seed);
        for (size_t s = hash & mask;; s = (s + 1) & mask) {
            const QString* key = m_slots[s].load(std::memory_order_acquire);
            if (!key)
                break;
            if (*key == text)
                return key;
        }
        // Once full, a new key costs its search alone: threads making many keys of their
        // own then do not queue on the lock.
        if (m_full.load(std::memory_order_relaxed))
            return nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t s = hash & mask;; s = (s + 1) & mask) {
            const QString* key = m_slots[s].load(std::memory_order_relaxed);
            if (key && *key == text)
                return key;
            if (key)
                continue;
            if (m_count == kSharedKeyLimit) {
                m_full.store(true, std::memory_order_relaxed);
                return nullptr;
            }
            // Kept in blocks, so that the keys a scan compares lie together; a copy of the
            // characters, since the text may point into storage of its maker's.
            const size_t block = m_count / kSharedKeysPerBlock;
            if (!m_blocks[block])
                m_blocks[block] = std::make_unique<QString[]>(kSharedKeysPerBlock);
            QString* made = &m_blocks[block][m_count % kSharedKeysPerBlock];
            *made = QString(text.constData(), text.size());
            ++m_count;
            m_slots[s].store(made, std::memory_order_release);
            return made;
        }
    }

private:
    const size_t m_seed = QHashSeed::globalSeed();
    std::atomic<const QString*> m_slots[kSharedKeySlots] {};
    std::mutex m_mutex;
    std::atomic<bool> m_full{false};
    size_t m_count = 0;
    std::unique_ptr<QString[]> m_blocks[kSharedKeyLimit / kSharedKeysPerBlock];
};

SharedKeys& sharedKeys()
{
    // Never destroyed: dictionaries held by statics may go after it at exit.
    static SharedKeys* keys = new SharedKeys();
    return *keys;
}

// Keys read from a file share their text, so identical storage settles most checks.
inline bool sameKey(const QString& a, const QString& b)
{
    const qsizetype n = a.size();
    if (n != b.size())
        return false;
    const QChar* p = a.constData();
    const QChar* q = b.constData();
    return p == q || n == 0 || (p[0] == q[0] && p[n - 1] == q[n - 1] && std::memcmp(p, q, size_t(n) * sizeof(QChar)) == 0);
}
} // namespace

DictionaryMap::Key::Key(const QString& text)
{
    if (const QString* shared = sharedKeys().find(text))
        m_bits = reinterpret_cast<std::uintptr_t>(shared);
    else
        m_bits = reinterpret_cast<std::uintptr_t>(new QString(text)) | kOwned;
}

static_assert(sizeof(DictionaryMap::Entry) == 40, "an entry is a key reference and a value");

static_assert(sizeof(DictionaryMap) == 16, "a dictionary's storage is an address, a count and a room");

namespace {
// The block of room for `capacity` entries: the index's address first when there is room
// for more entries than are scanned.
DictionaryMap::Entry* allocateEntries(size_t capacity, size_t scanLimit)
{
    const size_t header = capacity > scanLimit ? sizeof(void*) : 0;
    char* block = static_cast<char*>(::operator new(header + capacity * sizeof(DictionaryMap::Entry)));
    if (header)
        *reinterpret_cast<void**>(block) = nullptr;
    return reinterpret_cast<DictionaryMap::Entry*>(block + header);
}

void freeEntries(DictionaryMap::Entry* data, size_t capacity, size_t scanLimit)
{
    if (data)
        ::operator delete(reinterpret_cast<char*>(data) - (capacity > scanLimit ? sizeof(void*) : 0));
}
} // namespace

DictionaryMap::Entries::Entries(const Entries& other)
{
    if (other.m_size == 0)
        return;
    m_data = allocateEntries(other.m_size, kScanLimit);
    m_capacity = other.m_size;
    for (; m_size < other.m_size; ++m_size)
        new (m_data + m_size) Entry(other.m_data[m_size]);
    if (const SlotTable* table = other.index())
        setIndex(std::make_unique<SlotTable>(*table));
}

DictionaryMap::Entries& DictionaryMap::Entries::operator=(const Entries& other)
{
    if (this != &other) {
        Entries copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void DictionaryMap::Entries::release()
{
    setIndex(nullptr);
    for (size_t i = 0; i < m_size; ++i)
        m_data[i].~Entry();
    freeEntries(m_data, m_capacity, kScanLimit);
    m_data = nullptr;
    m_size = m_capacity = 0;
}

void DictionaryMap::Entries::reserve(size_t n)
{
    if (n <= m_capacity)
        return;
    if (n > std::numeric_limits<quint32>::max())
        throw std::length_error("dictionary too large");
    Entry* data = allocateEntries(n, kScanLimit);
    // (Entries move without throwing: a key is an address, a value its bytes.)
    for (size_t i = 0; i < m_size; ++i) {
        new (data + i) Entry(std::move(m_data[i]));
        m_data[i].~Entry();
    }
    // (A table exists only with room for more entries than are scanned, so the new room
    // has a place for it.)
    SlotTable* table = index();
    freeEntries(m_data, m_capacity, kScanLimit);
    m_data = data;
    m_capacity = quint32(n);
    if (m_capacity > kScanLimit)
        reinterpret_cast<SlotTable**>(m_data)[-1] = table;
}

void DictionaryMap::Entries::push_back(Entry&& entry)
{
    if (m_size == m_capacity)
        reserve(std::max<size_t>(1, size_t(m_capacity) * 2));
    new (m_data + m_size) Entry(std::move(entry));
    ++m_size;
}

void DictionaryMap::Entries::pop_back()
{
    --m_size;
    m_data[m_size].~Entry();
}

void DictionaryMap::Entries::setIndex(std::unique_ptr<SlotTable> table)
{
    if (m_capacity <= kScanLimit) {
        Q_ASSERT(!table);
        return;
    }
    SlotTable*& slot = reinterpret_cast<SlotTable**>(m_data)[-1];
    delete slot;
    slot = table.release();
}

DictionaryMap::DictionaryMap(const DictionaryMap& other) = default;

DictionaryMap& DictionaryMap::operator=(const DictionaryMap& other) = default;

qsizetype DictionaryMap::indexOf(const QString& key) const
{
    const SlotTable* table = m_entries.index();
    if (!table) {
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (sameKey(m_entries[i].key.text(), key))
                return qsizetype(i);
        return -1;
    }
    const std::vector<quint32>& slots = table->slots;
    const size_t mask = slots.size() - 1;
    for (size_t s = qHash(key, table->seed) & mask;; s = (s + 1) & mask) {
        const quint32 slot = slots[s];
        if (slot == 0)
            return -1;
        if (sameKey(m_entries[slot - 1].key.text(), key))
            return qsizetype(slot - 1);
    }
}

// The slot that holds the entry (which must be indexed).
size_t DictionaryMap::slotOf(qsizetype entry) const
{
    const SlotTable* table = m_entries.index();
    const std::vector<quint32>& slots = table->slots;
    const size_t mask = slots.size() - 1;
    size_t s = qHash(m_entries[size_t(entry)].key.text(), table->seed) & mask;
    while (slots[s] != quint32(entry + 1))
        s = (s + 1) & mask;
    return s;
}

void DictionaryMap::rebuildIndex()
{
    if (m_entries.size() <= kScanLimit) {
        m_entries.setIndex(nullptr);
        return;
    }
    size_t capacity = 64;
    while (capacity < m_entries.size() * 2)
        capacity *= 2;
    SlotTable* table = m_entries.index();
    if (!table) {
        auto made = std::make_unique<SlotTable>();
        made->seed = QHashSeed::globalSeed();
        table = made.get();
        m_entries.setIndex(std::move(made));
    }
    std::vector<quint32>& slots = table->slots;
    slots.assign(capacity, 0);
    const size_t mask = capacity - 1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        size_t s = qHash(m_entries[i].key.text(), table->seed) & mask;
        while (slots[s] != 0)
            s = (s + 1) & mask;
        slots[s] = quint32(i + 1);
    }
}

Value DictionaryMap::value(const QString& key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? Value() : m_entries[size_t(i)].value;
}

DictionaryMap::const_iterator DictionaryMap::constFind(const QString& key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? end() : const_iterator(m_entries.data() + i);
}

DictionaryMap::iterator DictionaryMap::find(const QString& key)
{
    const qsizetype i = indexOf(key);
    return i < 0 ? end() : iterator(m_entries.data() + i);
}

DictionaryMap::iterator DictionaryMap::insert(const QString& key, Value value)
{
    const qsizetype i = indexOf(key);
    if (i >= 0) {
        m_entries[size_t(i)].value = std::move(value);
        return iterator(m_entries.data() + i);
    }
    return append(Key(key), std::move(value));
}

DictionaryMap::iterator DictionaryMap::insert(Key key, Value value)
{
    const qsizetype i = indexOf(key.text());
    if (i >= 0) {
        m_entries[size_t(i)].value = std::move(value);
        return iterator(m_entries.data() + i);
    }
    return append(std::move(key), std::move(value));
}

DictionaryMap::iterator DictionaryMap::append(Key&& key, Value&& value)
{
    // A full array grows by a quarter rather than doubling, and a small one by one entry:
    // most dictionaries are read at their exact size or built by a few keys, and then
    // given a key or two (a record's settings a new date or metadata). A hundred thousand
    // of them with room that is never used would hold tens of megabytes, and a single
    // entry in room for two takes the allocator's next block size up.
    if (m_entries.size() == m_entries.capacity())
        m_entries.reserve(m_entries.size() + std::max<size_t>(1, m_entries.size() / 4));
    m_entries.push_back(Entry{std::move(key), std::move(value)});
    const size_t n = m_entries.size();
    if (n > kScanLimit) {
        SlotTable* table = m_entries.index();
        if (!table || n * 2 > table->slots.size()) {
            rebuildIndex();
        } else {
            std::vector<quint32>& slots = table->slots;
            const size_t mask = slots.size() - 1;
            size_t s = qHash(m_entries.back().key.text(), table->seed) & mask;
            while (slots[s] != 0)
                s = (s + 1) & mask;
            slots[s] = quint32(n);
        }
    }
    return iterator(m_entries.data() + n - 1);
}

bool DictionaryMap::remove(const QString& key)
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return false;
    const size_t last = m_entries.size() - 1;
    if (SlotTable* table = m_entries.index()) {
        // Take the entry's slot out, shifting back later slots of its probe run.
        std::vector<quint32>& slots = table->slots;
        const size_t seed = table->seed;
        const size_t mask = slots.size() - 1;
        size_t hole = slotOf(i);
        slots[hole] = 0;
        for (size_t s = (hole + 1) & mask; slots[s] != 0; s = (s + 1) & mask) {
            const size_t home = qHash(m_entries[slots[s] - 1].key.text(), seed) & mask;
            // Move the slot into the hole unless its home lies cyclically in (hole, s].
            const bool homeAfterHole = hole <= s ? (home > hole && home <= s) : (home > hole || home <= s);
            if (!homeAfterHole) {
                slots[hole] = slots[s];
                slots[s] = 0;
                hole = s;
            }
        }
        // The last entry moves into the freed place.
        if (size_t(i) != last)
            slots[slotOf(qsizetype(last))] = quint32(i + 1);
    }
    if (size_t(i) != last)
        m_entries[size_t(i)] = std::move(m_entries[last]);
    m_entries.pop_back();
    if (m_entries.index() && m_entries.size() <= kScanLimit)
        rebuildIndex();
    return true;
}

void DictionaryMap::clear()
{
    m_entries.clear();
}

void DictionaryMap::reserve(qsizetype n)
{
    if (n > 0)
        m_entries.reserve(size_t(n));
}

QList<QString> DictionaryMap::keys() const
{
    QList<QString> keys;
    keys.reserve(qsizetype(m_entries.size()));
    for (const Entry& e : m_entries)
        keys.append(e.key.text());
    return keys;
}

// ---------------------------------------------------------------------------
// Dictionary

Dictionary::Dictionary(std::initializer_list<std::pair<QString, Value>> entries)
{
    m_map.reserve(qsizetype(entries.size()));
    for (const auto& [k, v] : entries)
        if (!v.isNull())
            m_map.insert(k, v);
}

Dictionary::~Dictionary() = default;

const Value* Dictionary::find(const QString& key) const
{
    auto it = m_map.constFind(key);
    return it == m_map.cend() ? nullptr : &it.value();
}

void Dictionary::setValue(const QString& key, Value v)
{
    // Dictionaries hold no empty values: storing nothing removes the key.
    if (v.isNull())
        m_map.remove(key);
    else
        m_map.insert(key, std::move(v));
}

QList<QString> Dictionary::sortedKeys() const
{
    QList<QString> keys = m_map.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

QString Dictionary::description() const
{
    return describe(Value(std::const_pointer_cast<Dictionary>(std::static_pointer_cast<const Dictionary>(shared_from_this()))));
}

bool Dictionary::isEqual(const Object& other) const
{
    const auto* o = dynamic_cast<const Dictionary*>(&other);
    if (!o || o->m_map.size() != m_map.size())
        return false;
    for (auto it = m_map.cbegin(); it != m_map.cend(); ++it) {
        auto jt = o->m_map.constFind(it.key());
        if (jt == o->m_map.cend() || jt.value() != it.value())
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Descriptions

namespace {

bool needsQuotes(const QString& s)
{
    if (s.isEmpty())
        return true;
    for (QChar c : s) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '_' || u == '$' || u == ':' || u == '.' || u == '/';
        if (!plain)
            return true;
    }
    return false;
}

QString quoted(const QString& s)
{
    if (!needsQuotes(s))
        return s;
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    for (QChar c : s) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        if (c == u'\n') {
            out += QLatin1String("\\n");
            continue;
        }
        out += c;
    }
    out += u'"';
    return out;
}

QString formatReal(double d)
{
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

void describeInto(QString& out, const Value& v, int indent, int depth)
{
    const QString pad(indent * 4, u' ');
    const QString inner((indent + 1) * 4, u' ');
    if (depth > 64) {
        out += QLatin1String("...");
        return;
    }
    switch (v.type()) {
    case Value::Type::Null:
        out += QLatin1String("(null)");
        break;
    case Value::Type::Bool:
        out += v.boolean() ? u'1' : u'0';
        break;
    case Value::Type::Integer:
        out += v.isUnsignedInteger() ? QString::number(v.unsignedInteger()) : QString::number(v.integer());
        break;
    case Value::Type::Real:
        out += formatReal(v.real());
        break;
    case Value::Type::String:
        out += indent > 0 || depth > 0 ? quoted(v.string()) : v.string();
        break;
    case Value::Type::Date:
        out += QDateTime::fromMSecsSinceEpoch(qint64(std::floor(v.date().secondsSince1970 * 1000.0)), Qt::UTC)
                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss '+0000'"));
        break;
    case Value::Type::Data:
        out += u'<' + QString::fromLatin1(v.data().toHex()) + u'>';
        break;
    case Value::Type::Array: {
        const ArrayPtr a = v.array();
        out += QLatin1String("(\n");
        for (qsizetype i = 0; i < a->count(); ++i) {
            out += inner;
            describeInto(out, a->at(i), indent + 1, depth + 1);
            out += i + 1 < a->count() ? QLatin1String(",\n") : QLatin1String("\n");
        }
        out += pad + u')';
        break;
    }
    case Value::Type::Dictionary: {
        const DictionaryPtr d = v.dictionary();
        out += QLatin1String("{\n");
        for (const QString& k : d->sortedKeys()) {
            out += inner + quoted(k) + QLatin1String(" = ");
            describeInto(out, d->value(k), indent + 1, depth + 1);
            out += QLatin1String(";\n");
        }
        out += pad + u'}';
        break;
    }
    case Value::Type::Object:
        out += v.object()->description();
        break;
    }
}

} // namespace

QString describe(const Value& v)
{
    QString out;
    describeInto(out, v, 0, 0);
    return out;
}

} // namespace platform
