// The language choice and the English catalogue, in this process's application.
#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>
#include <map>
#include <string>

#include "platform/language.h"
#include "problem/user_text.h"

using tolvane::Language;

namespace {

// name also serves as the name of the instantiated test. Variables absent from environment count
// as unset.
struct LocaleCase {
    const char *name;
    std::map<std::string, QString> environment;
    Language expected;
};

class LanguageFromLocaleTest : public testing::TestWithParam<LocaleCase> {};

TEST_P(LanguageFromLocaleTest, FirstVariableSetDecides) {
    const LocaleCase &c = GetParam();
    // Stands in for the process environment: a name not in the map gives a null QString.
    const auto read = [&c](const char *name) {
        const auto found = c.environment.find(name);
        return found == c.environment.end() ? QString() : found->second;
    };
    EXPECT_EQ(tolvane::LanguageFromLocale(read), c.expected);
}

// The cases fix these rules. With nothing set, or with the C locale, the result is Chinese. LC_ALL
// comes before LC_MESSAGES, which comes before LANG. The first entry of LANGUAGE comes before
// LANG. An empty LC_ALL counts as unset.
INSTANTIATE_TEST_SUITE_P(
    Language, LanguageFromLocaleTest,
    testing::Values(
        LocaleCase{"nothing_set", {}, Language::Chinese},
        LocaleCase{"lang_english", {{"LANG", "en_US.UTF-8"}}, Language::English},
        LocaleCase{"lang_chinese", {{"LANG", "zh_CN.UTF-8"}}, Language::Chinese},
        LocaleCase{"lang_c", {{"LANG", "C.UTF-8"}}, Language::Chinese},
        LocaleCase{"lc_all_over_lang",
                   {{"LC_ALL", "zh_CN.UTF-8"}, {"LANG", "en_GB.UTF-8"}},
                   Language::Chinese},
        LocaleCase{"lc_messages_over_lang",
                   {{"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "zh_CN.UTF-8"}},
                   Language::English},
        LocaleCase{"lc_all_over_lc_messages",
                   {{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_TW.UTF-8"}},
                   Language::English},
        LocaleCase{"language_first_entry",
                   {{"LANGUAGE", "en:zh"}, {"LANG", "zh_CN.UTF-8"}},
                   Language::English},
        LocaleCase{"language_chinese_first",
                   {{"LANGUAGE", "zh_CN:en"}, {"LANG", "en_US"}},
                   Language::Chinese},
        LocaleCase{"empty_is_unset", {{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, Language::English}),
    [](const testing::TestParamInfo<LocaleCase> &info) { return std::string(info.param.name); });

// Each case gives the arguments, the code expected back, and the arguments left afterwards.
TEST(Language, LangArgumentIsTakenOutInAnyForm) {
    const struct {
        QStringList given;
        QString code;
        QStringList rest;
    } cases[] = {
        {{"search"}, "", {"search"}},
        {{"--lang", "en", "search"}, "en", {"search"}},
        {{"show", "--lang=zh", "10.0.0.1"}, "zh", {"show", "10.0.0.1"}},
        {{"--lang=en", "--lang", "zh", "doctor"}, "zh", {"doctor"}},
        {{"doctor", "--lang"}, "--lang", {"doctor"}},
    };
    // Every form of --lang is removed from the arguments. With two of them the later one wins:
    // "--lang=en --lang zh" gives zh. A trailing --lang with no value is removed too, and "--lang"
    // itself comes back as the code.
    for (const auto &c : cases) {
        QStringList arguments = c.given;
        EXPECT_EQ(tolvane::TakeLanguageArgument(arguments), c.code)
            << c.given.join(' ').toStdString();
        EXPECT_EQ(arguments, c.rest) << c.given.join(' ').toStdString();
    }
    // Only the exact lower-case codes en and zh are known; any other code gives no language.
    EXPECT_EQ(tolvane::LanguageFromCode("en"), Language::English);
    EXPECT_EQ(tolvane::LanguageFromCode("zh"), Language::Chinese);
    EXPECT_EQ(tolvane::LanguageFromCode("EN"), std::nullopt);
    EXPECT_EQ(tolvane::LanguageFromCode("de"), std::nullopt);
}

// %1 and %2 are replaced by position number wherever they stand, so a translation may reorder
// them. A % with no matching argument, such as "100%" or %3 when only one argument is given, stays
// as written.
TEST(Language, PiecesTakeTheTranslationsOrder) {
    EXPECT_EQ(tolvane::FormatText("第 %1 行：%2", {"3", "坏值"}), "第 3 行：坏值");
    EXPECT_EQ(tolvane::FormatText("%2 in row %1", {"3", "bad value"}), "bad value in row 3");
    EXPECT_EQ(tolvane::FormatText("100% of %1, %3 kept", {"x"}), "100% of x, %3 kept");
}

// Installs English into this process and takes it out again, so that the other tests of the
// program keep the Chinese source texts.
TEST(Language, EnglishCatalogueIsEmbeddedAndServesBothMarkers) {
    // Counts the app's translator children before installing, so that mid(before) later picks only
    // the ones this install added.
    QCoreApplication &app = *QCoreApplication::instance();
    const auto before = app.findChildren<QTranslator *>().size();
    ASSERT_TRUE(tolvane::InstallLanguage(app, Language::English));
    EXPECT_EQ(tolvane::QTr("TfrmModbusTools", "搜索"), QStringLiteral("Search"));
    EXPECT_EQ(tolvane::QTr("TfrmUpgrade", "写入后校验"), QStringLiteral("Verify after writing"));
    // Leading spaces and the trailing newline are part of the lookup text and are kept in the
    // translation.
    EXPECT_EQ(tolvane::Tr("cli", "  reboot IP                           重启模块\n"),
              "  reboot IP                           restart the module\n");
    // A text the catalogue does not hold stays as written.
    EXPECT_EQ(tolvane::Tr("cli", "目录里没有的文字"), "目录里没有的文字");
    // Removing each added translator from the application and deleting it returns the process to
    // the source texts.
    for (QTranslator *translator : app.findChildren<QTranslator *>().mid(before)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    // With the translators gone, the Chinese source text comes back.
    EXPECT_EQ(tolvane::QTr("TfrmModbusTools", "搜索"), QStringLiteral("搜索"));
    EXPECT_EQ(tolvane::Tr("cli", "  reboot IP                           重启模块\n"),
              "  reboot IP                           重启模块\n");
}

} // namespace
