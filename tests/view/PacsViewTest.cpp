// di_view and a DICOMweb server: a series address on the command line and the search dialog,
// against Orthanc on the loopback, and a server that refuses the connection.
#include "InstanceCache.h"
#include "KeyringService.h"
#include "LoopbackServer.h"
#include "Messages.h"
#include "NetFixtures.h"
#include "OrthancServer.h"
#include "PacsDialog.h"
#include "TDcmImage.h"
#include "TemporaryFolder.h"
#include "ViewHost.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <tuple>

namespace fs = std::filesystem;

namespace {

const std::vector<FixtureSlice> axial = fixtureSeries(5);

// A study of its own (another patient), whose series are sent in shuffled order.
FixtureSlice shuffledSeries(const std::string& seriesUid) {
    FixtureSlice first;
    first.patientName = "Roe^Richard";
    first.patientId = "PACS-2";
    first.studyUid = "1.2.826.0.1.3680043.10.1124.2";
    first.seriesUid = seriesUid;
    first.description = "SHUFFLED";
    return first;
}
const std::vector<FixtureSlice> evenlySpaced =
    fixtureSeries(200, shuffledSeries("1.2.826.0.1.3680043.10.1124.2.1"));
// The sixth of twelve slices never was.
const std::vector<FixtureSlice> lackingOne = [] {
    std::vector<FixtureSlice> slices =
        fixtureSeries(12, shuffledSeries("1.2.826.0.1.3680043.10.1124.2.2"));
    slices.erase(slices.begin() + 5);
    return slices;
}();

// Every message box that opens, as the user sees it: its text kept, its OK clicked.
class MessageBoxWatch {
  public:
    MessageBoxWatch() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    texts_.push_back(box->text().toStdString());
                    box->button(QMessageBox::Ok)->click();
                }
        });
        timer_.start();
    }
    const std::vector<std::string>& texts() const { return texts_; }

  private:
    QTimer timer_;
    std::vector<std::string> texts_;
};

QString seriesAddress(const std::string& root, const FixtureSlice& slice) {
    return QString::fromStdString(root + "/studies/" + slice.studyUid + "/series/" +
                                  slice.seriesUid);
}

// The cache and the settings in a folder of the test's own, and no keyring but the test's.
class PacsView : public ::testing::Test {
  protected:
    TemporaryFolder home;
    void SetUp() override {
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((home.path() / "cache").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home.path() / "config").string()));
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    void TearDown() override {
        qunsetenv("XDG_CACHE_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    static bool settled(ViewHost& host) {
        return QTest::qWaitFor(
            [&] { return !host.retrieving() && !host.window().viewer().indexingProgress(); },
            20000);
    }
};

TEST_F(PacsView, ARefusedServerIsToldAndTheWindowKeepsWorking) {
    ViewHost host(ViewHost::MessageBoxes::suppressed);
    const std::string address =
        "http://127.0.0.1:" + std::to_string(unusedPort()) + "/dicom-web/studies/1.2/series/1.2.3";
    EXPECT_TRUE(host.openPaths({QString::fromStdString(address)}));
    ASSERT_TRUE(settled(host));
    EXPECT_TRUE(
        host.findChild<QLabel*>("lblMessage")->text().contains("the connection was refused"));
    EXPECT_FALSE(host.window().viewer().state().imageOK);
    EXPECT_FALSE(host.openPaths({"http://alice:secret@127.0.0.1/not/a/series"}));
    EXPECT_EQ(host.findChild<QLabel*>("lblMessage")->text().toStdString(),
              "Not a DICOMweb series address (http(s)://HOST/.../studies/UID/series/UID): "
              "http://127.0.0.1/not/a/series");
}

