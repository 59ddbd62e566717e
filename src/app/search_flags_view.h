#pragma once
// What the window says about a search's diagnosis: a tooltip for each module-list entry, one
// status line for the whole search, and the question before sending to an address that
// several modules answered for; and the module list's entry texts. Sends go to the module's
// IP as the store holds it, never to an entry's text.
#include <QString>
#include <QStringList>
#include <vector>

#include "protocol/search_diagnosis.h"

namespace tolvane {

struct SearchFlagTexts {
    QStringList toolTips; // one per module, empty where nothing is wrong
    QString summary;      // empty when nothing is wrong
};

SearchFlagTexts DescribeSearchFlags(const std::vector<FoundModule> &modules,
                                    const std::vector<SearchFlags> &flags);

// The MACs that answered for module `index`'s IP, when there is more than one; else empty.
QStringList MacsSharingAddress(const std::vector<FoundModule> &modules, std::size_t index);

// The module list's entries: the IP text, followed by the MAC where several MACs answered
// for that IP, so that such modules can be told apart.
QStringList ModuleListTexts(const std::vector<FoundModule> &modules);

// The question before a send to such an address.
QString SharedAddressQuestion(const QString &ip, const QStringList &macs);

} // namespace tolvane
