// The info panel's tag lists that the library's tag editor builds and the panel's tables
// show: the rows shown after the panel's filter, the names of tags renamed for every library
// movie (lower-case former name -> new name) and the tags kept even where no movie has them
// (lower-case name -> name). The controller owns one part, made on first use
// (PMMainController::infoTagLists()).
#pragma once

#include "platform/Value.h"

#include <QtCore/QObject>

class PMInfoTagLists : public QObject {
public:
    explicit PMInfoTagLists(QObject* parent = nullptr);
    ~PMInfoTagLists() override;

    platform::ArrayPtr& filteredInfoTags() { return _filteredInfoTags; }
    const platform::ArrayPtr& filteredInfoTags() const { return _filteredInfoTags; }
    void setFilteredInfoTags(const platform::ArrayPtr& tags) { _filteredInfoTags = tags; }
    platform::DictionaryPtr& infoGloballyRenamedTagNames() { return _infoGloballyRenamedTagNames; }
    const platform::DictionaryPtr& infoGloballyRenamedTagNames() const { return _infoGloballyRenamedTagNames; }
    void setInfoGloballyRenamedTagNames(const platform::DictionaryPtr& names) { _infoGloballyRenamedTagNames = names; }
    platform::DictionaryPtr& infoPersistentTagNames() { return _infoPersistentTagNames; }
    const platform::DictionaryPtr& infoPersistentTagNames() const { return _infoPersistentTagNames; }
    void setInfoPersistentTagNames(const platform::DictionaryPtr& names) { _infoPersistentTagNames = names; }

private:
    platform::ArrayPtr _filteredInfoTags = platform::Array::make();
    platform::DictionaryPtr _infoGloballyRenamedTagNames;
    platform::DictionaryPtr _infoPersistentTagNames = std::make_shared<platform::Dictionary>();
};
