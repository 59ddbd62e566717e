/*
 * Turns option values from a QCommandLineParser into numbers and words. Only the first error text
 * is kept, through fail, so a later fault never overwrites it.
 */
#include "platform/option_reader.h"

namespace tolvane {

bool OptionReader::fail(const QString &text) {
    if (error_.isEmpty())
        error_ = text;
    return false;
}

bool OptionReader::integer(const QString &name, qint64 min, qint64 max, qint64 &out, int base) {
    if (!parser_.isSet(name))
        return true;
    bool ok = false;
    const QString text = parser_.value(name);
    QString digits = text.trimmed();
    // Only base 16 drops a "0x": "0x1F" becomes "1F" and is read as 31, while the error message
    // still quotes the text as typed.
    if (base == 16 && digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    const qint64 v = digits.toLongLong(&ok, base);
    // Unparsable and out-of-range values share one message naming both bounds.
    if (!ok || v < min || v > max)
        return fail(QStringLiteral("--%1 %2: expected a whole number from %3 to %4")
                        .arg(name, text)
                        .arg(min)
                        .arg(max));
    out = v;
    return true;
}

bool OptionReader::probability(const QString &name, double &out) {
    if (!parser_.isSet(name))
        return true;
    bool ok = false;
    const QString text = parser_.value(name);
    // A text like "1.5" parses, but the range check below refuses it, as it refuses "abc".
    const double v = text.trimmed().toDouble(&ok);
    // Written so that NaN, which compares false with everything, is refused too.
    if (!ok || !(v >= 0.0 && v <= 1.0))
        return fail(QStringLiteral("--%1 %2: expected a probability from 0 to 1").arg(name, text));
    out = v;
    return true;
}

} // namespace tolvane