// A server that sends one instance and then nothing: that instance is shown while the rest is
// awaited, and the status line says how far the transfer has come.
TEST_F(PacsView, TheFirstInstanceIsShownWhileTheRestComes) {
    const std::string body =
        multipartBody("abc", {asText(fixtureFile(axial[0])), asText(fixtureFile(axial[1]))});
    const LoopbackServer server([&](const std::string& requestLine) {
        if (requestLine.find("/series?") != std::string::npos)
            return ScriptedReply{httpAnswer("200 OK", {}, "[]")};
        return ScriptedReply{
            httpAnswer("200 OK",
                       {"Content-Type: multipart/related; type=\"application/dicom\"; boundary=abc",
                        "Content-Length: " + std::to_string(body.size())},
                       body.substr(0, body.size() - 300)),
            true};
    });
    auto host = std::make_unique<ViewHost>(ViewHost::MessageBoxes::suppressed);
    host->openPaths({QString::fromStdString(server.url() + "/studies/" + axial[0].studyUid +
                                            "/series/" + axial[0].seriesUid)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->window().viewer().state().imageOK; }, 10000));
    EXPECT_TRUE(host->retrieving());
    EXPECT_TRUE(
        host->findChild<QLabel*>("lblStatus")
            ->text()
            .startsWith(QString::fromStdString("Retrieving from http://127.0.0.1:" +
                                               std::to_string(server.port()) + ": 1 instances")))
        << host->findChild<QLabel*>("lblStatus")->text().toStdString();
    host.reset(); // the transfer stops with the window
}

// A transfer that breaks off is told once, with how many instances came of the server's count;
// what came is shown, its gap (the fourth slice) without a word on its spacing.
TEST_F(PacsView, ABrokenTransferIsToldOnceWithWhatCame) {
    const std::string body = multipartOf(fixtureSeries(8), {4, 0, 2, 1, 5});
    const std::string count = R"([{"0020000E": {"vr": "UI", "Value": [")" + axial[0].seriesUid +
                              R"("]}, "00201209": {"vr": "IS", "Value": [8]}}])";
    const LoopbackServer server([&](const std::string& requestLine) {
        if (requestLine.find("/series?") != std::string::npos)
            return ScriptedReply{
                httpAnswer("200 OK", {"Content-Type: application/dicom+json"}, count)};
        // The last part is cut short, and the connection closes before the length given.
        return ScriptedReply{httpAnswer("200 OK",
                                        {"Content-Type: multipart/related; "
                                         "type=\"application/dicom\"; boundary=abc",
                                         "Content-Length: " + std::to_string(body.size())},
                                        body.substr(0, body.size() - 300))};
    });
    ViewHost host(ViewHost::MessageBoxes::shown);
    const MessageBoxWatch boxes;
    EXPECT_TRUE(host.openAddress(seriesAddress(server.url(), axial[0])));
    ASSERT_TRUE(settled(host));
    const std::string told = "DICOMweb server http://127.0.0.1:" + std::to_string(server.port()) +
                             ": 4 of 8 instances: the connection closed before the answer was "
                             "complete";
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{told});
    EXPECT_EQ(host.findChild<QLabel*>("lblMessage")->text().toStdString(), told);
    EXPECT_EQ(host.window().property("DCMimageSlices").toInt(), 4);
}

// Saved servers: the file and its folder are the owner's alone; the secrets are in the keyring
// where one runs, else in the file; the dialog masks them.
TEST_F(PacsView, SavedServersAreTheOwnersAlone) {
    std::unique_ptr<KeyringService> keyring;
    for (const bool inKeyring : {false, true}) {
        SCOPED_TRACE(inKeyring ? "a keyring" : "no keyring");
        if (inKeyring) {
            if (const auto why = KeyringService::missing()) GTEST_SKIP() << *why;
            keyring = std::make_unique<KeyringService>();
            ASSERT_TRUE(keyring->started());
        }
        saveServers({{"http://pacs:8042/dicom-web", "alice", "secret", ""},
                     {"http://pacs:8042/dicom-web/other", "", "", "token"}});
        const fs::path file = home.path() / "config" / "DI_Browser" / "servers.conf";
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all,
                  fs::perms::owner_all);
        std::ifstream stream(file);
        const std::string text{std::istreambuf_iterator<char>(stream), {}};
        EXPECT_EQ(text.find("secret") != std::string::npos, !inKeyring) << text;
        ASSERT_EQ(savedServers().size(), 2);
        // An address takes the login of the longest saved root it starts with.
        const ServerSettings first =
            serverSettingsFor("http://pacs:8042/dicom-web/studies/1/series/2");
        EXPECT_EQ(first.url, "http://pacs:8042/dicom-web");
        EXPECT_EQ(first.password, "secret");
        EXPECT_EQ(serverSettingsFor("http://pacs:8042/dicom-web/other/studies/1/series/2").token,
                  "token");
        EXPECT_EQ(serverSettingsFor("http://pacs:8042/dicom-webx/studies/1/series/2").user, "");
        PacsDialog dialog;
        EXPECT_EQ(dialog.findChild<QLineEdit*>("editPassword")->text(), "secret");
        EXPECT_EQ(dialog.findChild<QLineEdit*>("editPassword")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog.findChild<QLineEdit*>("editToken")->echoMode(), QLineEdit::Password);
    }
}

