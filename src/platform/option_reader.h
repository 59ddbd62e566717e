#pragma once
// Reads the values of a parsed command line into plain values, keeping the first fault as a
// text that names the option and what it takes. Both simulators read their options with it.
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace tolvane {

class OptionReader {
  public:
    explicit OptionReader(const QCommandLineParser &parser) : parser_(parser) {}

    // Keeps `text` unless a fault was kept already; always false.
    bool fail(const QString &text);
    // The first fault; empty when every option read was right.
    const QString &error() const { return error_; }

    // A whole number from min to max (base 16 also takes a "0x" prefix). `out` stays as it is
    // when the option is not given or is wrong.
    bool integer(const QString &name, qint64 min, qint64 max, qint64 &out, int base = 10);
    // A probability from 0 to 1.
    bool probability(const QString &name, double &out);
    // One of a few words; `out` stays as it is when the option is not given or is wrong.
    template <class T>
    bool choice(const QString &name, const std::vector<std::pair<QString, T>> &words, T &out) {
        if (!parser_.isSet(name))
            return true;
        const QString text = parser_.value(name).trimmed();
        QStringList names;
        for (const auto &[word, value] : words) {
            if (text == word) {
                out = value;
                return true;
            }
            names << word;
        }
        return fail(QStringLiteral("--%1 %2: expected %3")
                        .arg(name, parser_.value(name), names.join(QStringLiteral(", "))));
    }

  private:
    const QCommandLineParser &parser_;
    QString error_;
};

} // namespace tolvane
