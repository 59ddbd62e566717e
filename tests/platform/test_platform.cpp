/*
 * Checks several platform helpers by calling them directly. They cover the host's IPv4 address
 * list and its override from the environment, and reading the version note from an executable
 * file. They also cover the destination a search is broadcast to, the refusal of malformed bind
 * addresses, and Qt's own dialog texts in Chinese.
 */
#include <QCoreApplication>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include "platform/file_version.h"
#include "platform/local_addresses.h"
#include "platform/translations.h"
#include "platform/udp_endpoint.h"

using namespace tolvane;

TEST(LocalAddresses, HostListIsStableAndIncludesLoopback) {
    const QStringList first = HostIpv4Addresses();
    EXPECT_TRUE(first.contains(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(first, HostIpv4Addresses());
    // The variable's comma-separated list replaces the detected addresses, with the spaces around
    // each entry trimmed. Once the variable is unset, the detected list comes back.
    qputenv("TOLVANE_LOCAL_ADDRESSES", " 127.0.0.1, 127.0.0.5 ");
    EXPECT_EQ(ListLocalAddresses(), (QStringList{"127.0.0.1", "127.0.0.5"}));
    qunsetenv("TOLVANE_LOCAL_ADDRESSES");
    EXPECT_EQ(ListLocalAddresses(), first);
}

TEST(FileVersion, ReadsOurNoteAndNothingElse) {
    EXPECT_EQ(OwnFileVersionText(), TOLVANE_VERSION);
    // A missing file, another executable and a short file with a broken header all give an empty
    // string.
    EXPECT_EQ(FileVersionText("/nonexistent/file"), "");
    EXPECT_EQ(FileVersionText("/bin/sh"), "");
    QTemporaryFile garbage;
    ASSERT_TRUE(garbage.open());
    garbage.write("\x7f"
                  "ELF garbage that is far too short");
    garbage.flush();
    EXPECT_EQ(FileVersionText(garbage.fileName().toStdString()), "");
}

TEST(Endpoint, SearchGoesToTheBroadcastOfItsSource) {
    EXPECT_EQ(UdpEndpoint::SearchDestination(QHostAddress("127.0.0.1")).toString(),
              "127.255.255.255");
    EXPECT_EQ(UdpEndpoint::SearchDestination(QHostAddress("127.0.0.7")).toString(),
              "127.255.255.255");
    EXPECT_EQ(UdpEndpoint::SearchDestination(QHostAddress("10.1.2.3")).toString(),
              "255.255.255.255");
}

TEST(Endpoint, BadAddressesFailBeforeAnythingIsBound) {
    UdpEndpoint endpoint;
    // Each of these throws Failure with the text it was given, and the endpoint stays inactive.
    for (const char *bad : {"", "1.2.3", "not an address", "::1"}) {
        try {
            endpoint.RebindEndpoint(QString::fromUtf8(bad));
            ADD_FAILURE() << "bound to " << bad;
        } catch (const Failure &e) {
            EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
        }
        EXPECT_FALSE(endpoint.isActive());
    }
}

TEST(Translations, QtsOwnTextsAreChinese) {
    ASSERT_TRUE(InstallChineseTranslations(*QCoreApplication::instance()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
}