// The dialog shows the address and user last searched with, and a password only where it was
// saved for them; a study date is checked before anything is sent, and a search that fails or
// is refused leaves no old results listed.
TEST_F(PacsView, TheDialogRemembersTheLastServerAndChecksDates) {
    const std::string studies =
        R"([{"0020000D": {"vr": "UI", "Value": ["1.2.3"]}, "00100010": {"vr": "PN", "Value": )"
        R"([{"Alphabetic": "Doe^Jane"}]}}])";
    const LoopbackServer server([&](const std::string&) {
        return ScriptedReply{
            httpAnswer("200 OK", {"Content-Type: application/dicom+json"}, studies)};
    });
    const QString root = QString::fromStdString(server.url());
    const ScopedMessageRecorder acceptPlainHttp(true);
    const auto type = [](PacsDialog& dialog, const char* field, const QString& text) {
        auto* edit = dialog.findChild<QLineEdit*>(field);
        edit->clear();
        QTest::keyClicks(edit, text);
    };
    const auto fields = [](PacsDialog& dialog) {
        std::vector<QString> shown;
        for (const char* field : {"editServerUrl", "editUser", "editPassword"})
            shown.push_back(dialog.findChild<QLineEdit*>(field)->text());
        return shown;
    };
    const auto search = [](PacsDialog& dialog) {
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnSearch"), Qt::LeftButton);
        return dialog.findChild<QTreeWidget*>("treeResults")->topLevelItemCount();
    };
    const auto status = [](PacsDialog& dialog) {
        return dialog.findChild<QLabel*>("lblSearchStatus")->text().toStdString();
    };
    const auto found = [&](PacsDialog& dialog) {
        return QTest::qWaitFor(
            [&] { return dialog.findChild<QTreeWidget*>("treeResults")->topLevelItemCount() == 1; },
            5000);
    };
    {
        PacsDialog dialog;
        EXPECT_EQ(fields(dialog), (std::vector<QString>{"", "", ""}));
        type(dialog, "editServerUrl", root + "/");
        type(dialog, "editUser", "bob");
        type(dialog, "editPassword", "typed");
        search(dialog);
        ASSERT_TRUE(found(dialog)) << status(dialog);
        // A date that is no day: refused here, the old results gone, nothing asked.
        const int asked = server.connections();
        for (const auto& [from, to, told] : std::vector<std::tuple<QString, QString, std::string>>{
                 {"yesterday", "",
                  "Not a study date: yesterday (write it as YYYY-MM-DD or "
                  "YYYYMMDD)"},
                 {"2020-01-15", "2020-02-30",
                  "Not a study date: 2020-02-30 (write it as "
                  "YYYY-MM-DD or YYYYMMDD)"},
                 {"20200116", "2020-01-15",
                  "The study dates run backwards: the first must "
                  "not be after the second"}}) {
            type(dialog, "editDateFrom", from);
            type(dialog, "editDateTo", to);
            EXPECT_EQ(search(dialog), 0);
            EXPECT_EQ(status(dialog), told);
            type(dialog, "editDateFrom", "2020-01-15");
            type(dialog, "editDateTo", "20200115");
            search(dialog);
            ASSERT_TRUE(found(dialog)) << status(dialog);
        }
        EXPECT_EQ(server.connections(), asked + 3);
        // A search that fails: the old results go with it.
        type(dialog, "editServerUrl", QString("http://127.0.0.1:%1/dicom-web").arg(unusedPort()));
        search(dialog);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return status(dialog).find("the connection was refused") != std::string::npos; },
            5000));
        EXPECT_EQ(dialog.findChild<QTreeWidget*>("treeResults")->topLevelItemCount(), 0);
        type(dialog, "editServerUrl", root);
        search(dialog);
        ASSERT_TRUE(found(dialog)) << status(dialog);
    }
    // Typed, not saved: the address and user come back, the password does not.
    {
        PacsDialog dialog;
        EXPECT_EQ(fields(dialog), (std::vector<QString>{root, "bob", ""}));
        type(dialog, "editPassword", "saved");
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnSaveServer"), Qt::LeftButton);
    }
    // Saved, its password comes back with it; another user typed for it takes none.
    {
        PacsDialog dialog;
        EXPECT_EQ(fields(dialog), (std::vector<QString>{root, "bob", "saved"}));
        type(dialog, "editUser", "carol");
        search(dialog);
        ASSERT_TRUE(found(dialog)) << status(dialog);
    }
    PacsDialog dialog;
    EXPECT_EQ(fields(dialog), (std::vector<QString>{root, "carol", ""}));
}

