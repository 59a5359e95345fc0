// A count of the changes of what a sum of durations and sizes reads.
#pragma once

#include <QtCore/QtGlobal>

// Counts the changes of what a sum of durations and sizes reads: a record's duration or
// size stored, its settings adopted, a record made. A sum over a large content is kept
// while the count stays the same.
quint64 PMMovieMeasuresGeneration();
void PMMovieMeasuresDidChange();
