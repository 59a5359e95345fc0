// What every library update sets for the lists and the tiles to read: whether subgroup
// previews blend, and the list metrics (the fonts and row heights the list settings give).
// Kept by the update (src/library/maintenance/PMMainController+Update.cpp); read on any
// thread.
#pragma once

namespace PMListAppearance {

bool blendsSubgroupPreviews();

struct ListMetrics {
    bool largeListFont = false;
    bool largeContentFont = false;
    double rowHeights[3] = {22, 22, 32};
};
const ListMetrics& listMetrics();

} // namespace PMListAppearance

// Whether the tiles' badges, the time slider's texts and the header's small buttons use
// the large content font ("Content Font Size", else following the list font).
bool PMUsesLargeContentFont();