// A search that a silent server keeps waiting ends with the dialog, within a second: the
// connection is gone, and no thread goes on waiting for the server.
TEST_F(PacsView, ClosingTheDialogCancelsTheSearchUnderWay) {
    const LoopbackServer silent([](const std::string&) { return ScriptedReply{"", true}; });
    auto dialog = std::make_unique<PacsDialog>();
    dialog->findChild<QLineEdit*>("editServerUrl")->setText(QString::fromStdString(silent.url()));
    dialog->findChild<QPushButton*>("btnSearch")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.connections() > 0; }, 5000));
    const auto closing = std::chrono::steady_clock::now();
    dialog.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.connectionsEnded() == 1; }, 1000));
}

class PacsOrthanc : public PacsView {
  protected:
    static inline SuiteOrthanc orthanc;

    static void SetUpTestSuite() {
        if (!orthanc.start()) return;
        for (const FixtureSlice& slice : axial)
            ASSERT_TRUE(orthanc.server->store(asText(fixtureFile(slice))));
    }
    static void TearDownTestSuite() { orthanc.stop(); }
    void SetUp() override {
        if (!orthanc.skipped.empty()) GTEST_SKIP() << orthanc.skipped;
        PacsView::SetUp();
        saveServers({{QString::fromStdString(orthanc.server->dicomWebRoot()), OrthancServer::user,
                      OrthancServer::password, ""}});
    }
    static QString address() {
        return QString::fromStdString(orthanc.server->dicomWebRoot() + "/studies/" +
                                      axial[0].studyUid + "/series/" + axial[0].seriesUid);
    }
};

// Instances that arrive out of order leave gaps in the series read as it grows: no message is
// raised for them, in a box or on the status line. A series that really lacks a slice is told so
// once, when every instance has come.
TEST_F(PacsOrthanc, SpacingIsJudgedOnceTheSeriesIsWhole) {
    struct Case {
        const std::vector<FixtureSlice>& slices;
        std::vector<std::string> told;
    };
    const std::vector<Case> cases = {
        {evenlySpaced, {}},
        {lackingOne,
         {"Uneven slice spacing: steps from 2.5 to 5 mm where most are 2.5 mm; slices may be "
          "missing. The slices are shown as acquired."}}};
    // Stored here alone: ctest runs each test in a process of its own, with an Orthanc of its own.
    std::vector<FixtureSlice> shuffled = evenlySpaced;
    shuffled.insert(shuffled.end(), lackingOne.begin(), lackingOne.end());
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(33));
    for (const FixtureSlice& slice : shuffled)
        ASSERT_TRUE(orthanc.server->store(asText(fixtureFile(slice))));
    {
        const ScopedMessageRecorder accept(true);
        ServerSettings settings = serverSettingsFor(address());
        ASSERT_TRUE(acceptPlainHttpLogin(settings));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slices.front().seriesUid);
        ViewHost host(ViewHost::MessageBoxes::shown);
        const MessageBoxWatch boxes;
        EXPECT_TRUE(
            host.openAddress(seriesAddress(orthanc.server->dicomWebRoot(), c.slices.front())));
        ASSERT_TRUE(settled(host));
        EXPECT_EQ(host.window().property("DCMimageSlices").toInt(),
                  static_cast<int>(c.slices.size()));
        EXPECT_EQ(boxes.texts(), c.told);
        EXPECT_EQ(host.findChild<QLabel*>("lblMessage")->text().toStdString(),
                  c.told.empty() ? "" : c.told.front());
    }
}

