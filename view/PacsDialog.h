#pragma once
// File > Open from server...: DICOMweb servers kept in the settings, a study search by patient
// name (wildcards * and ?), patient ID, date range, modality and accession number, and the
// studies found with their series; a double-click on a series opens it. Searches run on a
// thread of their own, so a slow server never stops the window; closing the dialog cancels the
// search under way. Passwords and tokens are kept in the desktop's keyring where one runs, else
// in the settings file, which only its owner can read; they are never shown. A login goes over
// plain http only once the user accepts that for its server, which is remembered.
#include "DicomWebClient.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

struct PacsServer {
    QString url; // the DICOMweb root, e.g. http://pacs:8042/dicom-web
    QString user;
    QString password;
    QString token;
};

// The servers kept in the settings, with their secrets from the keyring or the file; saving
// makes the file readable by its owner alone.
QList<PacsServer> savedServers();
void saveServers(const QList<PacsServer>& servers);
// The client settings for an address: those of the saved server whose root it starts with (the
// longest), else the address's own root without a login.
ServerSettings serverSettingsFor(const QString& address);
// True when the settings send no login over plain http, or the user accepts that for their
// server (asked once, then remembered); server then says so.
bool acceptPlainHttpLogin(ServerSettings& server);
// What is said when the user kept the login from going over plain http.
std::string plainHttpLoginKept(const ServerSettings& server);

class PacsDialog : public QDialog {
    Q_OBJECT

  public:
    explicit PacsDialog(QWidget* parent = nullptr);
    ~PacsDialog() override;

  signals:
    // The WADO-RS address of the series chosen.
    void seriesChosen(const QString& address, const ServerSettings& server);

  private:
    struct Pending;

    ServerSettings currentServer() const;
    void showLastServer();
    void rememberServer(const ServerSettings& server);
    void chooseServer(int index);
    void saveServer();
    void search();
    void listSeries(QTreeWidgetItem* study);
    void openItem(QTreeWidgetItem* item);
    // work gets the cancel that closing the dialog sets.
    void runInBackground(std::function<void(const std::atomic<bool>* cancel)> work,
                         std::function<void()> done);
    void poll();
    void showStatus(const QString& text);

    QComboBox* servers_;
    QLineEdit* url_;
    QLineEdit* user_;
    QLineEdit* password_;
    QLineEdit* token_;
    QLineEdit* patientName_;
    QLineEdit* patientId_;
    QLineEdit* dateFrom_;
    QLineEdit* dateTo_;
    QLineEdit* modality_;
    QLineEdit* accession_;
    QTreeWidget* results_;
    QLabel* status_;
    QTimer* poll_;
    std::shared_ptr<Pending> pending_;
    std::thread worker_;
    std::function<void()> done_;
    ServerSettings searched_; // the server the results came from, with the login they took
};
