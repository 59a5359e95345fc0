#include "platform/Value.h"

#include <gtest/gtest.h>

#include "common/TestSupport.h"

#include <QtCore/QRandomGenerator>

#include <map>
#include <thread>
#include <vector>

using namespace platform;

// Dictionaries scan few entries and index many; random inserts, replacements and
// removals across that boundary must always agree with a plain ordered map.
TEST(Dictionary, AgreesWithAnOrderedMapUnderRandomChanges)
{
    QRandomGenerator random(7);
    // Short keys are kept once for the program, long ones by each entry.
    const QString longPrefix = QStringLiteral("a key longer than any name a setting is stored under, ");
    for (const auto& [keySpace, prefix] : {std::pair{5, QStringLiteral("k")}, {20, QStringLiteral("k")}, {40, longPrefix},
                                           {3000, QStringLiteral("k")}, {300, longPrefix}}) {
        SCOPED_TRACE(keySpace);
        SCOPED_TRACE(prefix.toStdString());
        Dictionary d;
        std::map<QString, int> reference;
        for (int step = 0; step < 20000; ++step) {
            const QString key = prefix + QString::number(random.bounded(keySpace));
            const int action = int(random.bounded(10));
            if (action < 6) {
                d.setValue(key, step);
                reference[key] = step;
            } else {
                d.remove(key);
                reference.erase(key);
            }
            if (step % 97 == 0 || keySpace < 50) {
                ASSERT_EQ(d.count(), qsizetype(reference.size()));
                for (const auto& [k, v] : reference)
                    ASSERT_EQ(d.value(k), Value(v)) << k.toStdString();
                qsizetype seen = 0;
                for (auto it = d.begin(); it != d.end(); ++it) {
                    ASSERT_EQ(reference.at(it.key()), it.value().integer());
                    ++seen;
                }
                ASSERT_EQ(seen, d.count());
            }
        }
        EXPECT_FALSE(d.contains(QStringLiteral("absent")));
        EXPECT_TRUE(d.map().find(QStringLiteral("absent")) == d.map().cend());
        EXPECT_TRUE(d.map().cend() == d.map().find(QStringLiteral("absent")));
        EXPECT_TRUE(d.value(QStringLiteral("absent")).isNull());
        d.removeAll();
        EXPECT_TRUE(d.isEmpty());
    }
}

// A copy of an indexed dictionary has an index of its own: changing either one leaves
// the other answering for all its keys.
TEST(Dictionary, CopiesOfAnIndexedDictionaryAreIndependent)
{
    DictionaryMap original;
    for (int i = 0; i < 100; ++i)
        original.insert(QStringLiteral("key %1").arg(i), i);
    DictionaryMap copied(original);
    DictionaryMap assigned;
    assigned.insert(QStringLiteral("replaced"), 1);
    assigned = original;
    for (int i = 0; i < 100; i += 2)
        original.remove(QStringLiteral("key %1").arg(i));
    copied.insert(QStringLiteral("only in the copy"), -1);
    for (int i = 0; i < 100; ++i) {
        const QString key = QStringLiteral("key %1").arg(i);
        EXPECT_EQ(copied.value(key), Value(i)) << i;
        EXPECT_EQ(assigned.value(key), Value(i)) << i;
        EXPECT_EQ(original.contains(key), i % 2 == 1) << i;
    }
    EXPECT_FALSE(assigned.contains(QStringLiteral("replaced")));
    EXPECT_FALSE(original.contains(QStringLiteral("only in the copy")));
    EXPECT_EQ(copied.size(), 101);
    EXPECT_EQ(original.size(), 50);

    // Moved, the entries and the index go along; the dictionary moved from is empty, and
    // one moved over lets go of what it held.
    DictionaryMap moved(std::move(copied));
    EXPECT_TRUE(copied.isEmpty());
    assigned = std::move(moved);
    EXPECT_TRUE(moved.isEmpty());
    EXPECT_EQ(assigned.size(), 101);
    EXPECT_EQ(assigned.value(QStringLiteral("key 99")), Value(99));
    EXPECT_EQ(assigned.value(QStringLiteral("only in the copy")), Value(-1));
    moved.insert(QStringLiteral("again"), 1);
    EXPECT_EQ(moved.size(), 1);
    EXPECT_FALSE(moved.contains(QStringLiteral("key 1")));
}

// Keys are kept once for the program up to a limit and by the entry beyond it. Threads
// adding keys at once, past that limit, must each get back every key they stored, found
// by texts that point into their makers' own storage, and copies of the dictionaries
// must be whole after the originals and those texts are gone.
TEST(Dictionary, KeysFromManyThreadsPastTheSharedLimit)
{
    constexpr int kThreads = 8;
    constexpr int kKeysEach = 2500; // 20,000 short keys in all, past what is kept once
    std::vector<DictionaryMap> maps(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &maps] {
            std::vector<char16_t> storage(64);
            for (int i = 0; i < kKeysEach; ++i) {
                // Half the keys are common to every thread, half its own; the text lies in
                // a buffer written over for the next key.
                const QString text = i % 2 ? QStringLiteral("thread %1 key %2").arg(t).arg(i) : QStringLiteral("common %1").arg(i);
                std::fill(storage.begin(), storage.end(), u'#');
                std::copy(text.utf16(), text.utf16() + text.size(), storage.begin());
                const QString key = QString::fromRawData(reinterpret_cast<const QChar*>(storage.data()), text.size());
                // A shared key is a copy of the characters; an entry's own holds the text
                // as given (as any string container does), so it gets a copy made here.
                maps[size_t(t)].insert(QString(key.constData(), key.size()), -1);
                maps[size_t(t)].insert(key, i); // the same key again: replaces the value
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<DictionaryMap> copies(maps);
    maps.clear();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        const DictionaryMap& map = copies[size_t(t)];
        ASSERT_EQ(map.size(), kKeysEach);
        for (int i = 0; i < kKeysEach; ++i) {
            const QString text = i % 2 ? QStringLiteral("thread %1 key %2").arg(t).arg(i) : QStringLiteral("common %1").arg(i);
            ASSERT_EQ(map.value(text), Value(i)) << text.toStdString();
        }
        for (auto it = map.begin(); it != map.end(); ++it)
            ASSERT_FALSE(it.key().contains(u'#')) << it.key().toStdString();
    }
    DictionaryMap empty;
    empty.insert(QString(), 1);
    EXPECT_EQ(empty.value(QString()), Value(1));
    EXPECT_EQ(empty.value(QStringLiteral("")), Value(1));
}