TEST_F(PacsOrthanc, ASeriesAddressOpensAsItsSeries) {
    ViewHost host(ViewHost::MessageBoxes::suppressed);
    EXPECT_TRUE(host.openPaths({address()}));
    ASSERT_TRUE(settled(host));
    EXPECT_TRUE(host.window().viewer().state().imageOK);
    EXPECT_EQ(host.window().property("DCMimageSlices").toInt(), 5);
    EXPECT_EQ(host.findChild<QLabel*>("lblMessage")->text(), "");
    EXPECT_FALSE(host.findChild<QLabel*>("lblStatus")->text().contains(OrthancServer::password));
}

// The saved login goes to Orthanc over plain http only once the user accepts that, which is
// asked once for the server and remembered.
TEST_F(PacsOrthanc, APlainHttpLoginIsSentOnlyOnceAccepted) {
    ViewHost host(ViewHost::MessageBoxes::suppressed);
    const std::string question =
        "The login for " + orthanc.server->url() +
        " would travel unencrypted over plain http, readable by anyone on the network in "
        "between (use https where the server offers it). Send it to this server, now and from "
        "now on?";
    {
        const ScopedMessageRecorder declined(false);
        EXPECT_FALSE(host.openAddress(address()));
        EXPECT_EQ(
            declined.messages(),
            (std::vector<std::string>{question, "Nothing was asked of " + orthanc.server->url() +
                                                    ": its login is not sent over plain "
                                                    "http"}));
        EXPECT_FALSE(host.retrieving());
    }
    {
        const ScopedMessageRecorder accepted(true);
        EXPECT_TRUE(host.openAddress(address()));
        EXPECT_EQ(accepted.messages(), std::vector<std::string>{question});
        ASSERT_TRUE(settled(host));
        EXPECT_EQ(host.window().property("DCMimageSlices").toInt(), 5);
    }
    const ScopedMessageRecorder later(false);
    EXPECT_TRUE(host.openAddress(address()));
    ASSERT_TRUE(settled(host));
    EXPECT_TRUE(later.messages().empty()) << later.messages().front();
}

TEST_F(PacsOrthanc, TheDialogSearchesAndOpensTheSeriesDoubleClicked) {
    ViewHost host(ViewHost::MessageBoxes::suppressed);
    PacsDialog dialog(&host);
    QObject::connect(&dialog, &PacsDialog::seriesChosen, &host,
                     [&host](const QString& address, const ServerSettings& server) {
                         host.openAddress(address, server);
                     });
    EXPECT_EQ(dialog.findChild<QLineEdit*>("editServerUrl")->text().toStdString(),
              orthanc.server->dicomWebRoot());
    dialog.findChild<QLineEdit*>("editPatientName")->setText("Doe*");
    dialog.findChild<QLineEdit*>("editDateFrom")->setText("2020-01-01");
    dialog.findChild<QPushButton*>("btnSearch")->click();
    auto* results = dialog.findChild<QTreeWidget*>("treeResults");
    ASSERT_TRUE(QTest::qWaitFor([&] { return results->topLevelItemCount() > 0; }, 10000))
        << dialog.findChild<QLabel*>("lblSearchStatus")->text().toStdString();
    ASSERT_EQ(results->topLevelItemCount(), 1);
    QTreeWidgetItem* study = results->topLevelItem(0);
    EXPECT_EQ(study->text(0), "Doe Jane");
    EXPECT_EQ(study->text(2), "2020-01-15");
    study->setExpanded(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return study->childCount() > 0; }, 10000));
    QTreeWidgetItem* series = study->child(0);
    EXPECT_EQ(series->text(3), "AXIAL");
    EXPECT_EQ(series->text(6), "5");
    emit results->itemDoubleClicked(series, 0);
    ASSERT_TRUE(settled(host));
    EXPECT_EQ(host.window().property("DCMimageSlices").toInt(), 5);
    // Nothing matches: an empty list, said so.
    dialog.findChild<QLineEdit*>("editPatientName")->setText("Nobody*");
    dialog.findChild<QPushButton*>("btnSearch")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return results->topLevelItemCount() == 0; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return dialog.findChild<QLabel*>("lblSearchStatus")->text().startsWith("0 studies");
        },
        10000));
}

} // namespace
