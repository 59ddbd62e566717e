#pragma once
// What the window says about a search's diagnosis: a tooltip for each module-list entry, one
// status line for the whole search, and the questions before sending to an address that
// several modules answered for or to a module whose answer is in doubt; and the module list's
// entry texts. Sends go to the module's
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
// for that IP, or else by the sender where the answers for it are in doubt (Doubtful), so that
// such entries can be told apart.
QStringList ModuleListTexts(const std::vector<FoundModule> &modules);

// The question before a send to such an address.
QString SharedAddressQuestion(const QString &ip, const QStringList &macs);

// Whether an answer is in doubt: another answer for its module differs, or it came from
// another address than the one it states (what a forged answer looks like).
bool Doubtful(const SearchFlags &flags);

// The question before a send to the module of such an answer (module `index`).
QString DoubtfulAnswerQuestion(const std::vector<FoundModule> &modules, std::size_t index);

} // namespace tolvane
