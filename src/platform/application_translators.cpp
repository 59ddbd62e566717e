// Apart from language.cpp, so that the upgrade library takes the hook without the catalogue:
// the host's translators serve it, as they share one Qt Core.
#include <QCoreApplication>

#include "platform/language.h"
#include "problem/user_text.h"

namespace tolvane {

void UseApplicationTranslators() {
    ActiveTextTranslator() = [](const char *context, const char *source) {
        return QCoreApplication::translate(context, source).toStdString();
    };
}

} // namespace tolvane
